// The response measurement's run: the sweep played through the page's audio
// graph to the output device, the return recorded from the current source's
// samples (the host's stream blocks, or the page's analysis input on the
// browser path), then the analysis. One run at a time; stop() silences the
// output at once and keeps no partial result.
import { SweepMeasurement } from '../../lib/response.js';
import { SteppedResponse } from '../../lib/stepper.js';
import { NO_RETURN_DBFS } from '../../lib/sweepchecks.js';
import { fillSweep, SWEEP_DEFAULT_SECONDS } from '../../lib/sweep.js';
import { fmtDelayMs } from '../../lib/fmt.js';
import { state } from '../state.js';
import { dbfsCalibrationLine } from '../unit-state.js';
import { hint } from '../status.js';
import { emit, on } from '../events.js';
import { audio, followAudioUse } from '../audio/graph.js';
import { gen } from '../audio/generator.js';
import { helperStream } from '../host/stream.js';

const LEAD_SECONDS = 0.25; // recorded before the sweep is sent
// browser path: frames per recorder block; the recorder runs on the page's
// thread, and the longest block rides out the longest pause of a busy page
const RECORD_BLOCK = 16384;
const STALL_MS = 3000; // no recorded frame for this long: the source stopped

// phase: 'idle' | 'preparing' | 'sweeping' | 'analyzing'; result: the last
// analysis with a result (ok), kept until the next run; seconds: the sweep's
// length; shown: counts the results and runs, so a view knows its picture
// is out of date; meta: what the result was measured with (the level, the
// source, the date and the source's calibration line, '' for none); stepped: the
// stepped method instead of the sweep (a tone steps through 1/3 octaves and
// the harmonic analyser reads THD and THD+N of the return at each once it
// has settled). A stepped result is { stepped: true, readings, rate,
// inputRate, levelDbfs } with the stepper's readings.
export const resp = {
  phase: 'idle',
  result: null,
  seconds: SWEEP_DEFAULT_SECONDS,
  shown: 0,
  meta: null,
  recorded: 0,
  stepped: false,
};

// Browser path: the recorder runs on the audio thread (a worklet), which
// drops no block however busy the page is, and posts its blocks to the page;
// where worklets are missing, a script processor on the page's thread.
const WORKLET_BLOCK = 2048;
const WORKLET_SOURCE = `
class SweepRecorder extends AudioWorkletProcessor {
  constructor() { super(); this.n = 0; this.first = true; this.l = new Float32Array(${WORKLET_BLOCK}); this.r = new Float32Array(${WORKLET_BLOCK}); }
  process(inputs) {
    const x = inputs[0];
    if (!x || !x.length) return true;
    const a = x[0], b = x.length > 1 ? x[1] : x[0];
    if (this.first) { this.first = false; this.port.postMessage(currentFrame); }
    for (let i = 0; i < a.length; i++) {
      this.l[this.n] = a[i]; this.r[this.n] = b[i];
      if (++this.n === ${WORKLET_BLOCK}) {
        this.port.postMessage([this.l, this.r], [this.l.buffer, this.r.buffer]);
        this.l = new Float32Array(${WORKLET_BLOCK}); this.r = new Float32Array(${WORKLET_BLOCK}); this.n = 0;
      }
    }
    return true;
  }
}
registerProcessor('sweep-recorder', SweepRecorder);
`;
let workletFor = null; // the context the worklet's module was added to
export async function prepareRecorder(ac) {
  if (workletFor === ac || !ac.audioWorklet || typeof AudioWorkletNode !== 'function') return;
  // (a data address: a page of its own origin, or of none, may load it)
  try {
    await ac.audioWorklet.addModule('data:text/javascript,' + encodeURIComponent(WORKLET_SOURCE));
    workletFor = ac;
  } catch (e) {
    // the script processor stands in
  }
}
function recorderNode(ac) {
  if (workletFor === ac) {
    const node = new AudioWorkletNode(ac, 'sweep-recorder', {
      numberOfInputs: 1,
      numberOfOutputs: 1,
      outputChannelCount: [1],
      channelCount: 2,
      channelCountMode: 'explicit',
    });
    node.port.onmessage = (e) => {
      if (typeof e.data === 'number') sendAt(e.data);
      else takePlanar(e.data[0], e.data[1], e.data[0].length);
    };
    return node;
  }
  const proc = ac.createScriptProcessor(RECORD_BLOCK, 2, 2);
  proc.onaudioprocess = (e) => {
    const b = e.inputBuffer;
    takePlanar(b.getChannelData(0), b.numberOfChannels > 1 ? b.getChannelData(1) : b.getChannelData(0), b.length);
  };
  return proc;
}

