// The stepped measurement: the generator steps through 1/3-octave
// frequencies, and at each the harmonic analyser reads level, THD and THD+N
// of the return once the loop has settled. A view drives it: it sets the
// generator to the frequency that begin() and push() name, and pushes every
// captured block.
//
// Settled: two analyses in a row, a quarter of an analysis apart and both
// of samples taken after the step, find the fundamental within 2 % of the
// step's frequency and its level within SETTLE_DB of each other. The second
// is the step's reading. A step that does not settle within its timeout
// (loop delay, a device that mutes) is read as no signal and the stepper
// goes on.
import { HarmonicAnalyzer, harmLength, HARM_MAX } from './harmonics.js';

export const SETTLE_DB = 0.05;
export const STEP_TIMEOUT_SECONDS = 3;
const F_TOLERANCE = 0.02;

// Third-octave centre frequencies (base 10: 1000 * 10^(n/10)) from low to
// high Hz, with their nominal names.
const NOMINAL = ['10', '12.5', '16', '20', '25', '31.5', '40', '50', '63', '80'];
export function thirdOctaves(low, high) {
  const out = [];
  for (let n = -20; n <= 14; n++) {
    const hz = 1000 * Math.pow(10, n / 10);
    if (hz < low / 1.02 || hz > high * 1.02) continue;
    const dec = Math.floor((n + 30) / 10),
      name = NOMINAL[(n + 30) % 10];
    const v = parseFloat(name) * Math.pow(10, dec - 1);
    out.push({ hz, name: v >= 1000 ? v / 1000 + 'k' : String(v) });
  }
  return out;
}

export class SteppedResponse {
  constructor({ rate, low = 20, high = 20000, channels = 2, timeout = STEP_TIMEOUT_SECONDS } = {}) {
    this.rate = rate;
    this.steps = thirdOctaves(low, Math.min(high, 0.45 * rate));
    this.channels = channels;
    this.timeout = Math.round(timeout * rate);
    this.ring = [];
    this.scratch = new Float32Array(HARM_MAX);
    for (let c = 0; c < channels; c++) this.ring.push(new Float32Array(HARM_MAX));
    this.analyzers = new Map(); // analysis length → HarmonicAnalyzer
    this.views = new Map(); // analysis length → scratch view
    for (const s of this.steps) {
      const n = harmLength(s.hz, rate);
      if (!this.analyzers.has(n)) {
        this.analyzers.set(n, new HarmonicAnalyzer(n));
        this.views.set(n, this.scratch.subarray(0, n));
      }
    }
    this.readings = [];
    this.reset();
  }

  reset() {
    this.index = -1;
    this.w = 0; // ring write position
    this.since = 0; // samples received since the step began
    this.nextAt = 0; // `since` at which the next analysis runs
    this.prevDb = NaN; // level of the last analysis on the step's frequency
    this.readings.length = 0;
  }

  // Starts the run; returns the first step ({ hz, name }) or null.
  begin() {
    this.reset();
    return this.advance();
  }

  advance() {
    this.index++;
    this.since = 0;
    this.prevDb = NaN;
    const s = this.steps[this.index];
    if (!s) return null;
    this.n = harmLength(s.hz, this.rate);
    this.nextAt = this.n;
    return s;
  }

  get done() {
    return this.index >= this.steps.length;
  }

  // Newest n samples of channel c into the scratch view for n.
  newest(c, n) {
    const r = this.ring[c],
      v = this.views.get(n),
      N = r.length;
    let j = (this.w - n + N) % N;
    for (let i = 0; i < n; i++) {
      v[i] = r[j];
      if (++j === N) j = 0;
    }
    return v;
  }

  // Analyses channel c; returns the analyser (holding its results).
  analyze(c) {
    const a = this.analyzers.get(this.n);
    return a.analyze(this.newest(c, this.n), this.rate);
  }

  reading(step, settled) {
    const r = { hz: step.hz, name: step.name, settled, channels: [] };
    for (let c = 0; c < this.channels; c++) {
      const a = this.analyze(c);
      const ok = settled && !a.noSig;
      r.channels.push({
        present: ok,
        f0: a.f0,
        levelDbfs: ok ? a.fundDb : NaN,
        thd: ok ? a.thd : NaN,
        thdn: ok ? a.thdn : NaN,
        harm: ok ? Array.from(a.harm) : [],
      });
    }
    return r;
  }

  // chans: one array per channel with n new samples each. Returns null while
  // the step goes on; else { reading, next } with next the following step or
  // null at the end.
  push(chans, n) {
    if (this.done || this.index < 0) return null;
    const N = HARM_MAX;
    for (let i = 0; i < n; i++) {
      for (let c = 0; c < this.channels; c++) this.ring[c][this.w] = chans[c] ? chans[c][i] : 0;
      if (++this.w === N) this.w = 0;
    }
    this.since += n;
    const step = this.steps[this.index];
    while (this.since >= this.nextAt) {
      this.nextAt += this.n >> 2;
      // the louder channel decides
      let best = null;
      for (let c = 0; c < this.channels; c++) {
        const a = this.analyze(c);
        if (!a.noSig && (!best || a.fundDb > best.db)) best = { db: a.fundDb, f0: a.f0 };
      }
      const on = best && Math.abs(best.f0 / step.hz - 1) <= F_TOLERANCE;
      if (on && Math.abs(best.db - this.prevDb) <= SETTLE_DB) return this.finish(step, true);
      this.prevDb = on ? best.db : NaN;
      if (this.since >= this.timeout + this.n) return this.finish(step, false);
    }
    return null;
  }

  finish(step, settled) {
    const reading = this.reading(step, settled);
    this.readings.push(reading);
    return { reading, next: this.advance() };
  }
}
