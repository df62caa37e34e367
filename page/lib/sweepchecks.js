// Checks of a sweep recording that decide whether its curves are a result:
// no return, clipping of the return or of the output, input and output at
// different rates or drifting apart, a return that dropped out, and a
// recording cut short. Each finding is { code, text, ... } with the hint
// line's sentence; a measurement with any finding shows no curves.
import { sweepFrequency } from './sweep.js';

export const NO_RETURN_DBFS = -80; // a return below this throughout is none
export const CLIP_LEVEL = 0.999; // |sample| at or above this is clipped
export const RATE_MISMATCH = 0.002; // relative rate difference read as two rates (0.2 %)
export const DRIFT_PPM = 50; // relative drift read as two clocks (ppm)
export const RATE_LOW_HZ = 1000; // the rate is read from here to a sixth of the rate
export const GAP_MS = 20; // a run of silence this long inside the sweep is a dropout
export const ZEROS_MS = 5; // ... or of exact zeros this long (no device returns those)
const BLOCK_SECONDS = 0.01;
const GAP_DROP_DB = 60; // a block this far under its neighbours is silent

export const fmtSweepHz = (f) => (f >= 1000 ? (f / 1000).toFixed(f >= 10000 ? 1 : 2) + ' kHz' : Math.round(f) + ' Hz');
const fmtHz = fmtSweepHz;

// Peak of the return, dBFS: x[offset + stride*i], i < count.
export function returnPeakDb(x, count, stride = 1, offset = 0) {
  let m = 0;
  for (let i = 0; i < count; i++) {
    const v = Math.abs(x[offset + stride * i]);
    if (v > m) m = v;
  }
  return m > 0 ? 20 * Math.log10(m) : -Infinity;
}

export function noReturn(peakDb) {
  return { code: 'no-return', peakDb, text: 'No return: the input stayed below −80 dBFS during the sweep.' };
}

// The output clips when the sweep's amplitude passes full scale.
export function checkOutput(design) {
  if (!(design.level > 1)) return null;
  const overDb = 20 * Math.log10(design.level);
  return {
    code: 'output-clips',
    overDb,
    text: `The output clips: the sweep is ${overDb.toFixed(1)} dB over full scale; lower the LEVEL.`,
  };
}

// Clipped samples of the return within the sweep (delay: samples from the
// sweep's start in the recording to its arrival, as deconvolved). Where:
// the sweep's frequencies at the first and last clipped sample. How much:
// from the share q of clipped samples between them, a sine clipped at C
// spends 1 - (2/π) asin(C/P) of its time there, so P/C = 1/cos(π q / 2).
export function checkClipping(x, count, design, start, stride = 1, offset = 0) {
  let first = -1,
    last = -1,
    clipped = 0;
  for (let i = 0; i < count; i++) {
    if (Math.abs(x[offset + stride * i]) >= CLIP_LEVEL) {
      if (first < 0) first = i;
      last = i;
      clipped++;
    }
  }
  if (first < 0) return null;
  const q = clipped / (last - first + 1);
  const overDb = q >= 1 ? Infinity : -20 * Math.log10(Math.cos((Math.PI * q) / 2));
  const fa = sweepFrequency(design, Math.max(0, first - start));
  const fb = sweepFrequency(design, Math.min(design.n - 1, Math.max(0, last - start)));
  const span = Math.abs(fb / fa - 1) < 0.05 ? `near ${fmtHz(fa)}` : `from ${fmtHz(fa)} to ${fmtHz(fb)}`;
  const much = Number.isFinite(overDb) ? `by about ${Math.max(0.1, overDb).toFixed(1)} dB` : 'throughout';
  return {
    code: 'return-clips',
    fromHz: fa,
    toHz: fb,
    overDb,
    samples: clipped,
    text: `The return clips ${span}, ${much}; lower the LEVEL.`,
  };
}