let meas = null,
  measKey = '';
let run = null; // { m, L, R, count, player, gate, proc, native, inputRate, timer }

function measurementFor(rate, seconds, level) {
  const key = rate + '/' + seconds + '/' + level;
  if (key !== measKey) {
    meas = null; // the old one's memory goes before the new one's comes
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
    hint("Press POWER ON first: the sweep plays through the page's audio output.");
    return false;
  }
  resp.phase = 'preparing';
  resp.result = null;
  changed();
  hint('Preparing the sweep…');
  // the hint is painted before the measurement is built (a second of CPU for a long sweep)
  const native = !!state.route && helperStream.generation > 0;
  const ready = native ? outputAt(ac, state.rate) : prepareRecorder(ac).then(() => ac);
  ready
    .then((out) => new Promise((res) => setTimeout(() => res(out), 30)))
    .then((out) => {
      if (resp.phase !== 'preparing' || audio.ac !== ac) {
        if (out !== ac) out.close().catch(() => {});
        return;
      }
      try {
        if (resp.stepped) beginStepped(ac, out, native);
        else begin(ac, out, native);
      } catch (e) {
        if (out !== ac && (!run || run.out !== out)) out.close().catch(() => {});
        finish();
        hint('The sweep could not start: ' + String((e && e.message) || e));
      }
    });
  return true;
}

// The context the sweep plays through: the page's own where it runs at the
// input's rate; else one of its own at that rate, so that the output device
// is fed at the rate the input records at (a page's context runs at its
// engine's rate, often 44.1 kHz, whatever the sound server runs at). Where
// none can be made at that rate, the page's own: the run then says that the
// rates differ.
// A context of its own is waited for until it has played WARM_SECONDS (at
// most WARM_BOUND_MS): an output stream that has just been opened loses or
// holds back the first moments played into it, which would be the sweep's.
const WARM_SECONDS = 0.5,
  WARM_BOUND_MS = 5000;
async function outputAt(ac, rate) {
  if (!rate || rate === ac.sampleRate) return ac;
  let own = null;
  try {
    own = new ac.constructor({ sampleRate: rate });
    if (own.sampleRate !== rate) throw new Error('rate not taken');
    if (own.state !== 'running') await own.resume();
    const until = performance.now() + WARM_BOUND_MS;
    while (own.currentTime < WARM_SECONDS && performance.now() < until) await new Promise((res) => setTimeout(res, 50));
    return own;
  } catch (e) {
    if (own) own.close().catch(() => {});
    return ac;
  }
}

function begin(ac, out, native) {
  const level = Math.pow(10, state.genLevel / 20);
  const m = measurementFor(out.sampleRate, resp.seconds, level);
  m.newRecording();
  run = {
    m,
    L: new Float32Array(m.frames),
    R: new Float32Array(m.frames),
    count: 0,
    player: null,
    gate: null,
    proc: null,
    native,
    inputRate: native ? state.rate || out.sampleRate : ac.sampleRate,
    sink: null,
    started: false,
    out,
  };
  takeOutput();
  const buf = out.createBuffer(2, m.design.n, out.sampleRate);
  const ch0 = buf.getChannelData(0);
  fillSweep(m.design, ch0, 0, m.design.n);
  buf.getChannelData(1).set(ch0);
  const player = out.createBufferSource();
  player.buffer = buf;
  const gate = out.createGain();
  player.connect(gate);
  play(ac, player, gate);
  hint(
    'Sweeping: ' + resp.seconds + ' s at ' + state.genLevel.toFixed(1) + ' dBFS on the output device. Esc stops it.'
  );
}

