// Loudness meter per ITU-R BS.1770 / EBU Tech 3341 and loudness range per
// EBU Tech 3342.
//
// Each channel is K-weighted on its own (pre-filter shelf, then the RLB
// high-pass, both direct form I) and the channels' squares are summed (left
// and right weight 1.0): L = -0.691 + 10*log10(mean) LUFS. A mono signal
// carried on both sides (setChannels(1)) is one channel: only the left side
// counts, so it reads as itself, not 3 dB louder.
//
// Windows are sample-exact: the weighted energy of every sample goes into a
// ring three seconds long, and running sums over the newest 400 ms (momentary)
// and 3 s (short-term) move on with every sample. So the readings are those of
// the window ending at the newest sample, and the maxima of M and S are taken
// over every window position. Before a window has filled, the reading covers
// the samples there are; the maxima count the missing part as silence. Every
// hop (a whole divisor of 100 ms, at most 10 ms) the running sums are summed
// afresh from the hops' energies, so rounding never builds up.
//
// A measurement (since the last reset) is cut into 100 ms steps. At each step,
// once 400 ms of it have passed, the momentary window is one gating block of
// the integrated loudness (absolute gate -70 LUFS, relative gate 10 LU below
// the energy mean of the blocks above it); once 3 s have passed, the
// short-term window is one value of the loudness range (absolute gate -70
// LUFS, relative gate 20 LU below the energy mean of the values above it,
// range from the 10th to the 95th percentile). Blocks and values are kept in
// histograms of 0.01 LU bins with each bin's exact energy sum, so an hour costs
// the same memory and time as a second; only values within 0.01 LU of a
// relative gate can land on the wrong side of it.
//
// While held, the windows move on but nothing enters the measurement: no
// gating block, no range value, no maximum.
import { cleanSample } from './level.js';

export const LOUD_NONE = -99; // LUFS / LU: "no value"

const ABS_GATE = -70; // LUFS
const REL_GATE = -10; // LU, integrated loudness
const LRA_REL_GATE = -20; // LU, loudness range
const LRA_LOW = 0.1; // percentiles of the range
const LRA_HIGH = 0.95;
const HIST_LO = -70; // LUFS, lower edge of the histograms
const HIST_STEP = 0.01; // LU per bin
const HIST_BINS = 10000; // up to +30 LUFS; louder values go into the top bin
const CHUNK = 1024; // samples K-weighted per pass

// Loudness in LUFS of a mean square; never below -140.691, the floor of the
// levels (an amplitude of 1e-7), so that digital silence reads below "no
// value" (-99) as the peak does, and a quiet signal above it reads true.
export function loudnessOf(ms) {
  return -0.691 + 10 * Math.log10(Math.max(ms, 1e-14));
}

// Window lengths in samples for rate fs: step (100 ms), hop (a divisor of the
// step, at most 10 ms), momentary (4 steps) and short-term (30 steps). A rate
// whose 100 ms has no divisor of a useful size gets a hop of about 10 ms and
// a step of ten hops.
export function windowPlan(fs) {
  let step = Math.max(10, Math.round(fs / 10));
  const limit = Math.max(1, Math.floor(fs / 100));
  let hop = 1;
  for (let d = Math.min(limit, step); d >= 1; d--)
    if (step % d === 0) {
      hop = d;
      break;
    }
  if (hop * 20 < step) {
    hop = limit;
    step = 10 * hop;
  }
  return { step, hop, mom: 4 * step, short: 30 * step };
}

// Values (LUFS) with their energies in 0.01 LU bins above the absolute gate.
class GatedHistogram {
  constructor() {
    this.e = new Float64Array(HIST_BINS);
    this.n = new Uint32Array(HIST_BINS);
    this.clear();
  }

  clear() {
    this.e.fill(0);
    this.n.fill(0);
    this.sumE = 0;
    this.count = 0;
  }

  // A mean square; kept when its loudness is above the absolute gate.
  add(ms) {
    const l = loudnessOf(ms);
    if (!(l > ABS_GATE)) return false;
    let b = Math.floor((l - HIST_LO) / HIST_STEP);
    if (b >= HIST_BINS) b = HIST_BINS - 1;
    if (b < 0) b = 0;
    this.e[b] += ms;
    this.n[b]++;
    this.sumE += ms;
    this.count++;
    return true;
  }