// The return's rate against the sweep's, from its instantaneous frequency.
// In blocks of about 40 ms within the sweep's span from `start`, the
// frequency is the number of rising zero crossings over the time between the
// first and last (crossings interpolated), corrected for the sweep's rise
// within the block; ln f against time is a line of slope 1/(L (1 + e)) when
// the return runs e slower than the output. Blocks from 1 kHz to a sixth of
// the rate are used (lower down, the group delay of a device's high-pass
// reads as drift: a 2nd-order high-pass at 50 Hz reads 200 ppm from 50 Hz
// up, 14 ppm from 1 kHz), when within 20 dB of the strongest and within a
// factor of 3 of the sweep's frequency at their time (noise reads any
// frequency); the line is fitted, and fitted again without the blocks more
// than 3 median residuals off it. A loop-back of a 3 s sweep reads 0 ppm
// within 2.
// Returns { ratio: 1 + e, ppm, blocks, halves: ppm of each half of the
// sweep } (ratio NaN with fewer than 8 blocks).
export function estimateRate(x, count, design, start, stride = 1, offset = 0) {
  const fs = design.rate,
    L = design.L;
  let B = 1;
  while (B * 2 <= 0.04 * fs) B *= 2;
  const from = Math.max(0, start + design.fadeIn),
    to = Math.min(count, start + design.n - design.fadeOut);
  const nb = Math.max(0, Math.floor((to - from) / B));
  const rms = new Float64Array(nb);
  let top = 0;
  for (let b = 0; b < nb; b++) {
    let s = 0;
    for (let i = 0; i < B; i++) {
      const v = x[offset + stride * (from + b * B + i)];
      s += v * v;
    }
    rms[b] = Math.sqrt(s / B);
    if (rms[b] > top) top = rms[b];
  }
  const T = ratePoints(nb);
  let n = 0;
  for (let b = 0; b < nb; b++) {
    if (!(rms[b] > top * 0.1)) continue;
    const i0 = from + b * B;
    let firstT = -1,
      lastT = -1,
      c = 0;
    let prev = x[offset + stride * i0];
    for (let i = 1; i < B; i++) {
      const v = x[offset + stride * (i0 + i)];
      if (prev < 0 && v >= 0) {
        const t = i - 1 + prev / (prev - v);
        if (firstT < 0) firstT = t;
        lastT = t;
        c++;
      }
      prev = v;
    }
    if (c < 4) continue;
    const dt = (lastT - firstT) / fs;
    const f = (c - 1) / dt;
    if (f < RATE_LOW_HZ || f > fs / 6) continue;
    const t = (i0 + 0.5 * (firstT + lastT)) / fs;
    if (Math.abs(Math.log(f / sweepFrequency(design, t * fs - start))) > 1.1) continue;
    const a = dt / (2 * L);
    T.t[n] = t;
    T.y[n] = Math.log(f) - Math.log(Math.sinh(a) / a);
    n++;
  }
  // a line through them, then again without those more than 3 median residuals off
  let fit = line(T.t, T.y, n, null);
  if (fit) {
    const res = new Float64Array(n);
    for (let k = 0; k < n; k++) res[k] = Math.abs(T.y[k] - fit.a - fit.b * T.t[k]);
    const med = Float64Array.from(res).sort()[n >> 1];
    fit = line(T.t, T.y, n, (k) => res[k] <= 3 * med + 1e-9);
  }
  if (!fit || fit.n < 8) return { ratio: NaN, ppm: NaN, blocks: fit ? fit.n : 0, halves: [NaN, NaN] };
  const ratio = 1 / (L * fit.b);
  // each half on its own: a rate reads the same in both, a lost or repeated
  // block between them reads in neither
  const mid = T.t[n >> 1];
  const halves = [line(T.t, T.y, n, (k) => T.t[k] < mid), line(T.t, T.y, n, (k) => T.t[k] >= mid)].map((h) =>
    h && h.n >= 8 ? (1 / (L * h.b) - 1) * 1e6 : NaN
  );
  return { ratio, ppm: (ratio - 1) * 1e6, blocks: fit.n, halves };
}

function ratePoints(nb) {
  return { t: new Float64Array(nb), y: new Float64Array(nb) };
}

// Least-squares y = a + b t over the points that `use` accepts (all when null).
function line(t, y, count, use) {
  let n = 0,
    st = 0,
    sy = 0,
    stt = 0,
    sty = 0;
  for (let k = 0; k < count; k++) {
    if (use && !use(k)) continue;
    n++;
    st += t[k];
    sy += y[k];
    stt += t[k] * t[k];
    sty += t[k] * y[k];
  }
  if (n < 8) return n ? { n, a: NaN, b: NaN } : null;
  const b = (n * sty - st * sy) / (n * stt - st * st);
  return { n, a: (sy - b * st) / n, b };
}

