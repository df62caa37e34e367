// Deconvolution of a whole sweep recording into the linear impulse response
// and one impulse response per harmonic, each windowed and transformed to a
// power spectrum.
//
// The recording (lead samples before the sweep was started, the sweep, then
// a tail for the loop's delay: at least `tail` seconds, and up to `maxTail`
// where the recorder waited for a slow loop's return to end) is
// zero-padded to a power of two N that holds the longest,
// transformed, multiplied by the sweep's analytic inverse and transformed
// back: h, circular over N samples. The linear response peaks at the loop's
// delay; harmonic k's response lies L ln k seconds earlier, wrapped to the
// end of h. Between the responses, each window takes 60 % of the gap after
// its peak and 40 % of the gap before it, with half-Hann edges; the linear
// window runs on for as long as the free space allows (up to ~1.4 s, finer
// than 1/24 octave at 20 Hz). With the sweep starting two octaves below
// 20 Hz, the ringing of the band's lower edge stays inside the windows.
//
// The noise floor: h at index i and frequency F comes from the recording at
// i + t(F), t(F) the time the sweep passes F. A window starting at lead +
// the tail recorded (the reach: the longest delay this recording can tell),
// with NOISE_SECONDS more recorded after the tail, sees only recorded noise
// at every frequency, and lies after the linear peak whatever the delay
// within the reach. Its power, scaled by each harmonic window's energy, is
// that window's noise floor.
//
// Between the linear response's decay (POST_SECONDS after its peak) and the
// noise window, and from the sweep's length before the peak up to where
// harmonic PRE_HARMONIC would lie, h holds only noise too, unless the
// return was not the sweep through a device that stays the same: a gap in
// the output or the return, a lost or repeated block or a click deconvolves
// into a chirp, h at frequency F lying t(F) before the moment it happened,
// which crosses the span after the peak at the frequencies below the
// sweep's at that moment and the span before at those far above it.
// Windows like the noise window, half overlapping, tile both spans (before
// the peak, at each frequency only where they read what was recorded, not
// the recording's far end wrapped round); glitch() compares each 1/3
// octave's power in the loudest window with its median over the windows,
// which noise alone keeps within a few dB of each other, and with the
// response, which the method's own small residue stays far under.
//
// The linear peak is looked for from the sweep's start up to the reach and
// on into the first half of the noise window: a peak there is a return that
// came later than the recording can tell (late), not a delay to read off
// the skirt of that peak or off an earlier harmonic's.
//
// The same windows over the deconvolution of the digital sweep and of its
// exact harmonics sin(k φ(t)) give reference spectra (computed once, while
// the sweep plays): dividing by them takes the fades, the band edges and the
// windows' own shape out of the result, so a digital loop-back reads flat.
//
// Memory: N doubles of work (16 MB at 2^21, a 10 s sweep at 96 kHz with its
// tail), the inverse per bin (N floats, 8 MB), the long transform's tables
// (12 MB), and the windows' transforms and spectra (a few MB): 45 MB at 2^21.
// process() allocates nothing.
import { RealFFT } from './bigfft.js';
import { bandPower } from './curves.js';
import {
  fillSweep,
  inverseAt,
  harmonicOffset,
  sweepFrequency,
  sweepIndexAt,
  SWEEP_HARMONICS,
  SWEEP_TAIL_SECONDS,
  SWEEP_TAIL_MAX_SECONDS,
  FADE_OUT_RATIO,
} from './sweep.js';

const LIN_MAX_SECONDS = 1.4; // linear window at most this long
// A minimum-phase high-pass on the deconvolution puts the ringing of the
// band's lower edge after the linear peak instead of around it (the
// references take its response out again).
const LOW_CUT_HZ = 10;
const LOW_CUT_ORDER = 4;
export const NOISE_SECONDS = 0.25; // recorded after the tail for the noise floor
const POST_SECONDS = 0.2; // after the linear peak: the response has decayed
const PRE_HARMONIC = 20; // before its place: no harmonic a device makes is loud enough to count
export const GLITCH_OVER_NOISE_DB = 20; // the loudest window over the windows' median ...
export const GLITCH_UNDER_RESPONSE_DB = 60; // ... and within this of the response: a glitch
const GLITCH_LOW_HZ = 50;
const MIN_TILES = 5; // windows a 1/3 octave's median is taken over, at the least
const PRE_SHARE = 0.4; // share of the gap before a peak that its window takes
const MIN_WINDOW = 256;

