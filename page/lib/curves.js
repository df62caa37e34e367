// Curves of a sweep measurement on a log-frequency grid, from the power
// spectra of deconvolve.js: the response of a channel (absolute in dBFS, as
// gain re the sweep's level, and relative to 1 kHz), harmonics H2..H5 and
// THD re the fundamental (dB and %), and each harmonic's noise floor, with a
// mark where a harmonic stands less than READABLE_DB above it (its value is
// then only an upper bound). The floor is the noise's level, raised to what
// the noise stays under in the bins that one reading averages.
//
// Each grid point averages the power over a band `smoothing` octaves wide
// around its frequency (1/24 by default; a band narrower than a bin reads
// the power interpolated between bins). The noise floor is averaged over a
// third of an octave, so that it is steady where bins are few.

import { FADE_OUT_RATIO } from './sweep.js';

export const CURVE_SMOOTHING = 1 / 24; // octaves
export const CURVE_POINTS_PER_OCTAVE = 48;
export const NOISE_SMOOTHING = 1 / 3; // octaves
export const READABLE_DB = 10; // harmonic over its noise floor to count as read
export const REF_HZ = 1000;

const DB = 10 / Math.LN10;
const HARM_TOP_SHARE = 0.97; // harmonics read up to this share of the fade-out's start

// Frequencies from low to high Hz, `perOctave` to the octave (both ends in).
export function logGrid(low, high, perOctave = CURVE_POINTS_PER_OCTAVE) {
  const n = Math.max(2, Math.floor(Math.log2(high / low) * perOctave + 1e-9) + 1);
  const g = new Float64Array(n);
  for (let i = 0; i < n; i++) g[i] = low * Math.pow(2, i / perOctave);
  return g;
}

// Mean power of spectrum p (bin width binHz) over [f / r, f * r] with r =
// 2^(width/2); NaN where any bin used carries no reading or f is past the
// last bin.
export function bandPower(p, binHz, f, width) {
  const r = Math.pow(2, width / 2);
  const last = p.length - 1;
  const a = f / r / binHz,
    b = (f * r) / binHz,
    c = f / binHz;
  if (!(c >= 0) || c > last) return NaN;
  const lo = Math.ceil(a),
    hi = Math.min(last, Math.floor(b));
  if (hi - lo + 1 >= 2) {
    let s = 0;
    for (let k = lo; k <= hi; k++) s += p[k];
    return s / (hi - lo + 1);
  }
  const k = Math.min(last - 1, Math.floor(c)),
    t = c - k;
  return p[k] * (1 - t) + p[k + 1] * t;
}

// The mean of n bins of noise stays under 1 + 2/sqrt(n) times its
// expectation about 95 % of the time (n exponential powers); the floor is
// raised by that much for the bins a harmonic's reading averages.
const spread = (bins) => 1 + 2 / Math.sqrt(Math.max(1, bins));

const dbOf = (p) => (p > 0 ? DB * Math.log(p) : -Infinity);

// The curves of one channel on `grid` (Hz).
export class ChannelCurves {
  constructor(grid, harmonics) {
    const n = grid.length;
    this.grid = grid;
    this.dbfs = new Float64Array(n); // level of the fundamental, dBFS (sine amplitude)
    this.gain = new Float64Array(n); // dB re the sweep's level
    this.rel = new Float64Array(n); // dB re the level at 1 kHz
    this.harmDb = []; // per harmonic k = 2..: dB re the fundamental
    this.floorDb = []; //   its noise floor, dB re the fundamental
    this.readable = []; //   1 where it stands READABLE_DB over the floor
    for (let k = 2; k <= harmonics; k++) {
      this.harmDb.push(new Float64Array(n));
      this.floorDb.push(new Float64Array(n));
      this.readable.push(new Uint8Array(n));
    }
    this.thdPct = new Float64Array(n);
    this.thdDb = new Float64Array(n);
    this.thdFloorDb = new Float64Array(n);
    this.thdReadable = new Uint8Array(n);
    this.refDbfs = NaN; // dBFS at 1 kHz
  }

  // No reading anywhere (a channel that returned nothing).
  clear() {
    for (const a of [
      this.dbfs,
      this.gain,
      this.rel,
      this.thdPct,
      this.thdDb,
      this.thdFloorDb,
      ...this.harmDb,
      ...this.floorDb,
    ])
      a.fill(NaN);
    for (const a of [this.thdReadable, ...this.readable]) a.fill(0);
    this.refDbfs = NaN;
    return this;
  }

  // dec: a SweepDeconvolver after process(); level: the sweep's amplitude.
  fill(dec, level, smoothing = CURVE_SMOOTHING) {
    const { grid } = this;
    const nyq = dec.d.rate / 2,
      top = dec.d.f2;
    this.refDbfs = dbOf(bandPower(dec.lin, dec.binHz1, REF_HZ, smoothing));
    const gLevel = 20 * Math.log10(level);
    const bw = Math.pow(2, smoothing / 2);
    for (let i = 0; i < grid.length; i++) {
      const f = grid[i];
      const p1 = bandPower(dec.lin, dec.binHz1, f, smoothing);
      const d1 = dbOf(p1);
      this.dbfs[i] = d1;
      this.gain[i] = d1 - gLevel;
      this.rel[i] = d1 - this.refDbfs;
      let hs = 0,
        ns = 0,
        any = false,
        inBand = false;
      for (let j = 0; j < this.harmDb.length; j++) {
        const F = (j + 2) * f;
        if (F >= nyq || F > (HARM_TOP_SHARE * top) / FADE_OUT_RATIO) {
          this.harmDb[j][i] = NaN;
          this.floorDb[j][i] = NaN;
          this.readable[j][i] = 0;
          continue;
        }
        inBand = true;
        const ph = bandPower(dec.harm[j], dec.binHzH, F, smoothing);
        const pn = dec.harmonicFloor(j, F, NOISE_SMOOTHING, p1) * spread((F * (bw - 1 / bw)) / dec.binHzH);
        this.harmDb[j][i] = dbOf(ph / p1);
        this.floorDb[j][i] = dbOf(pn / p1);
        const ok = ph > pn * Math.pow(10, READABLE_DB / 10);
        this.readable[j][i] = ok ? 1 : 0;
        if (Number.isFinite(ph)) hs += ph;
        if (Number.isFinite(pn)) ns += pn;
        any = any || ok;
      }
      const thd = inBand ? Math.sqrt(hs / p1) : NaN;
      this.thdPct[i] = thd * 100;
      this.thdDb[i] = inBand ? dbOf(hs / p1) : NaN;
      this.thdFloorDb[i] = inBand ? dbOf(ns / p1) : NaN;
      this.thdReadable[i] = any ? 1 : 0;
    }
    return this;
  }
}

// dB re the fundamental → %.
export function dbToPct(db) {
  return 100 * Math.pow(10, db / 20);
}