export function checkRate(rate) {
  if (!Number.isFinite(rate.ratio)) return null;
  const e = rate.ratio - 1;
  const [h1, h2] = rate.halves || [NaN, NaN];
  // a rate reads alike in both halves; a lost or repeated block reads in
  // neither, or in the one half it fell in
  if (
    Math.abs(rate.ppm) > DRIFT_PPM &&
    (Math.abs(h1) < Math.abs(rate.ppm) / 2 || Math.abs(h2) < Math.abs(rate.ppm) / 2)
  ) {
    return {
      code: 'dropout',
      ms: NaN,
      atHz: NaN,
      text: 'The return lost or repeated samples during the sweep: no result. Measure again.',
    };
  }
  if (Math.abs(e) > RATE_MISMATCH) {
    return {
      code: 'rate-mismatch',
      ratio: rate.ratio,
      measured: true,
      text:
        `The input and the output run at different rates (the return is ${(Math.abs(e) * 100).toFixed(1)} % ` +
        `${e > 0 ? 'slow' : 'fast'}): choose an input and an output on one device, or set both to one rate.`,
    };
  }
  if (Math.abs(rate.ppm) > DRIFT_PPM) {
    return {
      code: 'clock-drift',
      ppm: rate.ppm,
      text:
        `The input and the output drift apart by ${Math.abs(rate.ppm).toFixed(0)} ppm (two clocks): ` +
        'choose an input and an output on one device.',
    };
  }
  return null;
}

// A return that goes silent inside the sweep's span (from `start`) while
// sounding on both sides: a run of exact zeros lasting ZEROS_MS, or of
// 10 ms blocks GAP_DROP_DB under the loudest block within 0.2 s lasting
// GAP_MS.
export function checkGaps(x, count, design, start, stride = 1, offset = 0) {
  const fs = design.rate;
  const B = Math.max(1, Math.round(BLOCK_SECONDS * fs));
  const from = Math.max(0, start + design.fadeIn),
    to = Math.min(count, start + design.n - design.fadeOut);
  const nb = Math.max(0, Math.floor((to - from) / B));
  const lev = new Float64Array(nb);
  for (let b = 0; b < nb; b++) {
    let s = 0;
    for (let i = 0; i < B; i++) {
      const v = x[offset + stride * (from + b * B + i)];
      s += v * v;
    }
    lev[b] = s / B;
  }
  // exact zeros
  const minRun = Math.round((ZEROS_MS / 1000) * fs);
  let run = 0;
  for (let i = from; i < to; i++) {
    if (x[offset + stride * i] === 0) run++;
    else if (run >= minRun) return gap(design, i - run - start, run);
    else run = 0;
  }
  // blocks GAP_DROP_DB under the loudest within 0.2 s either side
  const need = Math.ceil(GAP_MS / 1000 / BLOCK_SECONDS);
  const drop = Math.pow(10, -GAP_DROP_DB / 10),
    reach = Math.round(0.2 / BLOCK_SECONDS);
  let silent = 0,
    sounded = false;
  for (let b = 0; b < nb; b++) {
    let top = 0;
    for (let j = Math.max(0, b - reach); j <= Math.min(nb - 1, b + reach); j++) if (lev[j] > top) top = lev[j];
    if (lev[b] < drop * top) {
      silent++;
      continue;
    }
    if (sounded && silent >= need) return gap(design, from - start + (b - silent) * B, silent * B);
    sounded = true;
    silent = 0;
  }
  return null;
}

function gap(design, at, length) {
  const ms = (length / design.rate) * 1000;
  const f = sweepFrequency(design, Math.max(0, at));
  return {
    code: 'dropout',
    atHz: f,
    ms,
    text: `The return dropped out for ${ms.toFixed(0)} ms near ${fmtHz(f)}: no result. Measure again.`,
  };
}

// Whether the return sounds on past where the delay found says it ended:
// a 10 ms block, from END_GUARD_SECONDS after the sweep's end (`start`
// plus its length) to the recording's end, within PAST_END_DB of the
// loudest block of the sweep's span and PAST_END_DB over the loudest block
// of the lead (before the sweep was sent: the input's own noise or hum).
// The peak taken for the loop's delay was then not the sweep's arrival (an
// earlier harmonic's, or noise), and the return came later than the
// recording tells.
export const END_GUARD_SECONDS = 0.03;
const PAST_END_DB = 10;
export function soundsPastEnd(x, count, design, start, lead, stride = 1, offset = 0) {
  const B = Math.max(1, Math.round(BLOCK_SECONDS * design.rate));
  const loudest = (from, to) => {
    let top = 0;
    for (let b = Math.max(0, from); b + B <= Math.min(count, to); b += B) {
      let s = 0;
      for (let i = b; i < b + B; i++) {
        const v = x[offset + stride * i];
        s += v * v;
      }
      if (s > top) top = s;
    }
    return top / B;
  };
  const end = start + design.n + Math.round(END_GUARD_SECONDS * design.rate);
  const past = loudest(end, count);
  const k = Math.pow(10, PAST_END_DB / 10);
  return past > 0 && past * k >= loudest(start, start + design.n) && past >= k * loudest(0, lead);
}

export function interrupted() {
  return { code: 'interrupted', text: 'The sweep was interrupted: no result.' };
}
