// The response measurement's run: the sweep played through the page's audio
// graph to the output device, the return recorded from the current source's
// samples (the host's stream blocks, or the page's analysis input on the
// browser path), then the analysis. One run at a time; stop() silences the
// output at once and keeps no partial result.
import { SweepMeasurement } from '../../lib/response.js';
import { fillSweep, SWEEP_DEFAULT_SECONDS } from '../../lib/sweep.js';
import { state } from '../state.js';
import { hint } from '../status.js';
import { emit, on } from '../events.js';
import { audio, followAudioUse } from '../audio/graph.js';
import { gen } from '../audio/generator.js';
import { helperStream } from '../host/stream.js';

const LEAD_SECONDS = 0.05;    // recorded before the sweep is sent
// browser path: frames per recorder block; the recorder runs on the page's
// thread, and the longest block rides out the longest pause of a busy page
const RECORD_BLOCK = 16384;
const STALL_MS = 3000;        // no recorded frame for this long: the source stopped

// phase: 'idle' | 'preparing' | 'sweeping' | 'analyzing'; result: the last
// analysis with a result (ok), kept until the next run; seconds: the sweep's
// length; shown: counts the results and runs, so a view knows its picture
// is out of date; meta: what the result was measured with.
export const resp = { phase: 'idle', result: null, seconds: SWEEP_DEFAULT_SECONDS, shown: 0, meta: null, recorded: 0 };

let meas = null, measKey = '';
let run = null;      // { m, L, R, count, player, gate, proc, native, inputRate, timer }

function measurementFor(rate, seconds, level) {
  const key = rate + '/' + seconds + '/' + level;
  if (key !== measKey) {
    meas = null;     // the old one's memory goes before the new one's comes
    meas = new SweepMeasurement({ rate, seconds, level, lead: Math.round(LEAD_SECONDS * rate) });
    measKey = key;
  }
  return meas;
}

function changed() {
  resp.shown++;
  emit('response-changed');
}

// Starts a run; the hint line says what happens. No-op while one runs.
export function startResponse() {
  if (resp.phase !== 'idle') return false;
  const ac = audio.ac;
  if (!ac || state.power !== 'on') {
    hint('Press POWER ON first: the sweep plays through the page\'s audio output.');
    return false;
  }
  resp.phase = 'preparing';
  resp.result = null;
  changed();
  hint('Preparing the sweep…');
  // the hint is painted before the measurement is built (a second of CPU for a long sweep)
  setTimeout(() => {
    if (resp.phase !== 'preparing') return;
    try {
      begin(ac);
    } catch (e) {
      finish();
      hint('The sweep could not start: ' + String((e && e.message) || e));
    }
  }, 30);
  return true;
}

function begin(ac) {
  const level = Math.pow(10, state.genLevel / 20);
  const m = measurementFor(ac.sampleRate, resp.seconds, level);
  const native = !!state.route && helperStream.generation > 0;
  run = {
    m, L: new Float32Array(m.frames), R: new Float32Array(m.frames), count: 0, player: null, gate: null,
    proc: null, native, inputRate: native ? (state.rate || ac.sampleRate) : ac.sampleRate, sink: null, started: false,
  };
  resp.meta = { level: state.genLevel, src: state.src, date: new Date() };
  audio.sweeping = true;
  followAudioUse();
  // the tone is silent while the sweep plays: it would be measured with it
  if (gen.mon) gen.mon.gain.value = 0;
  if (gen.toAn) gen.toAn.gain.value = 0;
  const buf = ac.createBuffer(2, m.design.n, ac.sampleRate);
  const ch0 = buf.getChannelData(0);
  fillSweep(m.design, ch0, 0, m.design.n);
  buf.getChannelData(1).set(ch0);
  const player = ac.createBufferSource();
  player.buffer = buf;
  const gate = ac.createGain();
  player.connect(gate);
  gate.connect(ac.destination);
  // the generator's own source reads what the page plays, as the tone does
  if (state.src === 'gen' && audio.input) gate.connect(audio.input);
  run.player = player;
  run.gate = gate;
  if (native) {
    run.sink = (lr, frames) => take(lr, frames, 2);
    helperStream.sinks.push(run.sink);
  } else {
    const proc = ac.createScriptProcessor(RECORD_BLOCK, 2, 2);
    proc.onaudioprocess = (e) => {
      const b = e.inputBuffer;
      takePlanar(b.getChannelData(0), b.numberOfChannels > 1 ? b.getChannelData(1) : b.getChannelData(0), b.length);
    };
    audio.input.connect(proc);
    const mute = ac.createGain();
    mute.gain.value = 0;
    proc.connect(mute);
    mute.connect(ac.destination);
    run.proc = proc;
    run.mute = mute;
  }
  // a source that stops delivering (a context closed, a stream ended) ends the run
  run.seen = 0;
  run.seenAt = performance.now();
  run.watch = setInterval(() => {
    if (!run || resp.phase !== 'sweeping') return;
    if (run.count !== run.seen) { run.seen = run.count; run.seenAt = performance.now(); return; }
    if (performance.now() - run.seenAt > STALL_MS) stopResponse('No samples came from the source during the sweep: no result.');
  }, 500);
  resp.phase = 'sweeping';
  resp.recorded = 0;
  changed();
  hint('Sweeping: ' + resp.seconds + ' s at ' + state.genLevel.toFixed(1) + ' dBFS on the output device. Esc stops it.');
}