  // First bin whose centre lies at or above the gate `rel` LU below the energy mean.
  gateBin(rel) {
    const gate = loudnessOf(this.sumE / this.count) + rel;
    const b = Math.ceil((gate - HIST_LO) / HIST_STEP - 0.5);
    return b < 0 ? 0 : b;
  }

  static centre(b) {
    return HIST_LO + (b + 0.5) * HIST_STEP;
  }
}

export class LoudnessMeter {
  constructor() {
    // K filters: coefficients [b0, b1, b2, a1, a2] for the shelf (s) and the high-pass (h).
    this.s = new Float64Array([1, 0, 0, 0, 0]);
    this.h = new Float64Array([1, 0, 0, 0, 0]);
    this.st = new Float64Array(16); // per channel: shelf x1 x2 y1 y2, high-pass x1 x2 y1 y2
    this.scratch = new Float64Array(CHUNK); // weighted energies of one pass
    this.blocks = new GatedHistogram(); // gating blocks of the integrated loudness
    this.shorts = new GatedHistogram(); // short-term values of the loudness range
    this.held = false;
    this.rightWeight = 1; // 0: one channel carried on both sides
    this.plan = null;
    this.setRate(48000);
  }

  // How many channels the two sides carry: 2, or 1 when both hold the same
  // channel (it is counted once).
  setChannels(n) {
    this.rightWeight = n === 1 ? 0 : 1;
  }

  // Sample rate in Hz. The windows get the new lengths and keep the newest
  // samples they hold (the stream is the same; only its rate is known
  // better), so the readings go on without a gap; the measurement is kept.
  setRate(fs) {
    const p = windowPlan(fs);
    if (this.plan && p.step === this.plan.step && p.hop === this.plan.hop) return;
    const old = this.ring,
      oldPos = this.pos,
      oldFilled = this.filled || 0;
    this.plan = p;
    this.ring = new Float64Array(p.short); // energy per sample
    this.hops = new Float64Array(p.short / p.hop); // energy per hop
    this.clearWindows();
    if (old) {
      const keep = Math.min(oldFilled, old.length, p.short);
      const e = new Float64Array(keep);
      for (
        let i = 0, q = (oldPos - keep + old.length) % old.length;
        i < keep;
        i++, q = q + 1 === old.length ? 0 : q + 1
      )
        e[i] = old[q];
      this.feed(e, keep, true);
    }
    if (this.measSteps === undefined) this.resetIntegrated();
    // The step in progress keeps its samples, within the new step's length.
    else if (this.stepN >= p.step) this.stepN = p.step - 1;
  }

  // K-filter coefficients, each {b0, b1, b2, a1, a2} (a0 = 1) for the current
  // rate. The filter state is kept: it holds signal values, so a redesign for
  // another rate goes on without a step in the readings.
  setFilters(shelf, hp) {
    this.s.set([shelf.b0, shelf.b1, shelf.b2, shelf.a1, shelf.a2]);
    this.h.set([hp.b0, hp.b1, hp.b2, hp.a1, hp.a2]);
  }

  clearWindows() {
    const p = this.plan;
    this.ring.fill(0);
    this.hops.fill(0);
    this.pos = 0; // next ring slot (also the sample 3 s back)
    this.posM = p.short - p.mom; // slot of the sample 400 ms back
    this.filled = 0; // samples in the ring (up to its length)
    this.sumM = 0; // running energy sums of the two windows
    this.sumS = 0;
    this.hopE = 0; // energy of the hop being filled
    this.hopN = 0;
    this.hopPos = 0;
  }

  // A new signal: windows, filter state and the measurement start afresh.
  reset() {
    this.clearWindows();
    this.st.fill(0);
    this.resetIntegrated();
  }

  // A new measurement: integrated loudness, loudness range and the maxima.
  resetIntegrated() {
    this.blocks.clear();
    this.shorts.clear();
    this.measSteps = 0; // whole 100 ms steps since the measurement started
    this.stepN = 0; // samples into the current step
    this.maxM = -1; // largest window energies; -1: none yet
    this.maxS = -1;
    this.intVal = LOUD_NONE;
    this.intDirty = false;
    this.lraVal = LOUD_NONE;
    this.lraDirty = false;
  }

  // Hold: while on, the measurement takes nothing in.
  setHeld(on) {
    this.held = !!on;
  }

