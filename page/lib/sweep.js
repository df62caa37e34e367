// The synchronized exponential sine sweep: its design, its samples, its
// analytic inverse and where each harmonic's impulse response lands.
//
// The instantaneous frequency is f(t) = f1 e^(t/L), and the sweep is
// x(t) = A w(t) sin(2π f1 L (e^(t/L) - 1)) for 0 <= t < T = L ln(f2/f1),
// with raised-cosine fades w(t) at both ends. L is chosen so that f1 L is a
// whole number; then sin(k φ(t)) = sin(φ(t + L ln k)), so the k-th harmonic
// of whatever the sweep goes through deconvolves to an impulse response
// exactly L ln k seconds before the linear one. Keeping the length T as
// asked, f1 moves a little below the nominal start to meet that condition.
//
// The analytic inverse (the spectrum of the filter that turns the infinite
// sweep into an impulse, from the stationary-phase spectrum of the sweep):
//   X̃(f) = 2 sqrt(f/L) exp(-j 2π f L (1 - ln(f/f1)) + j π/4)     (f > 0)
// for an FFT with e^(-j2πft) forward. Multiplying a recording's spectrum by
// X̃ deconvolves it without regularization; below f1 and in the fades the
// result carries the sweep's own shape, which a reference deconvolution of
// the sweep takes out (deconvolve.js).

export const SWEEP_SECONDS = [1, 3, 10];
export const SWEEP_DEFAULT_SECONDS = 3;
export const SWEEP_F1 = 5; // Hz, nominal start (two octaves under the display's 20 Hz)
export const SWEEP_TOP_FRACTION = 0.49; // end frequency, of the rate
export const SWEEP_HARMONICS = 5; // H2..H5 are read
export const SWEEP_TAIL_SECONDS = 1; // recorded after the sweep at the least: a loop delay found at once
export const SWEEP_TAIL_MAX_SECONDS = 3; // ... and at the most, while the return still sounds: the longest delay found
export const FADE_IN_RATIO = Math.SQRT2; // the fade-in lasts until f1 * this
export const FADE_OUT_RATIO = 1.1; // the fade-out starts at f2 / this
export const DISPLAY_LOW_HZ = 20;
export const DISPLAY_HIGH_HZ = 20000;

// Sweep of `seconds` at `rate` Hz and amplitude `level` (of full scale):
// { rate, seconds, n (samples), f1, f2, L (s), level, fadeIn, fadeOut
// (samples), low, high (Hz: the band it measures) }.
export function designSweep({ rate, seconds = SWEEP_DEFAULT_SECONDS, level = 0.5, f1 = SWEEP_F1, f2 = null }) {
  if (!(rate >= 8000 && rate <= 768000)) throw new Error('sweep rate out of range');
  if (!(seconds >= 0.1 && seconds <= 60)) throw new Error('sweep length out of range');
  if (!(level > 0)) throw new Error('sweep level must be above zero');
  const top = f2 || SWEEP_TOP_FRACTION * rate;
  if (!(f1 > 0 && top > 4 * f1 && top < rate / 2)) throw new Error('sweep band out of range');
  // f1 L = m, a whole number, with L = T / ln(f2/f1): g(f) = f T / ln(f2/f) grows with f.
  const m = Math.max(1, Math.round((f1 * seconds) / Math.log(top / f1)));
  const g = (f) => (f * seconds) / Math.log(top / f) - m;
  let lo = 1e-3,
    hi = top / 4;
  for (let i = 0; i < 200 && hi - lo > 1e-12 * hi; i++) {
    const mid = 0.5 * (lo + hi);
    if (g(mid) > 0) hi = mid;
    else lo = mid;
  }
  const start = 0.5 * (lo + hi);
  const L = m / start;
  const n = Math.round(seconds * rate);
  const fadeIn = Math.max(1, Math.round(L * Math.log(FADE_IN_RATIO) * rate));
  const fadeOut = Math.max(1, Math.round(L * Math.log(FADE_OUT_RATIO) * rate));
  return {
    rate,
    seconds,
    n,
    f1: start,
    f2: top,
    L,
    level,
    fadeIn,
    fadeOut,
    low: DISPLAY_LOW_HZ,
    high: Math.min(DISPLAY_HIGH_HZ, (0.97 * top) / FADE_OUT_RATIO),
  };
}

// Instantaneous frequency (Hz) at sample i.
export function sweepFrequency(d, i) {
  return d.f1 * Math.exp(i / d.rate / d.L);
}

// Sample index at which the sweep passes f Hz (fractional).
export function sweepIndexAt(d, f) {
  return d.L * Math.log(f / d.f1) * d.rate;
}

// Fade weight at sample i (0..1).
export function sweepFade(d, i) {
  if (i < 0 || i >= d.n) return 0;
  if (i < d.fadeIn) return 0.5 - 0.5 * Math.cos((Math.PI * (i + 0.5)) / d.fadeIn);
  const e = d.n - 1 - i;
  if (e < d.fadeOut) return 0.5 - 0.5 * Math.cos((Math.PI * (e + 0.5)) / d.fadeOut);
  return 1;
}

// Writes `count` samples of the sweep from sample `from` into out (from
// index `at`); samples outside the sweep are 0. A player can fill its
// buffers piece by piece. amp overrides the design's level (1 for the
// reference).
export function fillSweep(d, out, from = 0, count = out.length, at = 0, amp = d.level) {
  const w = 2 * Math.PI * d.f1 * d.L,
    k = 1 / (d.L * d.rate);
  for (let j = 0; j < count; j++) {
    const i = from + j;
    out[at + j] = i < 0 || i >= d.n ? 0 : amp * sweepFade(d, i) * Math.sin(w * Math.expm1(i * k));
  }
  return out;
}

// Seconds by which harmonic k's impulse response precedes the linear one.
export function harmonicOffset(d, k) {
  return d.L * Math.log(k);
}

// The analytic inverse at f Hz, divided by the rate (the factor that turns a
// DFT into the continuous transform), into out[0], out[1] (re, im). 0 at DC.
export function inverseAt(d, f, out) {
  if (!(f > 0)) {
    out[0] = 0;
    out[1] = 0;
    return out;
  }
  const mag = (2 * Math.sqrt(f / d.L)) / d.rate;
  const ph = Math.PI / 4 - 2 * Math.PI * f * d.L * (1 - Math.log(f / d.f1));
  out[0] = mag * Math.cos(ph);
  out[1] = mag * Math.sin(ph);
  return out;
}