// The sweep is sent with the first block recorded, a lead after it.
function send() {
  run.started = true;
  const ac = audio.ac;
  run.player.start(ac.currentTime + LEAD_SECONDS);
}

function takePlanar(l, r, n) {
  if (!run || resp.phase !== 'sweeping') return;
  if (!run.started) send();
  const k = Math.min(n, run.L.length - run.count);
  run.L.set(k < l.length ? l.subarray(0, k) : l, run.count);
  run.R.set(k < r.length ? r.subarray(0, k) : r, run.count);
  advance(k);
}

function take(lr, frames) {
  if (!run || resp.phase !== 'sweeping') return;
  if (!run.started) send();
  const k = Math.min(frames, run.L.length - run.count);
  const { L, R } = run;
  for (let i = 0, j = run.count; i < k; i++, j++) {
    L[j] = lr[2 * i];
    R[j] = lr[2 * i + 1];
  }
  advance(k);
}

function advance(k) {
  run.count += k;
  resp.recorded = run.count / run.L.length;
  if (run.count < run.L.length) return;
  const r = run;
  release();
  resp.phase = 'analyzing';
  changed();
  setTimeout(() => analyze(r), 0);
}

function analyze(r) {
  let res;
  try {
    res = r.m.analyze([r.L, r.R], r.count, { inputRate: r.inputRate });
  } catch (e) {
    finish();
    hint('The analysis failed: ' + String((e && e.message) || e));
    return;
  }
  resp.result = res.ok ? res : null;
  finish();
  if (res.ok) {
    const d = Number.isFinite(res.delayMs) ? res.delayMs.toFixed(2) + ' ms' : '—';
    hint('Response measured: delay ' + d + '. Save writes the curves as CSV.');
  } else hint(res.problems[0].text);
}

// The player, the recorder and the sink go; the output is silent at once.
function release() {
  if (!run) return;
  const r = run;
  run = null;
  clearInterval(r.watch);
  if (r.gate) r.gate.gain.value = 0;
  try { if (r.player && r.started) r.player.stop(); } catch (e) { /* not started */ }
  for (const n of [r.player, r.gate, r.proc, r.mute]) {
    try { if (n) n.disconnect(); } catch (e) { /* not connected */ }
  }
  if (r.proc) r.proc.onaudioprocess = null;
  if (r.sink) {
    const i = helperStream.sinks.indexOf(r.sink);
    if (i >= 0) helperStream.sinks.splice(i, 1);
  }
}

function finish() {
  release();
  resp.phase = 'idle';
  audio.sweeping = false;
  if (gen.mon) gen.mon.gain.value = state.genOn && state.monOn ? 1 : 0;
  if (gen.toAn) gen.toAn.gain.value = state.genOn && state.src === 'gen' ? 1 : 0;
  followAudioUse();
  changed();
}

// Stops a run at once; why: the hint's text (none: the interruption's).
export function stopResponse(why) {
  if (resp.phase === 'idle') return false;
  resp.result = null;
  finish();
  hint(why || 'The sweep was interrupted: no result.');
  return true;
}

export function responseRunning() { return resp.phase !== 'idle'; }

on('source-chosen', () => stopResponse('The source changed: the sweep was stopped, no result.'));