  // Samples to the end of the current 100 ms step (1 .. step).
  untilStep() {
    return this.plan.step - this.stepN;
  }

  // Raw samples L[start..end), R[start..end): K-weighted here, channel by channel.
  process(L, R, start, end) {
    const s = this.s,
      h = this.h,
      st = this.st,
      e = this.scratch;
    const sb0 = s[0],
      sb1 = s[1],
      sb2 = s[2],
      sa1 = s[3],
      sa2 = s[4];
    const hb0 = h[0],
      hb1 = h[1],
      hb2 = h[2],
      ha1 = h[3],
      ha2 = h[4];
    const w = this.rightWeight;
    for (let c0 = start; c0 < end; c0 += CHUNK) {
      const c1 = Math.min(end, c0 + CHUNK);
      for (let i = c0, k = 0; i < c1; i++, k++) {
        const l = cleanSample(L[i]),
          r = cleanSample(R[i]);
        // left
        let y = sb0 * l + sb1 * st[0] + sb2 * st[1] - sa1 * st[2] - sa2 * st[3];
        st[1] = st[0];
        st[0] = l;
        st[3] = st[2];
        st[2] = y;
        let z = hb0 * y + hb1 * st[4] + hb2 * st[5] - ha1 * st[6] - ha2 * st[7];
        st[5] = st[4];
        st[4] = y;
        st[7] = st[6];
        st[6] = z;
        const kl = z;
        // right
        y = sb0 * r + sb1 * st[8] + sb2 * st[9] - sa1 * st[10] - sa2 * st[11];
        st[9] = st[8];
        st[8] = r;
        st[11] = st[10];
        st[10] = y;
        z = hb0 * y + hb1 * st[12] + hb2 * st[13] - ha1 * st[14] - ha2 * st[15];
        st[13] = st[12];
        st[12] = y;
        st[15] = st[14];
        st[14] = z;
        e[k] = kl * kl + w * z * z;
      }
      // A filter that ran away (it cannot with finite input, but a NaN must not stick).
      if (!Number.isFinite(st[6] + st[14])) {
        st.fill(0);
        for (let k = 0; k < c1 - c0; k++) if (!Number.isFinite(e[k])) e[k] = 0;
      }
      this.feed(e, c1 - c0);
    }
  }

  // Samples that are already K-weighted (by filter nodes on the way in).
  processWeighted(kL, kR, start, end) {
    const e = this.scratch;
    for (let c0 = start; c0 < end; c0 += CHUNK) {
      const c1 = Math.min(end, c0 + CHUNK);
      for (let i = c0, k = 0; i < c1; i++, k++) {
        const l = cleanSample(kL[i]),
          r = cleanSample(kR[i]);
        e[k] = l * l + this.rightWeight * r * r;
      }
      this.feed(e, c1 - c0);
    }
  }

  // Weighted energies e[0..n), one per sample, into the windows and the
  // measurement; `replay`: into the windows only (history after a new rate).
  feed(e, n, replay = false) {
    const ring = this.ring,
      len = ring.length,
      p = this.plan,
      hop = p.hop,
      step = p.step;
    let pos = this.pos,
      posM = this.posM,
      sumM = this.sumM,
      sumS = this.sumS;
    let maxM = this.maxM,
      maxS = this.maxS,
      hopE = this.hopE,
      hopN = this.hopN;
    const track = !this.held && !replay;
    for (let i = 0; i < n; i++) {
      const v = e[i];
      sumS += v - ring[pos];
      sumM += v - ring[posM];
      ring[pos] = v;
      if (++pos === len) pos = 0;
      if (++posM === len) posM = 0;
      if (track) {
        if (sumM > maxM) maxM = sumM;
        if (sumS > maxS) maxS = sumS;
      }
      hopE += v;
      if (++hopN === hop) {
        // Sum the windows afresh from whole hops, so rounding never builds up.
        const hops = this.hops,
          hl = hops.length,
          hm = p.mom / hop;
        hops[this.hopPos] = hopE;
        if (++this.hopPos === hl) this.hopPos = 0;
        let a = 0,
          b = 0,
          q = this.hopPos;
        for (let j = 0; j < hl; j++) {
          q = q === 0 ? hl - 1 : q - 1;
          if (j < hm) a += hops[q];
          else b += hops[q];
        }
        sumM = a;
        sumS = a + b;
        hopE = 0;
        hopN = 0;
      }
      if (!replay && ++this.stepN === step) {
        this.sumM = sumM;
        this.sumS = sumS;
        this.stepN = 0;
        this.pendingN = i + 1;
        this.closeStep();
        this.pendingN = 0;
      }
    }
    this.pos = pos;
    this.posM = posM;
    this.sumM = sumM;
    this.sumS = sumS;
    this.hopE = hopE;
    this.hopN = hopN;
    if (track) {
      this.maxM = maxM;
      this.maxS = maxS;
    }
    this.filled = Math.min(len, this.filled + n);
  }

