// True-peak meter per ITU-R BS.1770-4 Annex 2.
//
// Below 96 kHz the signal is interpolated 4x with the Annex's 48-tap filter
// (four phases of 12 taps); from 96 kHz 2x (every other phase); from 192 kHz the
// samples are dense enough and are taken as they are. The reading never falls
// below the sample peak. One instance measures one channel; its history
// carries over between calls, so consecutive blocks measure as one stream.
// A stream taken up in the middle of a signal has no known past: its first
// samples fill the history before the interpolator reads it (restart()), so
// a cut into a steady tone does not read as a step out of silence.
import { cleanSample } from './level.js';

const TP_TAPS = 12;

// Annex 2, table 1: phase 0 and phase 1; phases 2 and 3 are phases 1 and 0
// reversed. Element k multiplies the sample k steps back.
const TP_PH0 = [
  0.001708984375, 0.010986328125, -0.0196533203125, 0.033203125, -0.0594482421875, 0.1373291015625, 0.97216796875,
  -0.102294921875, 0.047607421875, -0.026611328125, 0.014892578125, -0.00830078125,
];
const TP_PH1 = [
  -0.0291748046875, 0.029296875, -0.0517578125, 0.089111328125, -0.16650390625, 0.465087890625, 0.77978515625,
  -0.2003173828125, 0.1015625, -0.0582275390625, 0.0330810546875, -0.0189208984375,
];

// Oversampling factor for a sample rate (Hz).
export function truePeakFactor(fs) {
  if (fs >= 192000) return 1;
  if (fs >= 96000) return 2;
  return 4;
}

export class TruePeakMeter {
  constructor() {
    // History written twice so the newest 12 samples are always contiguous.
    this.hist = new Float64Array(2 * TP_TAPS);
    this.pos = 0;
    this.w = new Float64Array(0);
    this.factor = 4;
    this.step = 1; // phase stride: 1 for 4x, 2 for 2x
    this.unknown = 0; // history samples not yet known (after restart())
  }

  // Sample rate in Hz. The history is kept when the factor changes: it holds
  // the last samples, and clearing it would read as a step from silence.
  setRate(fs) {
    const f = truePeakFactor(fs);
    if (f !== this.factor) {
      this.factor = f;
      this.step = f === 2 ? 2 : 1;
    }
  }

  // A signal that starts now, out of silence: the history is zeros.
  reset() {
    this.hist.fill(0);
    this.pos = 0;
    this.unknown = 0;
  }

  // A stream taken up mid-signal: until its first TP_TAPS - 1 samples have
  // filled the history, only their sample peaks are read.
  restart() {
    this.reset();
    this.unknown = TP_TAPS - 1;
  }

  // Feed x[start..end) as history only (no reading): warms the filter up on
  // the samples before a block whose predecessor was not measured.
  prime(x, start, end) {
    for (let i = start; i < end; i++) this.push(x[i]);
  }

  push(v) {
    v = cleanSample(v);
    const p = this.pos === 0 ? TP_TAPS - 1 : this.pos - 1;
    this.hist[p] = v;
    this.hist[p + TP_TAPS] = v;
    this.pos = p;
  }

  // Largest absolute true-peak value (linear) of x[start..end), continuing the stream.
  process(x, start, end) {
    if (end - start <= 0) return 0;
    let first = 0;
    if (this.unknown > 0) {
      const k = Math.min(this.unknown, end - start);
      for (let i = start; i < start + k; i++) {
        const v = cleanSample(x[i]);
        this.push(v);
        const a = v < 0 ? -v : v;
        if (a > first) first = a;
      }
      this.unknown -= k;
      start += k;
      if (start === end) return first;
    }
    const n = end - start;
    const over = this.factor > 1,
      every = this.step === 1;
    // w: the BACK samples before the block, then the block, oldest first, so
    // that w[j - k] is the sample k steps before w[j].
    const BACK = TP_TAPS - 1;
    if (this.w.length < n + BACK) this.w = new Float64Array(n + BACK + 1024);
    const w = this.w,
      h = this.hist,
      p = this.pos;
    for (let k = 0; k < BACK; k++) w[k] = h[p + BACK - 1 - k];
    // Each phase's sum is written out: the same products added in the same
    // order as a loop over the taps, a third of its cost. Phases 2 and 3 are
    // phases 1 and 0 reversed.
    const P = TP_PH0,
      a0 = P[0],
      a1 = P[1],
      a2 = P[2],
      a3 = P[3],
      a4 = P[4],
      a5 = P[5];
    const a6 = P[6],
      a7 = P[7],
      a8 = P[8],
      a9 = P[9],
      a10 = P[10],
      a11 = P[11];
    const Q = TP_PH1,
      b0 = Q[0],
      b1 = Q[1],
      b2 = Q[2],
      b3 = Q[3],
      b4 = Q[4],
      b5 = Q[5];
    const b6 = Q[6],
      b7 = Q[7],
      b8 = Q[8],
      b9 = Q[9],
      b10 = Q[10],
      b11 = Q[11];
    let peak = first;
    for (let i = start, j = BACK; i < end; i++, j++) {
      const v = cleanSample(x[i]);
      w[j] = v;
      let y = v < 0 ? -v : v;
      if (y > peak) peak = y;
      if (!over) continue;
      const w0 = v,
        w1 = w[j - 1],
        w2 = w[j - 2],
        w3 = w[j - 3],
        w4 = w[j - 4],
        w5 = w[j - 5];
      const w6 = w[j - 6],
        w7 = w[j - 7],
        w8 = w[j - 8],
        w9 = w[j - 9],
        w10 = w[j - 10],
        w11 = w[j - 11];
      y =
        a0 * w0 +
        a1 * w1 +
        a2 * w2 +
        a3 * w3 +
        a4 * w4 +
        a5 * w5 +
        a6 * w6 +
        a7 * w7 +
        a8 * w8 +
        a9 * w9 +
        a10 * w10 +
        a11 * w11;
      if (y < 0) y = -y;
      if (y > peak) peak = y;
      y =
        b11 * w0 +
        b10 * w1 +
        b9 * w2 +
        b8 * w3 +
        b7 * w4 +
        b6 * w5 +
        b5 * w6 +
        b4 * w7 +
        b3 * w8 +
        b2 * w9 +
        b1 * w10 +
        b0 * w11;
      if (y < 0) y = -y;
      if (y > peak) peak = y;
      if (!every) continue;
      y =
        b0 * w0 +
        b1 * w1 +
        b2 * w2 +
        b3 * w3 +
        b4 * w4 +
        b5 * w5 +
        b6 * w6 +
        b7 * w7 +
        b8 * w8 +
        b9 * w9 +
        b10 * w10 +
        b11 * w11;
      if (y < 0) y = -y;
      if (y > peak) peak = y;
      y =
        a11 * w0 +
        a10 * w1 +
        a9 * w2 +
        a8 * w3 +
        a7 * w4 +
        a6 * w5 +
        a5 * w6 +
        a4 * w7 +
        a3 * w8 +
        a2 * w9 +
        a1 * w10 +
        a0 * w11;
      if (y < 0) y = -y;
      if (y > peak) peak = y;
    }
    // the newest 12 samples, from the start of the history
    this.pos = 0;
    for (let k = 0; k < TP_TAPS; k++) h[k] = h[k + TP_TAPS] = w[n + BACK - 1 - k];
    return peak;
  }
}
