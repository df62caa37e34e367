// Tone generator and monitor: a dual-mono tone with an analysis gate (open
// while the source is Gen) and a monitor gate to the output device.

import { fillNoise } from '../../lib/noise.js';
import { genFreqText, fmtLevelDb, SWEEP_HINT } from '../../lib/fmt.js';
import { state, store } from '../state.js';
import { hint } from '../status.js';
import { syncUI } from '../controls/deck.js';
import { audio, followAudioUse } from './graph.js';

// node: the running tone; toAn: the analysis gate; mon: the monitor gate;
// gen.sweepF: the sweep's position, log10(Hz).
export const gen = { node: null, toAn: null, mon: null, sweepF: 1.30 };
let genMerger = null;
let genG = null;

const genOnBtn = document.getElementById('genOn');

// Built after the graph: the three gain nodes, then the tone.
export function buildGenGraph() {
  const AC = audio.ac;
  genG = AC.createGain();
  gen.toAn = AC.createGain();
  gen.mon = AC.createGain();
  genG.connect(gen.toAn);
  gen.toAn.connect(audio.input);
  genG.connect(gen.mon);
  gen.mon.connect(AC.destination);
  applyGen();
}

function stopGenNode() {
  if (gen.node) {
    try { gen.node.stop(); } catch (e) { /* already stopped */ }
    try { gen.node.disconnect(); } catch (e) { /* not connected */ }
  }
  if (genMerger) {
    try { genMerger.disconnect(); } catch (e) { /* not connected */ }
  }
  gen.node = null;
  genMerger = null;
}

function makeNoise(pink) {
  const AC = audio.ac;
  const len = AC.sampleRate * 2;
  const buf = AC.createBuffer(2, len, AC.sampleRate);
  const ch0 = buf.getChannelData(0);
  fillNoise(ch0, pink, Math.random);
  buf.getChannelData(1).set(ch0);
  const node = AC.createBufferSource();
  node.buffer = buf;
  node.loop = true;
  return node;
}

export function applyGen() {
  if (!genG) return;
  followAudioUse();
  const AC = audio.ac;
  stopGenNode();
  gen.mon.gain.value = state.genOn && state.monOn ? 1 : 0;
  gen.toAn.gain.value = state.genOn && state.src === 'gen' ? 1 : 0;
  genG.gain.value = Math.pow(10, state.genLevel / 20);
  if (!state.genOn) {
    genOnBtn.textContent = 'OFF';
    genOnBtn.classList.remove('on');
    return;
  }
  genOnBtn.textContent = 'ON';
  genOnBtn.classList.add('on');
  if (state.genType === 'noise' || state.genType === 'pink') {
    gen.node = makeNoise(state.genType === 'pink');
    gen.node.connect(genG);
    gen.node.start();
    return;
  }
  const osc = AC.createOscillator();
  osc.type = state.genType === 'sweep' ? 'sine' : state.genType;
  osc.frequency.value = state.genType === 'sweep' ? 20 : state.genFreq;
  const merger = AC.createChannelMerger(2);
  osc.connect(merger, 0, 0);
  osc.connect(merger, 0, 1);
  merger.connect(genG);
  osc.start();
  gen.node = osc;
  genMerger = merger;
}

// Jump a running oscillator to the chosen frequency (noise has no frequency).
function setGenNodeFreq() {
  if (gen.node && gen.node.frequency) gen.node.frequency.setValueAtTime(state.genFreq, audio.ac.currentTime);
}

genOnBtn.addEventListener('click', () => {
  state.genOn = !state.genOn;
  store('genOn', state.genOn ? '1' : '0');
  applyGen();
});

document.getElementById('wave').addEventListener('change', (e) => {
  state.genType = e.target.value;
  store('wave', state.genType);
  applyGen();
  document.getElementById('freqRd').textContent = genFreqText(state.genType, state.genFreq);
  if (state.genType === 'sweep') hint(SWEEP_HINT);
});

const freqEl = document.getElementById('freq');
const freqRdEl = document.getElementById('freqRd');
freqEl.addEventListener('input', () => {
  state.genFreq = Math.pow(10, +freqEl.value);
  store('freq', state.genFreq);
  setGenNodeFreq();
  freqRdEl.textContent = genFreqText(state.genType, state.genFreq);
});

document.getElementById('fpre').addEventListener('click', (e) => {
  const b = e.target.closest('button');
  if (!b || !b.dataset.f) return;
  state.genFreq = +b.dataset.f;
  store('freq', state.genFreq);
  setGenNodeFreq();
  freqEl.value = Math.log10(state.genFreq);
  freqRdEl.textContent = genFreqText(state.genType, state.genFreq);
  syncUI();
});

const levelEl = document.getElementById('level');
const levelRdEl = document.getElementById('levelRd');
levelEl.addEventListener('input', () => {
  state.genLevel = +levelEl.value;
  store('level', state.genLevel);
  if (genG) genG.gain.value = Math.pow(10, state.genLevel / 20);
  levelRdEl.textContent = fmtLevelDb(state.genLevel);
});

document.getElementById('monitor').addEventListener('click', () => {
  state.monOn = !state.monOn;
  store('mon', state.monOn ? '1' : '0');
  if (gen.mon) gen.mon.gain.value = state.genOn && state.monOn ? 1 : 0;
  followAudioUse();
  syncUI();
  hint(state.monOn ? 'MONITOR ON — tone is going to your output device.'
    : 'Monitor off — the generator is silent (still shown with GEN as the source).');
});

// One frame's step of the sweep: up a hundredth of a decade, 20 Hz to 20 kHz.
// The sweep climbs 0.01 decade per display frame (1/60 s) that has passed.
export function sweepStep(frames = 1) {
  if (state.genOn && state.genType === 'sweep' && gen.node) {
    gen.sweepF += 0.01 * frames;
    if (gen.sweepF > 4.30) gen.sweepF = 1.30;
    gen.node.frequency.setValueAtTime(Math.pow(10, gen.sweepF), audio.ac.currentTime);
  }
}
