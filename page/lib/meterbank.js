// Level and loudness meters of the display: sample peak, true peak and RMS
// with their holds and smoothing (all per display frame), and momentary,
// short-term and integrated loudness.
//
// Samples reach the bank in one of two ways:
//  - nativeBlock(): every sample of a stream that delivers them all, as
//    interleaved (left, right) frames. Peaks and loudness then miss nothing between two
//    display frames.
//  - browserBlock(): once per frame, the newest samples of blocks read from
//    analysers (raw and already K-weighted), with the count of samples that are
//    new since the previous frame.
// frame() then publishes the record for one display frame.
import { LoudnessMeter, LOUD_NONE } from './loudness.js';
import { TruePeakMeter } from './truepeak.js';
import { kShelf, kHighpass } from './kfilter.js';

const HOLD_FALL = 0.4;      // dB per frame
const RMS_KEEP = 0.8;       // share of the previous smoothed RMS kept per frame
const TP_HISTORY = 12;      // samples the interpolator looks back

// Level in dBFS of an amplitude, floored at 1e-7 (-140 dBFS).
function levelDb(x) { return 20 * Math.log10(Math.max(x, 1e-7)); }

// NaN, null, infinities and absurd values count as silence.
function clean(v) { return v >= -1e9 && v <= 1e9 ? v : 0; }

export class MeterBank {
  constructor() {
    this.loud = new LoudnessMeter();
    this.tpL = new TruePeakMeter();
    this.tpR = new TruePeakMeter();
    this.rate = 0;            // Hz the filters are designed for
    this.peakHold = LOUD_NONE;  // dBFS
    this.tpHold = LOUD_NONE;    // dBFS
    this.rmsSm = LOUD_NONE;     // dBFS
    this.newPk = 0;           // linear sample peak of the samples since the last frame
    this.newTp = 0;           // linear true peak of the samples since the last frame
    this.fresh = false;       // samples arrived since the last frame
    this.lastTp = 0;          // linear true peak published last frame
    this.bufL = new Float32Array(4096);   // de-interleaved native block
    this.bufR = new Float32Array(4096);
    this.setRate(48000);
  }

  // Sample rate in Hz of what is fed next; redesigns the filters when it changes.
  setRate(fs) {
    if (!(fs > 0) || fs === this.rate) return;
    this.rate = fs;
    this.loud.setRate(fs);
    this.loud.setFilters(kShelf(fs), kHighpass(fs));
    this.tpL.setRate(fs);
    this.tpR.setRate(fs);
  }

  // Integrated loudness starts a new measurement (another source).
  resetIntegrated() { this.loud.resetIntegrated(); }

  // One stream block: `frames` (left, right) pairs from lr (all of them when
  // frames is not given; a trailing odd number is dropped).
  nativeBlock(lr, frames = lr.length >> 1) {
    frames = Math.min(frames, lr.length >> 1);
    if (frames > this.bufL.length) {
      const n = 1 << Math.ceil(Math.log2(frames));
      this.bufL = new Float32Array(n);
      this.bufR = new Float32Array(n);
    }
    const L = this.bufL, R = this.bufR;
    let pk = this.newPk;
    for (let i = 0, j = 0; i < frames; i++, j += 2) {
      const l = clean(lr[j]), r = clean(lr[j + 1]);
      R[i] = r;
      L[i] = l;
      const al = l < 0 ? -l : l, ar = r < 0 ? -r : r;
      if (al > pk) pk = al;
      if (ar > pk) pk = ar;
    }
    this.newPk = pk;
    this.newTp = Math.max(this.newTp, this.tpL.process(L, 0, frames), this.tpR.process(R, 0, frames));
    this.loud.process(L, R, 0, frames);
    if (frames) this.fresh = true;
  }

  // Blocks of equal length read from analysers: raw L, R and K-weighted kL, kR,
  // oldest first; the newest n samples are new since the previous frame.
  browserBlock(L, R, kL, kR, n) {
    const len = L.length;
    if (n > len) n = len;
    if (n <= 0) return;
    const s = len - n;
    // The interpolator has no history of its own here: warm it up on the
    // samples before the new ones where the block has them.
    this.tpL.reset();
    this.tpR.reset();
    const w = Math.max(0, s - TP_HISTORY);
    this.tpL.prime(L, w, s);
    this.tpR.prime(R, w, s);
    this.newTp = Math.max(this.newTp, this.tpL.process(L, s, len), this.tpR.process(R, s, len));
    this.loud.processWeighted(kL, kR, s, len);
    this.fresh = true;
  }

  // One display frame: L and R are the newest blocks of the left and right
  // channels. Fills out with pdb, tpdb, rdb, peakHold, tpHold (dBFS) and mom,
  // sh, int (LUFS, LOUD_NONE for none). `frames` is how many display frames
  // (of a 60 Hz display) this one stands for: holds fall and the RMS settles
  // by that much, so that a slower tick (nothing drawn) keeps their pace.
  frame(L, R, out, frames = 1) {
    const n = L.length;
    let pk = this.newPk, sq = 0;
    for (let i = 0; i < n; i++) {
      const l = clean(L[i]), r = clean(R[i]);
      const al = l < 0 ? -l : l, ar = r < 0 ? -r : r;
      if (al > pk) pk = al;
      if (ar > pk) pk = ar;
      sq += (l * l + r * r) * 0.5;
    }
    // With no new samples (a stalled stream) the last true peak stands.
    let tp = this.fresh ? this.newTp : this.lastTp;
    if (tp < pk) tp = pk;
    this.lastTp = tp;
    this.newPk = 0;
    this.newTp = 0;
    this.fresh = false;

    const pdb = levelDb(pk), tpdb = levelDb(tp), rawRms = levelDb(Math.sqrt(sq / n));
    const fall = HOLD_FALL * frames, keep = frames === 1 ? RMS_KEEP : Math.pow(RMS_KEEP, frames);
    this.peakHold = Math.max(this.peakHold - fall, pdb);
    this.tpHold = Math.max(this.tpHold - fall, tpdb);
    this.rmsSm = this.rmsSm < -98 ? rawRms : keep * this.rmsSm + (1 - keep) * rawRms;

    out.pdb = pdb;
    out.tpdb = tpdb;
    out.rdb = this.rmsSm;
    out.peakHold = this.peakHold;
    out.tpHold = this.tpHold;
    out.mom = this.loud.momentary();
    out.sh = this.loud.shortTerm();
    out.int = this.loud.integrated();
    return out;
  }
}
