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
    this.truePeakMeterL = new TruePeakMeter();
    this.truePeakMeterR = new TruePeakMeter();
    this.rate = 0; // Hz the filters are designed for
    // Per channel [both, left, right]: holds and smoothed RMS (dBFS), and the
    // linear sample and true peaks of the samples since the last frame.
    this.peakHold = [LOUD_NONE, LOUD_NONE, LOUD_NONE];
    this.truePeakHold = [LOUD_NONE, LOUD_NONE, LOUD_NONE];
    this.rmsSmoothed = [LOUD_NONE, LOUD_NONE, LOUD_NONE];
    this.newPeak = [0, 0]; // left, right
    this.newTruePeak = [0, 0];
    this.lastTruePeak = [0, 0]; // linear true peaks published last frame
    this.fresh = false; // samples arrived since the last frame
    this.truePeakMaxLinear = 0; // highest true peak since the last reset
    this.stepTruePeak = 0; // linear true peak of the current 100 ms step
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
    this.truePeakMeterL.setRate(fs);
    this.truePeakMeterR.setRate(fs);
  }

  // A new measurement: integrated loudness, loudness range, the maxima and the log.
  resetIntegrated() {
    this.loud.resetIntegrated();
    this.truePeakMaxLinear = 0;
    this.stepTruePeak = 0;
    this.log.clear();
  }

  // Another signal: the loudness windows start empty as well.
  resetAll() {
    this.loud.reset();
    this.truePeakMeterL.reset();
    this.truePeakMeterR.reset();
    this.resetIntegrated();
  }

  // Another stream taken up mid-signal (a cut in the host's stream): as
  // resetAll, and the true-peak interpolators learn the signal's past from
  // its first samples instead of taking it for silence.
  resetStream() {
    this.resetAll();
    this.truePeakMeterL.restart();
    this.truePeakMeterR.restart();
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
      const trueL = this.truePeakMeterL.process(L, i, j),
        trueR = this.truePeakMeterR.process(R, i, j);
      this.peaks(L, R, i, j, trueL, trueR);
      loud.process(L, R, i, j);
      i = j;
      if (loud.stepN === 0) this.closeStep();
    }
  }

  // Sample and true peaks of L, R [start..end) into the frame's and the measurement's.
  peaks(L, R, start, end, trueL, trueR) {
    let peakL = this.newPeak[0],
      peakR = this.newPeak[1];
    for (let i = start; i < end; i++) {
      const l = L[i],
        r = R[i];
      const al = l < 0 ? -l : l,
        ar = r < 0 ? -r : r;
      if (al > peakL) peakL = al;
      if (ar > peakR) peakR = ar;
    }
    this.newPeak[0] = peakL;
    this.newPeak[1] = peakR;
    if (trueL > this.newTruePeak[0]) this.newTruePeak[0] = trueL;
    if (trueR > this.newTruePeak[1]) this.newTruePeak[1] = trueR;
    const truePeak = trueL > trueR ? trueL : trueR;
    if (!this.loud.held) {
      if (truePeak > this.truePeakMaxLinear) this.truePeakMaxLinear = truePeak;
      if (truePeak > this.stepTruePeak) this.stepTruePeak = truePeak;
    }
  }

  // A 100 ms step of the measurement ended: one log row (not while held).
  closeStep() {
    const loud = this.loud;
    if (!loud.held) {
      this.log.add(
        loud.measuredSeconds(),
        loud.momentary(),
        loud.shortTerm(),
        loud.integrated(),
        levelDb(this.stepTruePeak)
      );
    }
    this.stepTruePeak = 0;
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
    this.truePeakMeterL.reset();
    this.truePeakMeterR.reset();
    const w = Math.max(0, s - TP_HISTORY);
    this.truePeakMeterL.prime(L, w, s);
    this.truePeakMeterR.prime(R, w, s);
    const loud = this.loud;
    for (let i = s; i < len;) {
      const j = Math.min(len, i + loud.untilStep());
      this.peaks(L, R, i, j, this.truePeakMeterL.process(L, i, j), this.truePeakMeterR.process(R, i, j));
      loud.processWeighted(kL, kR, i, j);
      i = j;
      if (loud.stepN === 0) this.closeStep();
    }
    this.fresh = true;
  }

  // One display frame: L and R are the newest blocks of the left and right
  // channels. Fills out with peakDb, truePeakDb, rmsDb, peakHold and
  // truePeakHold (dBFS, both channels), the same per channel with the suffix
  // L or R (peakDbL, truePeakHoldR, ...); momentary, shortTerm, integrated,
  // momentaryMax and shortTermMax (LUFS), loudnessRange (LU) and truePeakMax
  // (dBTP); LOUD_NONE for none.
  // `frames` is how many display frames (of a 60 Hz display) this one stands
  // for: holds fall and the RMS settles by that much, so that a slower tick
  // (nothing drawn) keeps their pace.
  frame(L, R, out, frames = 1) {
    const n = L.length;
    let peakL = this.newPeak[0],
      peakR = this.newPeak[1],
      squaresL = 0,
      squaresR = 0;
    for (let i = 0; i < n; i++) {
      const l = cleanSample(L[i]),
        r = cleanSample(R[i]);
      const al = l < 0 ? -l : l,
        ar = r < 0 ? -r : r;
      if (al > peakL) peakL = al;
      if (ar > peakR) peakR = ar;
      squaresL += l * l;
      squaresR += r * r;
    }
    // With no new samples (a stalled stream) the last true peaks stand.
    let trueL = this.fresh ? this.newTruePeak[0] : this.lastTruePeak[0];
    let trueR = this.fresh ? this.newTruePeak[1] : this.lastTruePeak[1];
    if (trueL < peakL) trueL = peakL;
    if (trueR < peakR) trueR = peakR;
    this.lastTruePeak[0] = trueL;
    this.lastTruePeak[1] = trueR;
    this.newPeak[0] = this.newPeak[1] = 0;
    this.newTruePeak[0] = this.newTruePeak[1] = 0;
    this.fresh = false;

    const nn = n || 1;
    const rmsBoth = Math.sqrt(((squaresL + squaresR) * 0.5) / nn);
    this.level(out, frames, 0, '', Math.max(peakL, peakR), Math.max(trueL, trueR), rmsBoth);
    this.level(out, frames, 1, 'L', peakL, trueL, Math.sqrt(squaresL / nn));
    this.level(out, frames, 2, 'R', peakR, trueR, Math.sqrt(squaresR / nn));
    const loud = this.loud;
    out.momentary = loud.momentary();
    out.shortTerm = loud.shortTerm();
    out.integrated = loud.integrated();
    out.loudnessRange = loud.range();
    out.momentaryMax = loud.momentaryMax();
    out.shortTermMax = loud.shortTermMax();
    out.truePeakMax = this.truePeakMaxLinear > 0 ? levelDb(this.truePeakMaxLinear) : LOUD_NONE;
    return out;
  }

  // Linear peak, true peak and RMS of one channel slot (0 both, 1 left,
  // 2 right) as levels with their holds and smoothing, into out under the
  // suffix sfx.
  level(out, frames, k, sfx, peak, truePeak, rms) {
    const peakDb = levelDb(peak),
      truePeakDb = levelDb(truePeak),
      rawRmsDb = levelDb(rms);
    const fall = HOLD_FALL * frames,
      keep = frames === 1 ? RMS_KEEP : Math.pow(RMS_KEEP, frames);
    this.peakHold[k] = Math.max(this.peakHold[k] - fall, peakDb);
    this.truePeakHold[k] = Math.max(this.truePeakHold[k] - fall, truePeakDb);
    const smoothed = this.rmsSmoothed[k];
    this.rmsSmoothed[k] = smoothed < -98 ? rawRmsDb : keep * smoothed + (1 - keep) * rawRmsDb;
    out['peakDb' + sfx] = peakDb;
    out['truePeakDb' + sfx] = truePeakDb;
    out['rmsDb' + sfx] = this.rmsSmoothed[k];
    out['peakHold' + sfx] = this.peakHold[k];
    out['truePeakHold' + sfx] = this.truePeakHold[k];
  }
}
