// Measurement controls: RESET (and the key R), HOLD, the levels view's L/R
// pair, the spectrum's HOLD PEAKS, "Copy readings" and "Export log".
import { readingsText } from '../../lib/readings.js';
import { state, store, loadChecked, sourceText } from '../state.js';
import { hint, hintFile } from '../status.js';
import { audio } from '../audio/graph.js';
import { sampleRate } from '../source.js';
import { meterReadings, meterBank, meterReset, meterHold } from '../measure/meters.js';
import { specHold, setSpecHold } from '../measure/spectrum-hold.js';
import { harmAnalyse } from '../measure/harmonics.js';
import { host } from '../host/bridge.js';
import { showInFolder } from '../host/folder.js';
import { takesText } from '../../lib/keys.js';
import { unitLine, unitNow, levelText } from '../unit-state.js';

const mresetEl = document.getElementById('mreset');
const mholdEl = document.getElementById('mhold');
const lrpairEl = document.getElementById('lrpair');
const pkholdEl = document.getElementById('pkhold');
const mcopyEl = document.getElementById('mcopy');
const mexportEl = document.getElementById('mexport');

// A label shown for a moment; the button keeps the width of its widest
// label (data-labels, see the style sheet), so the row does not move.
function flash(el, text, ms = 1400) {
  const was = el.dataset.label || el.textContent;
  el.dataset.label = was;
  el.textContent = text;
  clearTimeout(el.flashTimer);
  el.flashTimer = setTimeout(() => {
    el.textContent = was;
  }, ms);
}
function measureReset() {
  meterReset();
  flash(mresetEl, 'Reset ✓', 700);
}

function measureHold() {
  mholdEl.classList.toggle('on', meterHold(!meterBank.held));
}

// The readings as text: the meters, the harmonics of the current signal, the
// source and the rate.
// The source as the readings and the log name it: what is really analysed.
const sourceName = () => sourceText(state.src) || '—';

export function readingsNow() {
  let h = null;
  try {
    if (audio.ac) h = harmAnalyse();
  } catch (e) {
    h = null;
  }
  return readingsText(meterReadings, h, {
    source: sourceName(),
    rate: sampleRate(),
    time: new Date()
      .toISOString()
      .replace('T', ' ')
      .replace(/\.\d+Z$/, ' UTC'),
    held: meterBank.held,
    unitLine: unitLine(),
    level: unitNow() === 'dBFS' ? undefined : levelText,
  });
}

async function copyReadings() {
  const text = readingsNow();
  try {
    await navigator.clipboard.writeText(text);
    flash(mcopyEl, 'Copied');
  } catch (e) {
    // Without the clipboard interface: a selected text area and the copy command.
    const ta = document.createElement('textarea');
    ta.value = text;
    document.body.appendChild(ta);
    ta.select();
    let ok = false;
    try {
      ok = document.execCommand('copy');
    } catch (e2) {
      ok = false;
    }
    ta.remove();
    flash(mcopyEl, ok ? 'Copied' : 'Copy failed');
  }
}

// Export log: inside the host the CSV goes to the documents folder and is
// shown there; in a plain browser it is downloaded.
async function exportLog() {
  const csv = meterBank.log.csv({ source: sourceName(), unitLine: unitLine() });
  if (host && typeof host.invoke === 'function') {
    try {
      const r = await host.invoke('export_log', { csv });
      hintFile('Log saved: ', String(r && r.path), showInFolder);
      flash(mexportEl, 'Saved');
      return r;
    } catch (e) {
      hint('Could not save the log: ' + (typeof e === 'string' ? e : (e && e.message) || String(e)));
      flash(mexportEl, 'Failed');
      return null;
    }
  }
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob([csv], { type: 'text/csv' }));
  a.download = 'TRACELUX-log.csv';
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  flash(mexportEl, 'Saved');
  return null;
}

// At the page's start: the stored L/R choice and the buttons' wiring.
export function startMeasureTools() {
  state.levelsPair = loadChecked('lrpair') === '1';
  lrpairEl.classList.toggle('on', state.levelsPair);
  for (const [el, labels] of [
    [mresetEl, ['Reset ✓']],
    [mcopyEl, ['Copied', 'Copy failed']],
    [mexportEl, ['Saved', 'Failed']],
  ]) {
    el.dataset.labels = [el.textContent, ...labels].join('\n');
  }
  mresetEl.addEventListener('click', measureReset);
  mholdEl.addEventListener('click', measureHold);
  lrpairEl.addEventListener('click', () => {
    state.levelsPair = !state.levelsPair;
    store('lrpair', state.levelsPair ? '1' : '0');
    lrpairEl.classList.toggle('on', state.levelsPair);
  });
  pkholdEl.addEventListener('click', () => {
    setSpecHold(!specHold.on);
    pkholdEl.classList.toggle('on', specHold.on);
  });

  window.addEventListener('keydown', (e) => {
    const el = document.activeElement;
    if (e.defaultPrevented || takesText(el)) return;
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    if (e.key !== 'r' && e.key !== 'R') return;
    if (el && el.tagName === 'SELECT') e.preventDefault(); // not a search in the list
    measureReset();
  });
  mcopyEl.addEventListener('click', copyReadings);
  mexportEl.addEventListener('click', exportLog);
}