function pow2Floor(v) {
  let p = 1;
  while (p * 2 <= v) p *= 2;
  return p;
}
function pow2Ceil(v) {
  let p = 1;
  while (p < v) p *= 2;
  return p;
}

// One window of h: `pre` samples before the peak, `post` after, half-Hann
// edges over the whole pre part and the last half of the post part, zero
// padded to `size`.
class IrWindow {
  constructor(pre, post, size) {
    this.pre = pre;
    this.post = post;
    this.size = size;
    this.w = new Float64Array(pre + post);
    for (let i = 0; i < pre; i++) this.w[i] = 0.5 - 0.5 * Math.cos((Math.PI * (i + 0.5)) / pre);
    const fall = Math.max(1, post >> 1);
    for (let i = 0; i < post; i++) {
      const e = post - 1 - i;
      this.w[pre + i] = e < fall ? 0.5 - 0.5 * Math.cos((Math.PI * (e + 0.5)) / fall) : 1;
    }
    let e = 0;
    for (let i = 0; i < this.w.length; i++) e += this.w[i] * this.w[i];
    this.energy = e;
  }
}

export class SweepDeconvolver {
  // design: designSweep(); lead: recorded samples before the sweep's first
  // sample was sent; tail, maxTail: seconds recorded after its end at the
  // least and at the most (the longest delay searched); harmonics: the
  // highest harmonic read.
  constructor(
    design,
    { lead = 0, tail = SWEEP_TAIL_SECONDS, maxTail = SWEEP_TAIL_MAX_SECONDS, harmonics = SWEEP_HARMONICS } = {}
  ) {
    this.d = design;
    const fs = design.rate;
    this.lead = lead;
    this.Wn = pow2Floor(NOISE_SECONDS * fs);
    this.maxDelay = Math.round(Math.max(tail, maxTail) * fs);
    this.frames = lead + design.n + this.maxDelay + this.Wn; // recorded at the most
    this.minFrames = lead + design.n + Math.round(tail * fs) + this.Wn; // ... and at the least
    this.reach = this.maxDelay; // the longest delay the last recording processed could tell
    this.K = harmonics;
    const N = pow2Ceil(this.frames);
    this.N = N;
    this.fft = new RealFFT(N);
    this.h = new Float64Array(N);
    this.inv = this.buildInverse();

    // Offsets (samples) of harmonics 1..K+1 before the linear response.
    const D = [0, 0];
    for (let k = 2; k <= this.K + 1; k++) D.push(harmonicOffset(design, k) * fs);
    this.D = D;
    const pre1 = Math.max(8, Math.floor(PRE_SHARE * D[2]));
    // harmonic windows: pre = share of the gap to k+1, post = rest of the gap to k-1
    this.harmWin = [];
    let hMax = 0;
    for (let k = 2; k <= this.K; k++) {
      const pre = Math.max(8, Math.floor(PRE_SHARE * (D[k + 1] - D[k])));
      const post = Math.max(8, Math.floor((1 - PRE_SHARE) * (D[k] - D[k - 1])));
      this.harmWin.push({ k, pre, post });
      hMax = Math.max(hMax, pre + post);
    }
    this.Wh = Math.max(MIN_WINDOW, pow2Ceil(hMax));
    this.harmWin = this.harmWin.map((o) => Object.assign(new IrWindow(o.pre, o.post, this.Wh), { k: o.k }));
    this.noiseWin = new IrWindow(this.Wn >> 2, this.Wn - (this.Wn >> 2), this.Wn);
    // linear window: what is left after the harmonics' region, the noise window and margins
    const free = N - Math.ceil(D[this.K + 1]) - 2 * pre1 - 2 * this.Wh;
    if (free < MIN_WINDOW) throw new Error('sweep too short for its harmonics');
    const W1 = Math.max(MIN_WINDOW, Math.min(pow2Floor(free), pow2Floor(LIN_MAX_SECONDS * fs * 1.5)));
    this.W1 = W1;
    this.linWin = new IrWindow(pre1, W1 - pre1, W1);
    this.fft1 = new RealFFT(W1);
    this.fftH = this.Wh === W1 ? this.fft1 : new RealFFT(this.Wh);
    this.fftN = new RealFFT(this.Wn);
    this.buf1 = new Float64Array(W1);
    this.bufH = this.Wh === W1 ? this.buf1 : new Float64Array(this.Wh);
    this.bufN = new Float64Array(this.Wn);
    this.binHz1 = fs / W1;
    this.binHzH = fs / this.Wh;
    this.binHzN = fs / this.Wn;

    // Results of process(): power spectra (|H|^2, bins 0..W/2), corrected by the reference.
    this.lin = new Float64Array(W1 / 2 + 1);
    this.harm = this.harmWin.map(() => new Float64Array(this.Wh / 2 + 1));
    this.noise = new Float64Array(this.Wn / 2 + 1); // through the noise window
    // glitch(): the 1/3 octaves, and their power in each window of the spans
    this.tile = new Float64Array(this.Wn / 2 + 1);
    this.bands = [];
    for (let F = GLITCH_LOW_HZ; F <= design.high; F *= Math.pow(2, 1 / 3)) this.bands.push(F);
    this.bandAt = this.bands.map((F) => Math.max(0, sweepIndexAt(design, F)));
    this.maxTiles = 2 * Math.ceil(N / (this.Wn >> 1)) + 4;
    this.tileBands = new Float64Array(this.maxTiles * this.bands.length);
    this.tileFrom = new Float64Array(this.maxTiles); // where each window starts (may be below 0: wrapped)
    this.tiles = 0;
    this.scratch = new Float64Array(this.maxTiles);
    this.peak = 0; // index of the linear peak in the recording
    this.peakValue = 0; // its value (signed)
    this.delay = 0; // samples from the sweep's start to the peak, sub-sample refined
    this.delaySamples = 0; // the same, whole samples
    this.late = false; // the peak lies past the reach: the return came later than the recording tells

    // References: the deconvolved sweep and its harmonics, windowed alike.
    this.refLin = new Float64Array(W1 / 2 + 1);
    this.refHarm = this.harmWin.map(() => new Float64Array(this.Wh / 2 + 1));
    // what a perfect loop-back reads in each harmonic window: power re the fundamental
    this.leak = this.harmWin.map(() => new Float64Array(this.Wh / 2 + 1));
    this.buildReference();
  }

