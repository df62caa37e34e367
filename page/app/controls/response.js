// The response view's controls: MEASURE (a second press or Esc stops the
// sweep), the sweep's length, dB re 1 kHz or dBFS, harmonics in dB or %,
// and SAVE, which writes the last result's curves as CSV: inside the host
// through its export command (the documents folder, shown there), in a plain
// browser as a download.
import { responseCsv } from '../../lib/responsecsv.js';
import { SWEEP_SECONDS } from '../../lib/sweep.js';
import { state } from '../state.js';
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
goEl.dataset.labels = ['Measure', 'Stop'].join('\n');

const SOURCE_NAMES = { system: 'System', gen: 'Generator', mic: 'Live Input', cap: 'Capture' };

export function syncResponseBar() {
  barEl.hidden = state.mode !== 'response';
  const busy = resp.phase !== 'idle';
  goEl.textContent = busy ? 'Stop' : 'Measure';
  goEl.classList.toggle('on', busy);
  goEl.title = busy ? 'stop the sweep now: the output goes silent — Esc' :
    'play a ' + resp.seconds + ' s sweep on your output device at the tone\'s LEVEL (' + state.genLevel.toFixed(1) +
    ' dBFS) and measure the return of the chosen source — Esc or a second press stops it';
  for (const b of lenEl.querySelectorAll('button')) {
    b.classList.toggle('on', +b.dataset.s === resp.seconds);
    b.disabled = busy;
  }
  absEl.textContent = state.respAbs ? 'dBFS' : 're 1k';
  absEl.classList.toggle('on', state.respAbs);
  pctEl.textContent = state.respPct ? '%' : 'dB';
  pctEl.classList.toggle('on', state.respPct);
  saveEl.disabled = busy || !resp.result;
}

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
  resp.shown++;
  syncResponseBar();
});
absEl.addEventListener('click', () => { state.respAbs = !state.respAbs; syncResponseBar(); });
pctEl.addEventListener('click', () => { state.respPct = !state.respPct; syncResponseBar(); });

// Esc stops a running sweep, whatever has the focus.
window.addEventListener('keydown', (e) => {
  if (e.key === 'Escape' && resp.phase !== 'idle') {
    e.preventDefault();
    stopResponse();
    syncResponseBar();
  }
});

export function responseText() {
  const r = resp.result;
  if (!r) return '';
  const m = resp.meta || {};
  const input = (SOURCE_NAMES[m.src] || m.src || '') + (m.src === 'mic' && state.deviceText ? ' (' + state.deviceText + ')' : '');
  return responseCsv(r, { device: 'default output', input, date: m.date || new Date() });
}

async function save() {
  const csv = responseText();
  if (!csv) return null;
  if (host && typeof host.invoke === 'function') {
    try {
      const r = await host.invoke('export_log', { csv });
      hintFile('Response saved: ', String(r && r.path), showInFolder);
      return r;
    } catch (e) {
      hint('Could not save the response: ' + (typeof e === 'string' ? e : (e && e.message) || String(e)));
      return null;
    }
  }
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob([csv], { type: 'text/csv' }));
  a.download = 'TRACELUX-response.csv';
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  return null;
}
saveEl.addEventListener('click', save);

on('response-changed', syncResponseBar);
// the tooltip names the level the sweep will play at
document.getElementById('level').addEventListener('input', syncResponseBar);
on('settings-changed', syncResponseBar);
syncResponseBar();
