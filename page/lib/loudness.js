// Loudness meter per ITU-R BS.1770 / EBU Tech 3341.
//
// Each channel is K-weighted on its own (pre-filter shelf, then the RLB
// high-pass, both direct form I) and the channels' mean squares are summed
// (left and right weight 1.0): L = -0.691 + 10*log10(sum) LUFS.
//
// The weighted energy is collected in sub-blocks of 10 ms. Momentary loudness
// is the last 40 sub-blocks (400 ms), short-term the last 300 (3 s); before a
// window has filled, it covers the sub-blocks there are. Integrated loudness
// uses 400 ms gating blocks every 100 ms over the whole measurement, an
// absolute gate at -70 LUFS and a relative gate 10 LU below the energy mean of
// the blocks above the absolute gate. The gated blocks are kept in a histogram
// of 0.01 LU bins that holds each bin's exact energy sum, so an hour costs the
// same memory and time as a second; only blocks within 0.01 LU of the relative
// gate can be counted on the wrong side of it.

export const LOUD_NONE = -99;       // LUFS: "no value"

const SUB_PER_SEC = 100;            // sub-blocks per second (10 ms)
const MOM_SUB = 40;                 // 400 ms
const SHORT_SUB = 300;              // 3 s
const GATE_STEP = 10;               // a gating block every 100 ms
const ABS_GATE = -70;               // LUFS
const REL_GATE = -10;               // LU
const HIST_LO = -70;                // LUFS, lower edge of the histogram
const HIST_STEP = 0.01;             // LU per bin
const HIST_BINS = 10000;            // up to +30 LUFS; louder blocks go into the top bin

// Loudness in LUFS of a summed mean square; never below -90.691.
export function loudnessOf(ms) {
  return -0.691 + 10 * Math.log10(Math.max(ms, 1e-9));
}

export class LoudnessMeter {
  constructor() {
    this.sub = new Float64Array(SHORT_SUB);   // summed mean square of each sub-block, ring
    this.subPos = 0;                          // next write position
    this.subCount = 0;                        // sub-blocks in the ring (up to 300)
    this.subLen = 480;                        // samples per sub-block
    this.acc = 0;                             // energy of the sub-block being filled
    this.accN = 0;
    // K filters: coefficients [b0, b1, b2, a1, a2] for the shelf (s) and the high-pass (h).
    this.s = new Float64Array([1, 0, 0, 0, 0]);
    this.h = new Float64Array([1, 0, 0, 0, 0]);
    this.st = new Float64Array(16);           // per channel: shelf x1 x2 y1 y2, high-pass x1 x2 y1 y2
    this.histE = new Float64Array(HIST_BINS); // energy sum per bin
    this.histN = new Uint32Array(HIST_BINS);  // blocks per bin
    this.gateE = 0;                           // energy sum and count of blocks above the absolute gate
    this.gateN = 0;
    this.gateSub = 0;                         // sub-blocks since the integration started
    this.intVal = LOUD_NONE;
    this.intDirty = false;
  }

  // Sample rate in Hz. The history is kept (it holds mean squares, not sums).
  setRate(fs) {
    this.subLen = Math.max(1, Math.round(fs / SUB_PER_SEC));
  }

  // K-filter coefficients, each {b0, b1, b2, a1, a2} (a0 = 1) for the current
  // rate. The filter state is kept: it holds signal values, so a redesign for
  // another rate goes on without a step in the readings.
  setFilters(shelf, hp) {
    this.s.set([shelf.b0, shelf.b1, shelf.b2, shelf.a1, shelf.a2]);
    this.h.set([hp.b0, hp.b1, hp.b2, hp.a1, hp.a2]);
  }

  reset() {
    this.sub.fill(0);
    this.subPos = 0;
    this.subCount = 0;
    this.acc = 0;
    this.accN = 0;
    this.st.fill(0);
    this.resetIntegrated();
  }

  // Integrated loudness starts a new measurement.
  resetIntegrated() {
    this.histE.fill(0);
    this.histN.fill(0);
    this.gateE = 0;
    this.gateN = 0;
    this.gateSub = 0;
    this.intVal = LOUD_NONE;
    this.intDirty = false;
  }

