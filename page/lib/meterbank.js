// Level and loudness meters of the display: sample peak, true peak and RMS,
// for both channels together and for each, with their holds and smoothing
// (all per display frame); momentary, short-term and integrated loudness,
// loudness range, and the maxima of M, S and true peak since the last reset;
// and the measurement log (a row every 100 ms).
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
import { MeterLog } from './meterlog.js';
import { levelDb, cleanSample } from './level.js';

const HOLD_FALL = 0.4; // dB per frame
const RMS_KEEP = 0.8; // share of the previous smoothed RMS kept per frame
const TP_HISTORY = 12; // samples the interpolator looks back

export class MeterBank {
  constructor() {
    this.loud = new LoudnessMeter();
    this.tpL = new TruePeakMeter();
    this.tpR = new TruePeakMeter();
    this.rate = 0; // Hz the filters are designed for
    // Per channel [both, left, right]: holds and smoothed RMS (dBFS), and the
    // linear sample and true peaks of the samples since the last frame.
    this.peakHold = [LOUD_NONE, LOUD_NONE, LOUD_NONE];
    this.tpHold = [LOUD_NONE, LOUD_NONE, LOUD_NONE];
    this.rmsSm = [LOUD_NONE, LOUD_NONE, LOUD_NONE];
    this.newPk = [0, 0]; // left, right
    this.newTp = [0, 0];
    this.lastTp = [0, 0]; // linear true peaks published last frame
    this.fresh = false; // samples arrived since the last frame
    this.tpMax = 0; // linear true peak since the last reset
    this.stepTp = 0; // linear true peak of the current 100 ms step
    this.log = new MeterLog();
    this.bufL = new Float32Array(4096); // de-interleaved native block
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

  // A new measurement: integrated loudness, loudness range, the maxima and the log.
  resetIntegrated() {
    this.loud.resetIntegrated();
    this.tpMax = 0;
    this.stepTp = 0;
    this.log.clear();
  }

  // Another signal: the loudness windows start empty as well.
  resetAll() {
    this.loud.reset();
    this.tpL.reset();
    this.tpR.reset();
    this.resetIntegrated();
  }

  // Another stream taken up mid-signal (a cut in the host's stream): as
  // resetAll, and the true-peak interpolators learn the signal's past from
  // its first samples instead of taking it for silence.
  resetStream() {
    this.resetAll();
    this.tpL.restart();
    this.tpR.restart();
  }

  // The channels the stream's two sides carry: 2, or 1 when both hold the
  // same channel (a mono input), which loudness then counts once.
  setChannels(n) {
    this.loud.setChannels(n);
  }

  // Hold: the measurement (integrated, range, maxima, log) takes nothing in.
  setHeld(on) {
    this.loud.setHeld(on);
  }
  get held() {
    return this.loud.held;
  }

  // One stream block: `frames` (left, right) pairs from lr (all of them when
  // frames is not given; a trailing odd number is dropped).
  nativeBlock(lr, frames = lr.length >> 1) {
    frames = Math.min(frames, lr.length >> 1);
    if (frames > this.bufL.length) {
      const n = 1 << Math.ceil(Math.log2(frames));
      this.bufL = new Float32Array(n);
      this.bufR = new Float32Array(n);
    }
    const L = this.bufL,
      R = this.bufR;
    for (let i = 0, j = 0; i < frames; i++, j += 2) {
      L[i] = cleanSample(lr[j]);
      R[i] = cleanSample(lr[j + 1]);
    }
    this.measure(L, R, 0, frames);
    if (frames) this.fresh = true;
  }

  // Raw samples L, R [start..end) in stream order: true peak, loudness and the
  // log, cut at the measurement's 100 ms steps.
  measure(L, R, start, end) {
    const loud = this.loud;
    for (let i = start; i < end;) {
      const j = Math.min(end, i + loud.untilStep());
      const tl = this.tpL.process(L, i, j),
        tr = this.tpR.process(R, i, j);
      this.peaks(L, R, i, j, tl, tr);
      loud.process(L, R, i, j);
      i = j;
      if (loud.stepN === 0) this.closeStep();
    }
  }

  // Sample and true peaks of L, R [start..end) into the frame's and the measurement's.
  peaks(L, R, start, end, tl, tr) {
    let pl = this.newPk[0],
      pr = this.newPk[1];
    for (let i = start; i < end; i++) {
      const l = L[i],
        r = R[i];
      const al = l < 0 ? -l : l,
        ar = r < 0 ? -r : r;
      if (al > pl) pl = al;
      if (ar > pr) pr = ar;
    }
    this.newPk[0] = pl;
    this.newPk[1] = pr;
    if (tl > this.newTp[0]) this.newTp[0] = tl;
    if (tr > this.newTp[1]) this.newTp[1] = tr;
    const tp = tl > tr ? tl : tr;
    if (!this.loud.held) {
      if (tp > this.tpMax) this.tpMax = tp;
      if (tp > this.stepTp) this.stepTp = tp;
    }
  }

  // A 100 ms step of the measurement ended: one log row (not while held).
  closeStep() {
    const loud = this.loud;
    if (!loud.held) {
      this.log.add(loud.measuredSeconds(), loud.momentary(), loud.shortTerm(), loud.integrated(), levelDb(this.stepTp));
    }
    this.stepTp = 0;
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
    const loud = this.loud;
    for (let i = s; i < len;) {
      const j = Math.min(len, i + loud.untilStep());
      this.peaks(L, R, i, j, this.tpL.process(L, i, j), this.tpR.process(R, i, j));
      loud.processWeighted(kL, kR, i, j);
      i = j;
      if (loud.stepN === 0) this.closeStep();
    }
    this.fresh = true;
  }

  // One display frame: L and R are the newest blocks of the left and right
  // channels. Fills out with pdb, tpdb, rdb, peakHold, tpHold (dBFS, both
  // channels) and the same per channel with the suffix L or R; mom, sh, int,
  // momMax, shMax (LUFS), lra (LU) and tpMax (dBTP); LOUD_NONE for none.
  // `frames` is how many display frames (of a 60 Hz display) this one stands
  // for: holds fall and the RMS settles by that much, so that a slower tick
  // (nothing drawn) keeps their pace.
  frame(L, R, out, frames = 1) {
    const n = L.length;
    let pl = this.newPk[0],
      pr = this.newPk[1],
      sl = 0,
      sr = 0;
    for (let i = 0; i < n; i++) {
      const l = cleanSample(L[i]),
        r = cleanSample(R[i]);
      const al = l < 0 ? -l : l,
        ar = r < 0 ? -r : r;
      if (al > pl) pl = al;
      if (ar > pr) pr = ar;
      sl += l * l;
      sr += r * r;
    }
    // With no new samples (a stalled stream) the last true peaks stand.
    let tl = this.fresh ? this.newTp[0] : this.lastTp[0];
    let tr = this.fresh ? this.newTp[1] : this.lastTp[1];
    if (tl < pl) tl = pl;
    if (tr < pr) tr = pr;
    this.lastTp[0] = tl;
    this.lastTp[1] = tr;
    this.newPk[0] = this.newPk[1] = 0;
    this.newTp[0] = this.newTp[1] = 0;
    this.fresh = false;

    const nn = n || 1;
    this.level(out, frames, 0, '', Math.max(pl, pr), Math.max(tl, tr), Math.sqrt(((sl + sr) * 0.5) / nn));
    this.level(out, frames, 1, 'L', pl, tl, Math.sqrt(sl / nn));
    this.level(out, frames, 2, 'R', pr, tr, Math.sqrt(sr / nn));
    const loud = this.loud;
    out.mom = loud.momentary();
    out.sh = loud.shortTerm();
    out.int = loud.integrated();
    out.lra = loud.range();
    out.momMax = loud.momentaryMax();
    out.shMax = loud.shortTermMax();
    out.tpMax = this.tpMax > 0 ? levelDb(this.tpMax) : LOUD_NONE;
    return out;
  }

  // Peak, true peak and RMS of one channel slot (0 both, 1 left, 2 right) with
  // their holds and smoothing, into out under the suffix sfx.
  level(out, frames, k, sfx, pk, tp, rms) {
    const pdb = levelDb(pk),
      tpdb = levelDb(tp),
      rawRms = levelDb(rms);
    const fall = HOLD_FALL * frames,
      keep = frames === 1 ? RMS_KEEP : Math.pow(RMS_KEEP, frames);
    this.peakHold[k] = Math.max(this.peakHold[k] - fall, pdb);
    this.tpHold[k] = Math.max(this.tpHold[k] - fall, tpdb);
    const sm = this.rmsSm[k];
    this.rmsSm[k] = sm < -98 ? rawRms : keep * sm + (1 - keep) * rawRms;
    out['pdb' + sfx] = pdb;
    out['tpdb' + sfx] = tpdb;
    out['rdb' + sfx] = this.rmsSm[k];
    out['peakHold' + sfx] = this.peakHold[k];
    out['tpHold' + sfx] = this.tpHold[k];
  }
}