  // The inverse with the low cut, per bin, packed like the spectrum
  // (single precision: its rounding lies 140 dB down).
  buildInverse() {
    const { N, d } = this;
    const inv = new Float32Array(N);
    const o = [0, 0];
    const binHz = d.rate / N;
    inverseAt(d, d.rate / 2, o);
    inv[1] = o[0];
    for (let k = 1; k < N / 2; k++) {
      inverseAt(d, k * binHz, o);
      lowCut((k * binHz) / LOW_CUT_HZ, LOW_CUT_ORDER, o);
      inv[2 * k] = o[0];
      inv[2 * k + 1] = o[1];
    }
    return inv;
  }

  // Deconvolves the samples now in h (in place).
  deconvolveInPlace() {
    const { N, h, inv } = this;
    this.fft.forward(h);
    h[0] = 0;
    h[1] *= inv[1];
    for (let k = 2; k < N; k += 2) {
      const r = h[k],
        i = h[k + 1],
        a = inv[k],
        b = inv[k + 1];
      h[k] = r * a - i * b;
      h[k + 1] = r * b + i * a;
    }
    this.fft.inverse(h);
  }

  // Spectrum of h through window win placed with its peak at index c
  // (circular), packed into buf; its power into out (when given).
  windowPower(win, c, fft, buf, out = null) {
    const { N, h } = this;
    buf.fill(0);
    const L = win.w.length;
    let j = (((Math.round(c) - win.pre) % N) + N) % N;
    for (let i = 0; i < L; i++) {
      buf[i] = h[j] * win.w[i];
      if (++j === N) j = 0;
    }
    fft.forward(buf);
    if (!out) return;
    const m = buf.length / 2;
    out[0] = buf[0] * buf[0];
    out[m] = buf[1] * buf[1];
    for (let k = 1; k < m; k++) out[k] = buf[2 * k] * buf[2 * k] + buf[2 * k + 1] * buf[2 * k + 1];
  }