// The run takes the output: what it is measured with is noted, and the tone
// is silent while the run plays (it would be measured with it).
function takeOutput() {
  resp.meta = { level: state.genLevel, src: state.src, date: new Date(), unitLine: dbfsCalibrationLine() };
  audio.sweeping = true;
  followAudioUse();
  if (gen.mon) gen.mon.gain.value = 0;
  if (gen.toAn) gen.toAn.gain.value = 0;
}

// The run's player goes out through its gate (and to the generator's own
// source, which reads what the page plays, as the tone does) while the
// recorder takes the return.
function play(ac, player, gate) {
  gate.connect(run.out.destination);
  if (state.src === 'gen' && audio.input && run.out === ac) gate.connect(audio.input);
  run.player = player;
  run.gate = gate;
  record(ac);
  watchStall();
  resp.phase = 'sweeping';
  resp.recorded = 0;
  changed();
}

// The recorder of a run: the host's stream blocks, or a node on the page's
// analysis input.
function record(ac) {
  if (run.native) {
    run.sink = (lr, frames) => take(lr, frames, 2);
    helperStream.sinks.push(run.sink);
  } else {
    const proc = recorderNode(ac);
    audio.input.connect(proc);
    const mute = ac.createGain();
    mute.gain.value = 0;
    proc.connect(mute);
    mute.connect(ac.destination);
    run.proc = proc;
    run.mute = mute;
  }
}

// Stepped: a sine at the LEVEL steps through 1/3 octaves; the stepper reads
// each step once the return has settled and names the next.
function beginStepped(ac, out, native) {
  const inputRate = native ? state.rate || out.sampleRate : ac.sampleRate;
  const st = new SteppedResponse({ rate: inputRate, channels: 2 });
  const first = st.begin();
  run = {
    stepper: st,
    count: 0,
    player: null,
    gate: null,
    proc: null,
    native,
    inputRate,
    sink: null,
    started: true,
    out,
    l: new Float32Array(4096),
    r: new Float32Array(4096),
  };
  takeOutput();
  const osc = out.createOscillator();
  osc.frequency.value = first.hz;
  const gate = out.createGain();
  gate.gain.value = Math.pow(10, state.genLevel / 20);
  osc.connect(gate);
  osc.start();
  play(ac, osc, gate);
  hint(
    'Stepping: ' +
      st.steps.length +
      ' tones from ' +
      st.steps[0].name +
      ' Hz at ' +
      state.genLevel.toFixed(1) +
      ' dBFS on the output device. Esc stops it.'
  );
}

// n planar frames into the stepper; the next step's tone, or the result.
function step(l, r, n) {
  const st = run.stepper;
  run.count += n;
  const got = st.push([l, r], n);
  if (!got) return;
  resp.recorded = st.readings.length / st.steps.length;
  if (got.next) {
    run.player.frequency.setValueAtTime(got.next.hz, run.out.currentTime);
    changed();
    return;
  }
  const r0 = run;
  finish();
  const readings = st.readings.map((x) => ({
    ...x,
    channels: x.channels.map((c) => ({ ...c, harm: c.harm.slice() })),
  }));
  const heard = readings.some((x) => x.channels.some((c) => c.present && c.levelDbfs >= NO_RETURN_DBFS));
  if (!heard) {
    hint('No return: the input stayed below −80 dBFS during the sweep.');
    return;
  }
  resp.result = {
    stepped: true,
    readings,
    rate: r0.out.sampleRate,
    inputRate: r0.inputRate,
    levelDbfs: resp.meta.level,
    seconds: 0,
  };
  changed();
  const read = readings.filter((x) => x.channels.some((c) => c.present)).length;
  hint('Stepped response measured: ' + read + ' of ' + readings.length + ' steps read. Save writes them as CSV.');
}