  // Raw samples L[start..end), R[start..end): K-weighted here, channel by channel.
  process(L, R, start, end) {
    const s = this.s, h = this.h, st = this.st;
    const sb0 = s[0], sb1 = s[1], sb2 = s[2], sa1 = s[3], sa2 = s[4];
    const hb0 = h[0], hb1 = h[1], hb2 = h[2], ha1 = h[3], ha2 = h[4];
    for (let i = start; i < end; i++) {
      let l = L[i], r = R[i];
      if (!(l >= -1e9 && l <= 1e9)) l = 0;   // NaN, null or runaway values count as silence
      if (!(r >= -1e9 && r <= 1e9)) r = 0;
      // left
      let y = sb0 * l + sb1 * st[0] + sb2 * st[1] - sa1 * st[2] - sa2 * st[3];
      st[1] = st[0]; st[0] = l; st[3] = st[2]; st[2] = y;
      let z = hb0 * y + hb1 * st[4] + hb2 * st[5] - ha1 * st[6] - ha2 * st[7];
      st[5] = st[4]; st[4] = y; st[7] = st[6]; st[6] = z;
      const kl = z;
      // right
      y = sb0 * r + sb1 * st[8] + sb2 * st[9] - sa1 * st[10] - sa2 * st[11];
      st[9] = st[8]; st[8] = r; st[11] = st[10]; st[10] = y;
      z = hb0 * y + hb1 * st[12] + hb2 * st[13] - ha1 * st[14] - ha2 * st[15];
      st[13] = st[12]; st[12] = y; st[15] = st[14]; st[14] = z;
      this.acc += kl * kl + z * z;
      if (++this.accN >= this.subLen) this.closeSub();
    }
    // A filter that ran away (it cannot with finite input, but a NaN must not stick).
    if (!Number.isFinite(st[6] + st[14] + this.acc)) { st.fill(0); this.acc = 0; }
  }

  // Samples that are already K-weighted (by filter nodes on the way in).
  processWeighted(kL, kR, start, end) {
    for (let i = start; i < end; i++) {
      let l = kL[i], r = kR[i];
      if (!(l >= -1e9 && l <= 1e9)) l = 0;
      if (!(r >= -1e9 && r <= 1e9)) r = 0;
      this.acc += l * l + r * r;
      if (++this.accN >= this.subLen) this.closeSub();
    }
  }

  closeSub() {
    this.sub[this.subPos] = this.acc / this.accN;
    this.subPos = this.subPos + 1 === SHORT_SUB ? 0 : this.subPos + 1;
    if (this.subCount < SHORT_SUB) this.subCount++;
    this.acc = 0;
    this.accN = 0;
    if (++this.gateSub >= MOM_SUB && (this.gateSub - MOM_SUB) % GATE_STEP === 0) this.gateBlock();
  }

  // Mean of the newest n sub-blocks (n <= subCount).
  meanSub(n) {
    let sum = 0, p = this.subPos;
    for (let i = 0; i < n; i++) {
      p = p === 0 ? SHORT_SUB - 1 : p - 1;
      sum += this.sub[p];
    }
    return sum / n;
  }

  gateBlock() {
    const e = this.meanSub(MOM_SUB);
    const l = loudnessOf(e);
    if (!(l > ABS_GATE)) return;
    let b = Math.floor((l - HIST_LO) / HIST_STEP);
    if (b >= HIST_BINS) b = HIST_BINS - 1;
    if (b < 0) b = 0;
    this.histE[b] += e;
    this.histN[b]++;
    this.gateE += e;
    this.gateN++;
    this.intDirty = true;
  }

  // LUFS over the last 400 ms; LOUD_NONE before the first 10 ms.
  momentary() {
    return this.subCount ? loudnessOf(this.meanSub(Math.min(MOM_SUB, this.subCount))) : LOUD_NONE;
  }

  // LUFS over the last 3 s; LOUD_NONE before the first 10 ms.
  shortTerm() {
    return this.subCount ? loudnessOf(this.meanSub(this.subCount)) : LOUD_NONE;
  }

  // Gated LUFS since the integration started; LOUD_NONE while no block passed the gates.
  integrated() {
    if (!this.intDirty) return this.intVal;
    this.intDirty = false;
    if (this.gateN === 0) return (this.intVal = LOUD_NONE);
    const rel = loudnessOf(this.gateE / this.gateN) + REL_GATE;
    // Bins whose centre lies above the relative gate.
    let b0 = Math.ceil((rel - HIST_LO) / HIST_STEP - 0.5);
    if (b0 < 0) b0 = 0;
    let e = 0, n = 0;
    for (let b = b0; b < HIST_BINS; b++) {
      if (this.histN[b]) { e += this.histE[b]; n += this.histN[b]; }
    }
    return (this.intVal = n ? loudnessOf(e / n) : LOUD_NONE);
  }
}
