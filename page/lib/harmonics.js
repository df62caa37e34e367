// Harmonic analysis of a mono block: fundamental, harmonics 2 to 9, THD and
// THD+N, as a distortion analyzer reads them.
//
// The block (8192 samples, more for low fundamentals: harmLength) loses its
// weighted mean (DC), is windowed with a 7-term Blackman-Harris window (side
// lobes below -180 dB, main lobe +-7 bins) and transformed. The fundamental is
// the strongest bin from the one nearest 15 Hz up; its frequency is the power
// centroid of its main lobe (exact for a lone sine with this window).
// Harmonic k is the power around the strongest bin within one bin of k*f0,
// over at most the main lobe and never past half-way to its neighbours or
// into the fundamental's lobe. THD is the root of the harmonics' power over
// the fundamental's; THD+N is the root of everything from 15 Hz up except the
// fundamental's main lobe over the fundamental's power, so it is never below
// THD. Both are relative to the fundamental. DC is removed exactly; other
// content below 15 Hz still spreads over the window's main lobe.
import { cleanSample } from './level.js';
import { SpectrumFFT } from './fft.js';

export const HARM_N = 8192; // samples analysed for fundamentals well above the bins
export const HARM_MAX = 131072; // longest analysis
export const HARM_FIRST = 2; // harmonics 2 ..
export const HARM_LAST = 9; //   .. 9
export const HARM_NOSIG_DB = -80; // dBFS fundamental below which there is no signal
export const HARM_LOW_HZ = 15; // lowest frequency analysed
const BINS_PER_F0 = 18; // fundamental at least this many bins up, so H2 clears its lobe

// 7-term Blackman-Harris.
const BH7 = [
  0.27105140069342, 0.43329793923448, 0.21812299954311, 0.06592544638803, 0.01081174209837, 0.00077658482522,
  0.00001388721735,
];
const LOBE = BH7.length + 1; // bins either side of a peak that hold its main lobe

// Analysis length (a power of two, HARM_N .. cap) for a fundamental near f0
// Hz at sr Hz: long enough that H2 lies clear of the fundamental's main lobe.
export function harmLength(f0, sr, cap = HARM_MAX) {
  let n = HARM_N;
  if (f0 > 0) while (n < cap && (sr / n) * BINS_PER_F0 > f0) n *= 2;
  return Math.min(n, Math.max(HARM_N, cap));
}

// f0 text: from 1000 Hz (as rounded) up f0/1000 with two decimals and "k",
// below 100 Hz with one decimal, between them the nearest whole number, so
// 999.99 Hz reads "1.00k", not "1000".
export function fmtF0(f0) {
  if (Math.round(f0) >= 1000) return (f0 / 1000).toFixed(2) + 'k';
  if (Math.round(f0 * 10) < 1000) return f0.toFixed(1);
  return String(Math.round(f0));
}

// Harmonic levels as the screen and the clipboard show them: whole dB re
// the fundamental, floored at the bars' floor (HARM_FLOOR_DB), "—" for a
// harmonic above half the sample rate (no value).
export const HARM_FLOOR_DB = -80;
export function fmtHarmDb(v) {
  if (!Number.isFinite(v)) return '—';
  if (v < HARM_FLOOR_DB) return '<' + HARM_FLOOR_DB;
  const t = v.toFixed(0);
  return t === '-0' ? '0' : t;
}

// Which harmonics have a value (lie below half the sample rate): their
// numbers, lowest first. harm: the analysis's harm array (H2 first).
export function harmonicsInBand(harm) {
  const out = [];
  for (let k = 0; k < harm.length; k++) if (Number.isFinite(harm[k])) out.push(k + HARM_FIRST);
  return out;
}

// What THD counts: '' when every harmonic is in band, "H2–H5" when only some
// are, null when none is.
export function thdSpan(harm) {
  const inBand = harmonicsInBand(harm);
  if (!inBand.length) return null;
  if (inBand.length === harm.length) return '';
  return 'H' + inBand[0] + (inBand.length > 1 ? '–H' + inBand[inBand.length - 1] : '');
}