// A source that stops delivering (a context closed, a stream ended) ends the run.
function watchStall() {
  run.seen = 0;
  run.seenAt = performance.now();
  run.watch = setInterval(() => {
    if (!run || resp.phase !== 'sweeping') return;
    if (run.count !== run.seen) {
      run.seen = run.count;
      run.seenAt = performance.now();
      return;
    }
    if (performance.now() - run.seenAt > STALL_MS)
      stopResponse('No samples came from the source during the sweep: no result.');
  }, 500);
}

// The sweep is sent with the first block recorded, a lead after it.
function send() {
  run.started = true;
  run.player.start(run.out.currentTime + LEAD_SECONDS);
}
// The worklet names the context's frame where its recording begins: the
// sweep starts exactly the lead after it, so the delay found is the loop's
// alone. A page too busy to send it in time measures nothing.
function sendAt(frame) {
  if (!run || resp.phase !== 'sweeping' || run.started) return;
  const ac = audio.ac,
    at = (frame + run.m.lead) / ac.sampleRate;
  if (ac.currentTime > at - 0.01) {
    stopResponse('The page was too busy to start the sweep on time: no result. Measure again.');
    return;
  }
  run.started = true;
  run.player.start(at);
}

function takePlanar(l, r, n) {
  if (!run || resp.phase !== 'sweeping') return;
  if (run.stepper) {
    step(l, r, n);
    return;
  }
  if (!run.started) send();
  const k = Math.min(n, run.L.length - run.count);
  run.L.set(k < l.length ? l.subarray(0, k) : l, run.count);
  run.R.set(k < r.length ? r.subarray(0, k) : r, run.count);
  advance(k);
}

function take(lr, frames) {
  if (!run || resp.phase !== 'sweeping') return;
  if (run.stepper) {
    for (let at = 0; at < frames; at += run.l.length) {
      const n = Math.min(run.l.length, frames - at);
      for (let i = 0; i < n; i++) {
        run.l[i] = lr[2 * (at + i)];
        run.r[i] = lr[2 * (at + i) + 1];
      }
      step(run.l, run.r, n);
      if (!run) return;
    }
    return;
  }
  if (!run.started) send();
  const k = Math.min(frames, run.L.length - run.count);
  const { L, R } = run;
  for (let i = 0, j = run.count; i < k; i++, j++) {
    L[j] = lr[2 * i];
    R[j] = lr[2 * i + 1];
  }
  advance(k);
}

// (a slow loop's return is waited for beyond the least recorded, until it
// has ended: the progress stays at its end meanwhile)
function advance(k) {
  run.count += k;
  resp.recorded = Math.min(1, run.count / run.m.minFrames);
  if (!run.m.enough([run.L, run.R], run.count)) return;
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
    const d = Number.isFinite(res.delayMs) ? fmtDelayMs(res.delayMs) : '—';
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
  try {
    if (r.player && r.started) r.player.stop();
  } catch (e) {
    /* not started */
  }
  for (const n of [r.player, r.gate, r.proc, r.mute]) {
    try {
      if (n) n.disconnect();
    } catch (e) {
      /* not connected */
    }
  }
  if (r.proc) {
    r.proc.onaudioprocess = null;
    if (r.proc.port) r.proc.port.onmessage = null;
  }
  if (r.sink) {
    const i = helperStream.sinks.indexOf(r.sink);
    if (i >= 0) helperStream.sinks.splice(i, 1);
  }
  if (r.out && r.out !== audio.ac) r.out.close().catch(() => {});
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

export function responseRunning() {
  return resp.phase !== 'idle';
}

// At the page's start: a run ends when the user chooses another source.
export function startResponseWatch() {
  on('source-chosen', () => stopResponse('The source changed: the sweep was stopped, no result.'));
}
