// True-peak meter per ITU-R BS.1770-4 Annex 2.
//
// Below 96 kHz the signal is interpolated 4x with the Annex's 48-tap filter
// (four phases of 12 taps); from 96 kHz 2x (every other phase); from 192 kHz the
// samples are dense enough and are taken as they are. The reading never falls
// below the sample peak. One instance measures one channel; its history
// carries over between calls, so consecutive blocks measure as one stream.
import { cleanSample } from './level.js';

const TP_TAPS = 12;

// Annex 2, table 1: phase 0 and phase 1; phases 2 and 3 are phases 1 and 0 reversed.
const TP_PH0 = [
  0.0017089843750, 0.0109863281250, -0.0196533203125, 0.0332031250000,
  -0.0594482421875, 0.1373291015625, 0.9721679687500, -0.1022949218750,
  0.0476074218750, -0.0266113281250, 0.0148925781250, -0.0083007812500,
];
const TP_PH1 = [
  -0.0291748046875, 0.0292968750000, -0.0517578125000, 0.0891113281250,
  -0.1665039062500, 0.4650878906250, 0.7797851562500, -0.2003173828125,
  0.1015625000000, -0.0582275390625, 0.0330810546875, -0.0189208984375,
];
const TP_PHASES = [TP_PH0, TP_PH1, TP_PH1.slice().reverse(), TP_PH0.slice().reverse()];

// Oversampling factor for a sample rate (Hz).
export function truePeakFactor(fs) {
  if (fs >= 192000) return 1;
  if (fs >= 96000) return 2;
  return 4;
}

export class TruePeakMeter {
  constructor() {
    // coef[p*12 + k] multiplies the sample k steps back.
    this.coef = new Float64Array(4 * TP_TAPS);
    for (let p = 0; p < 4; p++) for (let k = 0; k < TP_TAPS; k++) this.coef[p * TP_TAPS + k] = TP_PHASES[p][k];
    // History written twice so the newest 12 samples are always contiguous.
    this.hist = new Float64Array(2 * TP_TAPS);
    this.pos = 0;
    this.factor = 4;
    this.step = 1;      // phase stride: 1 for 4x, 2 for 2x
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

  reset() {
    this.hist.fill(0);
    this.pos = 0;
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
    const c = this.coef, h = this.hist, over = this.factor > 1, step = this.step;
    let peak = 0;
    for (let i = start; i < end; i++) {
      const v = cleanSample(x[i]);
      const p = this.pos === 0 ? TP_TAPS - 1 : this.pos - 1;
      h[p] = v;
      h[p + TP_TAPS] = v;
      this.pos = p;
      const a = v < 0 ? -v : v;
      if (a > peak) peak = a;
      if (!over) continue;
      // h[p + k] is the sample k steps back.
      for (let ph = 0; ph < 4; ph += step) {
        const o = ph * TP_TAPS;
        let y = 0;
        for (let k = 0; k < TP_TAPS; k++) y += c[o + k] * h[p + k];
        if (y < 0) y = -y;
        if (y > peak) peak = y;
      }
    }
    return peak;
  }
}
