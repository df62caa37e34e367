// Tone generator and monitor: a dual-mono tone with an analysis gate (open
// while the source is Gen) and a monitor gate to the output device.

// Its controls are wired in controls/tone.js; every change of what the tone
// does is announced as 'gen-state'.
import { fillNoise } from '../../lib/noise.js';
import { state } from '../state.js';
import { emit } from '../events.js';
import { audio, followAudioUse } from './graph.js';

// node: the running tone; toAn: the analysis gate; mon: the monitor gate;
// gen.sweepF: the sweep's position, log10(Hz).
export const gen = { node: null, toAn: null, mon: null, sweepF: 1.3 };
let genMerger = null;
let genG = null;

// Built after the graph: the three gain nodes, then the tone.
export function buildGenGraph() {
  const AC = audio.ac;
  stopGenNode();
  genG = AC.createGain();
  gen.toAn = AC.createGain();
  gen.mon = AC.createGain();
  genG.connect(gen.toAn);
  gen.toAn.connect(audio.input);
  genG.connect(gen.mon);
  gen.mon.connect(AC.destination);
  applyGen();
}

// The graph of a context being closed. dead: the context's output is stuck,
// and stopping or disconnecting a node there could wait on it: the gates
// are only shut.
export function dropGenGraph(dead = false) {
  if (dead) {
    for (const g of [genG, gen.toAn, gen.mon]) if (g) g.gain.value = 0;
    gen.node = null;
    genMerger = null;
  } else {
    stopGenNode();
  }
  genG = null;
  gen.toAn = gen.mon = null;
  showGenState();
}

function stopGenNode() {
  if (gen.node) {
    try {
      gen.node.stop();
    } catch (e) {
      /* already stopped */
    }
    try {
      gen.node.disconnect();
    } catch (e) {
      /* not connected */
    }
  }
  if (genMerger) {
    try {
      genMerger.disconnect();
    } catch (e) {
      /* not connected */
    }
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

// The tone reaches the output device (a graph, the tone on and MONITOR on).
export function genSounding() {
  return !!genG && state.genOn && state.monOn;
}
function showGenState() {
  emit('gen-state');
}

export function applyGen() {
  showGenState();
  if (!genG) return;
  followAudioUse();
  const AC = audio.ac;
  stopGenNode();
  gen.mon.gain.value = state.genOn && state.monOn ? 1 : 0;
  gen.toAn.gain.value = state.genOn && state.src === 'gen' ? 1 : 0;
  genG.gain.value = Math.pow(10, state.genLevel / 20);
  if (!state.genOn) return;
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
export function setGenFreq() {
  if (gen.node && gen.node.frequency) gen.node.frequency.setValueAtTime(state.genFreq, audio.ac.currentTime);
}

// The tone's level follows state.genLevel (dB re full scale).
export function setGenLevel() {
  if (genG) genG.gain.value = Math.pow(10, state.genLevel / 20);
}

// MONITOR is not stored: every run starts with it off. (A page the host
// loaded again within the run gets it back: host/heartbeat.js.)
export function setMonitor(on) {
  state.monOn = !!on;
  if (gen.mon) gen.mon.gain.value = state.genOn && state.monOn ? 1 : 0;
  followAudioUse();
  emit('settings-changed');
  showGenState();
}

// One frame's step of the sweep: up a hundredth of a decade, 20 Hz to 20 kHz.
// The sweep climbs 0.01 decade per display frame (1/60 s) that has passed.
export function sweepStep(frames = 1) {
  if (state.genOn && state.genType === 'sweep' && gen.node) {
    gen.sweepF += 0.01 * frames;
    if (gen.sweepF > 4.3) gen.sweepF = 1.3;
    gen.node.frequency.setValueAtTime(Math.pow(10, gen.sweepF), audio.ac.currentTime);
  }
}