export class HarmonicAnalyzer {
  constructor(n = HARM_N) {
    this.n = n;
    const half = n >> 1;
    this.win = new Float64Array(n);
    let w2 = 0,
      w1 = 0;
    for (let i = 0; i < n; i++) {
      let w = 0;
      for (let k = 0; k < BH7.length; k++) w += (k & 1 ? -1 : 1) * BH7[k] * Math.cos((2 * Math.PI * k * i) / n);
      this.win[i] = w;
      w1 += w;
      w2 += w * w;
    }
    this.winSum = w1;
    // Power of a positive-frequency lobe for a sine of amplitude 1.
    this.unitPower = (n * w2) / 4;
    // The windowed transform (DC removed first), and the power per bin.
    this.fft = new SpectrumFFT(n, this.win);
    this.buf = new Float64Array(n);
    this.re = new Float64Array(half);
    this.im = new Float64Array(half);
    this.pow = new Float64Array(half);
    // Results of the last analyze().
    this.f0 = 0; // Hz
    this.fBin = 0; // fundamental's peak bin
    this.fundDb = -999; // dBFS (amplitude of a sine; full-scale sine = 0)
    this.noSig = true;
    this.harm = new Float64Array(HARM_LAST - HARM_FIRST + 1); // dB re fundamental, NaN: no value
    this.thd = 0; // %
    this.thdn = 0; // %
  }

  // Analyse the newest n samples x (oldest first) taken at sr Hz.
  analyze(x, sr) {
    const n = this.n,
      half = n >> 1,
      re = this.re,
      im = this.im,
      win = this.win,
      buf = this.buf,
      pow = this.pow;
    let mean = 0;
    for (let i = 0; i < n; i++) {
      const v = cleanSample(x[i]);
      buf[i] = v;
      mean += v * win[i];
    }
    mean /= this.winSum;
    for (let i = 0; i < n; i++) buf[i] -= mean;
    this.fft.transform(buf, re, im);
    for (let k = 0; k < half; k++) pow[k] = re[k] * re[k] + im[k] * im[k];

    const binHz = sr / n;
    const minBin = Math.max(1, Math.round(HARM_LOW_HZ / binHz));
    let fb = minBin;
    for (let i = minBin + 1; i < half; i++) if (pow[i] > pow[fb]) fb = i;
    const fLo = Math.max(0, fb - LOBE),
      fHi = Math.min(half - 1, fb + LOBE);
    let sp = 0,
      spi = 0;
    for (let i = fLo; i <= fHi; i++) {
      sp += pow[i];
      spi += pow[i] * i;
    }
    const f0b = sp > 0 ? spi / sp : fb;
    const fund = sp;
    this.fBin = fb;
    this.f0 = f0b * binHz;
    this.fundDb = 10 * Math.log10(Math.max(fund / this.unitPower, 1e-30));
    this.noSig = this.fundDb < HARM_NOSIG_DB;

    // Each harmonic's bins: its lobe, but never half-way to a neighbour nor
    // into the fundamental's lobe or an earlier harmonic's bins.
    const hw = Math.max(0, Math.min(LOBE, Math.floor(f0b / 2 - 0.5)));
    let hsum = 0,
      used = fHi;
    for (let k = HARM_FIRST; k <= HARM_LAST; k++) {
      const at = Math.round(k * f0b);
      if (at + 1 >= half) {
        this.harm[k - HARM_FIRST] = NaN;
        continue;
      }
      let c = at;
      for (let i = Math.max(used + 1, at - 1); i <= at + 1; i++) if (pow[i] > pow[c] || c <= used) c = i;
      const lo = Math.max(used + 1, c - hw),
        hi = Math.min(half - 1, c + hw);
      let p = 0;
      for (let i = lo; i <= hi; i++) p += pow[i];
      if (hi >= lo) used = hi;
      hsum += p;
      this.harm[k - HARM_FIRST] = 10 * Math.log10(Math.max(p / Math.max(fund, 1e-300), 1e-30));
    }

    let rest = 0;
    for (let i = minBin; i < half; i++) if (i < fLo || i > fHi) rest += pow[i];
    if (this.noSig || !(fund > 0)) {
      this.thd = 0;
      this.thdn = 0;
    } else {
      this.thd = Math.sqrt(hsum / fund) * 100;
      this.thdn = Math.max(this.thd, Math.sqrt(rest / fund) * 100);
    }
    return this;
  }
}