  // Two references: the sweep alone, and its harmonics alone, sin(k φ) with
  // the fade-in and a fade-out where k f(t) nears the sweep's end frequency
  // (none past it). The sweep alone leaks a little into the harmonic windows
  // at the lowest frequencies, where it departs most from the infinite sweep
  // that the analytic inverse undoes (at 20 Hz: -77 dB for a 3 s sweep,
  // under -100 dB for 10 s). That leak is the method's own floor: it adds to
  // the noise floor, re the fundamental. Subtracting it instead reads a
  // loop-back perfectly but any device with a steep low end worse, since the
  // leak comes from lower frequencies than the bins it lands in.
  buildReference() {
    const { d, h } = this;
    const fs = d.rate;
    h.fill(0);
    fillSweep(d, h, 0, d.n, 0, 1);
    this.deconvolveInPlace();
    this.windowPower(this.linWin, 0, this.fft1, this.buf1, this.refLin);
    this.harmWin.forEach((win, j) => this.windowPower(win, -this.D[win.k], this.fftH, this.bufH, this.leak[j]));
    h.fill(0);
    const w = 2 * Math.PI * d.f1 * d.L,
      q = 1 / (d.L * fs);
    for (let k = 2; k <= this.K; k++) {
      const end = d.f2,
        start = end / FADE_OUT_RATIO;
      for (let i = 0; i < d.n; i++) {
        const f = k * sweepFrequency(d, i);
        if (f >= end) break;
        let g = i < d.fadeIn ? 0.5 - 0.5 * Math.cos((Math.PI * (i + 0.5)) / d.fadeIn) : 1;
        if (f > start) g *= 0.5 + 0.5 * Math.cos((Math.PI * Math.log(f / start)) / Math.log(end / start));
        h[i] += g * Math.sin(k * w * Math.expm1(i * q));
      }
    }
    this.deconvolveInPlace();
    this.harmWin.forEach((win, j) => {
      this.windowPower(win, -this.D[win.k], this.fftH, this.bufH, this.refHarm[j]);
      divide(this.leak[j], this.refHarm[j]);
    });
    h.fill(0);
  }

  // Deconvolves one channel: x[offset + stride*i] for i < count (count
  // from minFrames up to frames; what a recording of fewer than minFrames
  // misses reads as silence). Fills lin, harm, noise, peak, delay, reach
  // and late.
  process(x, count = this.frames, stride = 1, offset = 0) {
    const { h, N } = this;
    const n = Math.min(count, this.frames, N);
    h.fill(0);
    for (let i = 0; i < n; i++) {
      const v = x[offset + stride * i];
      h[i] = Number.isFinite(v) ? v : 0;
    }
    this.deconvolveInPlace();
    const reach = Math.max(0, Math.max(n, this.minFrames) - this.lead - this.d.n - this.Wn);
    this.reach = reach;
    // the linear peak: the largest |h| from the sweep's start up to the
    // reach and half the noise window on
    let p = this.lead;
    const end = Math.min(N - 1, this.lead + reach + (this.Wn >> 1));
    for (let i = this.lead; i <= end; i++) if (Math.abs(h[i]) > Math.abs(h[p])) p = i;
    this.late = p - this.lead > reach;
    this.peak = p;
    this.peakValue = h[p];
    let frac = 0;
    if (p > 0 && p < N - 1) {
      const a = Math.abs(h[p - 1]),
        b = Math.abs(h[p]),
        c = Math.abs(h[p + 1]);
      const den = a - 2 * b + c;
      if (den < 0) frac = Math.max(-0.5, Math.min(0.5, (0.5 * (a - c)) / den));
    }
    this.delaySamples = p - this.lead;
    this.delay = this.delaySamples + frac;

    this.windowPower(this.linWin, p, this.fft1, this.buf1, this.lin);
    divide(this.lin, this.refLin);
    this.harmWin.forEach((win, j) => {
      this.windowPower(win, p - this.D[win.k], this.fftH, this.bufH, this.harm[j]);
      divide(this.harm[j], this.refHarm[j]);
    });
    this.windowPower(this.noiseWin, this.lead + reach + this.noiseWin.pre, this.fftN, this.bufN, this.noise);
    this.tiles = 0;
    const fs = this.d.rate;
    this.addTiles(p + Math.round(POST_SECONDS * fs), this.lead + reach);
    this.addTiles(p - this.d.n, p - Math.round(harmonicOffset(this.d, PRE_HARMONIC) * fs));
    return this;
  }

