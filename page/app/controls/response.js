// The response view's controls: MEASURE (a second press or Esc stops the
// sweep), the sweep's length, dB re 1 kHz or dBFS, harmonics in dB or %,
// and SAVE, which writes the last result's curves as CSV and the display as
// PNG: inside the host through its export commands (both into the documents
// folder, shown there), in a plain browser as two downloads.
import { responseCsv, steppedCsv } from '../../lib/responsecsv.js';
import { SWEEP_SECONDS } from '../../lib/sweep.js';
import { state, sourceText } from '../state.js';
import { hint, hintFile } from '../status.js';
import { on } from '../events.js';
import { host } from '../host/bridge.js';
import { showInFolder } from '../host/folder.js';
import { resp, startResponse, stopResponse } from '../measure/response.js';

const barEl = document.getElementById('respbar');
const goEl = document.getElementById('respgo');
const lenEl = document.getElementById('resplen');
const absEl = document.getElementById('respabs');
const pctEl = document.getElementById('resppct');
const saveEl = document.getElementById('respsave');
const stepEl = document.getElementById('respstep');

export function syncResponseBar() {
  barEl.hidden = state.mode !== 'response';
  const busy = resp.phase !== 'idle';
  goEl.textContent = busy ? 'Stop' : 'Measure';
  goEl.classList.toggle('on', busy);
  goEl.title = busy
    ? 'stop the sweep now: the output goes silent — Esc'
    : resp.stepped
      ? "step a tone through 1/3 octaves on your output device at the tone's LEVEL (" +
        state.genLevel.toFixed(1) +
        ' dBFS) and read THD and THD+N of the return at each — Esc or a second press stops it'
      : 'play a ' +
        resp.seconds +
        " s sweep on your output device at the tone's LEVEL (" +
        state.genLevel.toFixed(1) +
        ' dBFS) and measure the return of the chosen source — Esc or a second press stops it';
  for (const b of lenEl.querySelectorAll('button')) {
    b.classList.toggle('on', !resp.stepped && +b.dataset.s === resp.seconds);
    b.disabled = busy;
  }
  stepEl.classList.toggle('on', resp.stepped);
  stepEl.disabled = busy;
  absEl.textContent = state.respAbs ? 'dBFS' : 're 1k';
  absEl.classList.toggle('on', state.respAbs);
  pctEl.textContent = state.respPct ? '%' : 'dB';
  pctEl.classList.toggle('on', state.respPct);
  saveEl.disabled = busy || !resp.result;
}

export function responseText() {
  const r = resp.result;
  if (!r) return '';
  const m = resp.meta || {};
  const meta = { device: 'default output', input: sourceText(m.src), date: m.date || new Date(), unitLine: m.unitLine };
  return r.stepped ? steppedCsv(r, meta) : responseCsv(r, meta);
}

// The display as the user sees it, on the screen's own background, as a
// PNG data address ('' where the canvas cannot give one).
export function responsePicture() {
  const cv = document.getElementById('c');
  try {
    const pic = document.createElement('canvas');
    pic.width = cv.width;
    pic.height = cv.height;
    const c = pic.getContext('2d');
    const bg = getComputedStyle(cv.parentElement).backgroundColor;
    c.fillStyle = bg && bg !== 'rgba(0, 0, 0, 0)' ? bg : '#000';
    c.fillRect(0, 0, pic.width, pic.height);
    c.drawImage(cv, 0, 0);
    return pic.toDataURL('image/png');
  } catch (e) {
    return '';
  }
}

const errText = (e) => (typeof e === 'string' ? e : (e && e.message) || String(e));

async function save() {
  const csv = responseText();
  if (!csv) return null;
  const png = responsePicture();
  if (host && typeof host.invoke === 'function') {
    let r;
    try {
      r = await host.invoke('export_log', { csv });
    } catch (e) {
      hint('Could not save the response: ' + errText(e));
      return null;
    }
    // the picture beside the curves; the curves are saved whatever becomes of it
    let said = 'Response saved, with its picture: ';
    if (!png) said = 'Response saved (the display gave no picture): ';
    else {
      try {
        await host.invoke('export_png', { name: 'response', png });
      } catch (e) {
        said = 'Response saved (its picture could not be: ' + errText(e) + '): ';
      }
    }
    hintFile(said, String(r && r.path), showInFolder);
    return r;
  }
  const download = (href, name) => {
    const a = document.createElement('a');
    a.href = href;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
  };
  const url = URL.createObjectURL(new Blob([csv], { type: 'text/csv' }));
  download(url, 'TRACELUX-response.csv');
  if (png) download(png, 'TRACELUX-response.png');
  setTimeout(() => URL.revokeObjectURL(url), 10000);
  return null;
}
// At the page's start: the bar's buttons, Esc, and the bar following the
// run, the settings and the LEVEL slider.
export function startResponseBar() {
  goEl.dataset.labels = ['Measure', 'Stop'].join('\n');
  goEl.addEventListener('click', () => {
    if (resp.phase !== 'idle') stopResponse();
    else startResponse();
    syncResponseBar();
  });
  lenEl.addEventListener('click', (e) => {
    const b = e.target.closest('button');
    if (!b || !lenEl.contains(b) || resp.phase !== 'idle') return;
    const s = +b.dataset.s;
    if (SWEEP_SECONDS.includes(s)) resp.seconds = s;
    resp.stepped = false;
    resp.shown++;
    syncResponseBar();
  });
  stepEl.addEventListener('click', () => {
    if (resp.phase !== 'idle') return;
    resp.stepped = true;
    resp.shown++;
    syncResponseBar();
  });
  absEl.addEventListener('click', () => {
    state.respAbs = !state.respAbs;
    syncResponseBar();
  });
  pctEl.addEventListener('click', () => {
    state.respPct = !state.respPct;
    syncResponseBar();
  });

  // Esc stops a running sweep, whatever has the focus.
  window.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && resp.phase !== 'idle') {
      e.preventDefault();
      stopResponse();
      syncResponseBar();
    }
  });
  saveEl.addEventListener('click', save);

  on('response-changed', syncResponseBar);
  // the tooltip names the level the sweep will play at
  document.getElementById('level').addEventListener('input', syncResponseBar);
  on('settings-changed', syncResponseBar);
  syncResponseBar();
}