  // End of a 100 ms step of the measurement.
  closeStep() {
    this.measSteps++;
    if (this.held) return;
    const p = this.plan;
    // A window that is not yet full of signal (after a new rate) gives no value.
    const have = this.filled + this.stepGap();
    if (this.measSteps >= 4 && have >= p.mom && this.blocks.add(Math.max(0, this.sumM) / p.mom)) this.intDirty = true;
    if (this.measSteps >= 30 && have >= p.short && this.shorts.add(Math.max(0, this.sumS) / p.short))
      this.lraDirty = true;
  }

  // Samples of the current pass that feed() has not yet counted in `filled`.
  stepGap() {
    return this.pendingN || 0;
  }

  // Mean square of the newest `len` samples, over those there are.
  windowMean(sum, len) {
    const n = Math.min(len, this.filled);
    return n ? Math.max(0, sum) / n : -1;
  }

  // LUFS over the last 400 ms; LOUD_NONE before the first sample.
  momentary() {
    const m = this.windowMean(this.sumM, this.plan.mom);
    return m < 0 ? LOUD_NONE : loudnessOf(m);
  }

  // LUFS over the last 3 s; LOUD_NONE before the first sample.
  shortTerm() {
    const m = this.windowMean(this.sumS, this.plan.short);
    return m < 0 ? LOUD_NONE : loudnessOf(m);
  }

  // Largest momentary / short-term loudness of the measurement; LOUD_NONE for none.
  momentaryMax() {
    return this.maxM < 0 ? LOUD_NONE : loudnessOf(this.maxM / this.plan.mom);
  }
  shortTermMax() {
    return this.maxS < 0 ? LOUD_NONE : loudnessOf(this.maxS / this.plan.short);
  }

  // Seconds of the measurement (whole 100 ms steps).
  measuredSeconds() {
    return this.measSteps / 10;
  }

  // Gated LUFS since the measurement started; LOUD_NONE while no block passed the gates.
  integrated() {
    if (!this.intDirty) return this.intVal;
    this.intDirty = false;
    const hg = this.blocks;
    if (hg.count === 0) return (this.intVal = LOUD_NONE);
    let e = 0,
      n = 0;
    for (let b = hg.gateBin(REL_GATE); b < HIST_BINS; b++) {
      if (hg.n[b]) {
        e += hg.e[b];
        n += hg.n[b];
      }
    }
    return (this.intVal = n ? loudnessOf(e / n) : LOUD_NONE);
  }

  // Loudness range in LU; LOUD_NONE while no short-term value passed the gates.
  range() {
    if (!this.lraDirty) return this.lraVal;
    this.lraDirty = false;
    const hg = this.shorts;
    if (hg.count === 0) return (this.lraVal = LOUD_NONE);
    const b0 = hg.gateBin(LRA_REL_GATE);
    let n = 0;
    for (let b = b0; b < HIST_BINS; b++) n += hg.n[b];
    if (!n) return (this.lraVal = LOUD_NONE);
    // Nearest-rank percentiles of the values above the gate, lowest first.
    const rankLo = Math.round((n - 1) * LRA_LOW),
      rankHi = Math.round((n - 1) * LRA_HIGH);
    let lo = -1,
      hi = -1,
      seen = 0;
    for (let b = b0; b < HIST_BINS && hi < 0; b++) {
      if (!hg.n[b]) continue;
      seen += hg.n[b];
      if (lo < 0 && seen > rankLo) lo = b;
      if (seen > rankHi) hi = b;
    }
    return (this.lraVal = GatedHistogram.centre(hi) - GatedHistogram.centre(lo));
  }
}