  // Windows tiling h from index `from` to `to` (circular): each one's power
  // per 1/3 octave.
  addTiles(from, to) {
    const { tile, Wn, bands } = this;
    for (let c = from; c + Wn <= to && this.tiles < this.maxTiles; c += Wn >> 1) {
      this.windowPower(this.noiseWin, c + this.noiseWin.pre, this.fftN, this.bufN, tile);
      const at = this.tiles * bands.length;
      for (let b = 0; b < bands.length; b++) this.tileBands[at + b] = bandPower(tile, this.binHzN, bands[b], 1 / 3);
      this.tileFrom[this.tiles++] = c;
    }
  }

  // After process(): the 1/3 octave (its centre, Hz) where the loudest
  // window stands most over the windows' median, if it stands
  // GLITCH_OVER_NOISE_DB over it and within GLITCH_UNDER_RESPONSE_DB of the
  // response there; else NaN. Windows that start before the recording at a
  // frequency (h at i reads it at i + t(F)) do not count there.
  glitch() {
    const over = Math.pow(10, GLITCH_OVER_NOISE_DB / 10),
      under = Math.pow(10, -GLITCH_UNDER_RESPONSE_DB / 10);
    const { bands, scratch } = this;
    let worst = 1,
      at = NaN;
    for (let b = 0; b < bands.length; b++) {
      let n = 0;
      for (let t = 0; t < this.tiles; t++) {
        if (this.tileFrom[t] + this.bandAt[b] >= 0) scratch[n++] = this.tileBands[t * bands.length + b];
      }
      if (n < MIN_TILES) continue;
      const v = scratch.subarray(0, n).sort();
      const top = v[n - 1],
        ratio = top / Math.max(over * v[n >> 1], 1e-300);
      if (!(ratio > worst)) continue;
      const F = bands[b];
      const response = bandPower(this.lin, this.binHz1, F, 1 / 3) * bandPower(this.refLin, this.binHz1, F, 1 / 3);
      if (!(top >= under * response)) continue;
      worst = ratio;
      at = F;
    }
    return at;
  }

  // Floor of harmonic j's window (0: H2) at F Hz, averaged over `width`
  // octaves, on the scale of harm[j]: the noise, plus the method's own leak
  // re p1, the fundamental's power.
  harmonicFloor(j, F, width, p1) {
    const win = this.harmWin[j];
    const pn = bandPower(this.noise, this.binHzN, F, width);
    const pr = bandPower(this.refHarm[j], this.binHzH, F, width);
    const leak = bandPower(this.leak[j], this.binHzH, F, width);
    return (pn * (win.energy / this.noiseWin.energy)) / pr + (leak > 0 ? leak * p1 : 0);
  }
}

// o *= the response of an analog Butterworth high-pass of `order` (even) at
// x = f / fc, as (re, im): a minimum-phase cut whose ringing comes after the
// peak.
function lowCut(x, order, o) {
  let gr = 1,
    gi = 0;
  for (let m = 0; m < order / 2; m++) {
    // s^2 / (s^2 + 2 sin(θ) s + 1), s = jx, θ = π (2m + 1) / (2 order)
    const c = 2 * Math.sin((Math.PI * (2 * m + 1)) / (2 * order));
    const nr = -x * x,
      dr = 1 - x * x,
      di = c * x;
    const den = dr * dr + di * di;
    const qr = (nr * dr) / den,
      qi = (-nr * di) / den;
    const tr = gr * qr - gi * qi;
    gi = gr * qi + gi * qr;
    gr = tr;
  }
  const r = o[0] * gr - o[1] * gi;
  o[1] = o[0] * gi + o[1] * gr;
  o[0] = r;
}

// a /= ref where the reference carries the sweep (within 30 dB of its
// strongest bin); elsewhere NaN (no reading there).
function divide(a, ref) {
  let top = 0;
  for (let k = 0; k < ref.length; k++) if (ref[k] > top) top = ref[k];
  const floor = top > 0 ? top * 1e-3 : Infinity;
  for (let k = 0; k < a.length; k++) a[k] = ref[k] > floor ? a[k] / ref[k] : NaN;
}
