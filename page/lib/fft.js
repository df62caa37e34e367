// Magnitude spectrum in dB of a real block: symmetric Hann window, radix-2
// FFT, |X[k]|/n*4 so that a full-scale sine centred on a bin reads 0 dB. The
// windowed transform itself (transform) serves other windows too.
//
// The n-point real transform runs as an n/2-point complex FFT of the packed
// even/odd samples followed by the usual split step. The complex FFT is
// decimation in time over bit-reversed input, done in radix-4 passes (each
// pass is two radix-2 stages merged, so the sums are those of the radix-2
// transform); when log2(n/2) is odd the first pass is radix-2. Windowing and
// the bit-reversed gather are fused into the first pass, the split step into
// the magnitude/dB loop. All tables are built once per size, work arrays are
// reused, and nothing is allocated per call.

// Natural log of a normal positive double (to ~1e-14) without a library call:
// from the high word, the exponent e and the top 7 mantissa bits j pick a
// centre c_j = 1 + (j + 1/2)/128 near the mantissa m; then
// ln p = e ln 2 + ln c_j + ln(1 + r) with r = m/c_j - 1, |r| < 1/256, and a
// short series for ln(1 + r). m = p * 2^-e is exact.
const LOG_F64 = new Float64Array(1);
const LOG_U32 = new Uint32Array(LOG_F64.buffer);
const LOG_HI = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1 ? 1 : 0;
const LOG_SCALE = new Float64Array(2048); // 2^(1023-E) for a biased exponent E
for (let e = 0; e < 2048; e++) LOG_SCALE[e] = Math.pow(2, 1023 - e);
const LOG_INV = new Float64Array(128); // 1 / c_j
const LOG_C = new Float64Array(128); // ln c_j
for (let j = 0; j < 128; j++) {
  LOG_INV[j] = 1 / (1 + (j + 0.5) / 128);
  LOG_C[j] = Math.log(1 + (j + 0.5) / 128);
}
const LN2 = Math.LN2;
const DB_PER_NEPER = 10 / Math.LN10; // 10*log10(p) = ln(p) * this
const DB_FLOOR = -180; // magnitude floor 1e-9
const P_FLOOR = 1e-18; // ... on the squared magnitude
const P_FAST = 1e300; // above this (or Inf) use Math.log

export class SpectrumFFT {
  // window: n weights applied before the transform (default: the Hann window).
  constructor(n, window = null) {
    if (!(n >= 8) || (n & (n - 1)) !== 0) throw new Error('FFT size must be a power of two >= 8');
    if (window && window.length !== n) throw new Error('the window must have n weights');
    this.n = n;
    const h = n >> 1;
    this.h = h;
    let bits = 0;
    while (1 << bits < h) bits++;
    this.win = new Float64Array(n);
    if (window) this.win.set(window);
    else for (let i = 0; i < n; i++) this.win[i] = 0.5 - 0.5 * Math.cos((2 * Math.PI * i) / (n - 1));
    const rev = (i) => {
      let r = 0;
      for (let b = 0; b < bits; b++) r |= ((i >> b) & 1) << (bits - 1 - b);
      return r;
    };

    // First pass: groups of g = 4 (radix-4) or 2 (radix-2) points. Point j of
    // group q comes from packed index rev(g*q + j) = rev(g*q) + h/2 (j = 1),
    // h/4 (j = 2), 3h/4 (j = 3). The window is stored in that gather order.
    const g = bits & 1 ? 2 : 4;
    this.g = g;
    const groups = h / g;
    this.gather = new Int32Array(groups);
    this.gwin = new Float64Array(2 * h);
    const offs = g === 4 ? [0, h >> 1, h >> 2, 3 * (h >> 2)] : [0, h >> 1];
    for (let q = 0; q < groups; q++) {
      const base = rev(g * q);
      this.gather[q] = base;
      for (let j = 0; j < g; j++) {
        const p = base + offs[j];
        this.gwin[2 * (g * q + j)] = this.win[2 * p];
        this.gwin[2 * (g * q + j) + 1] = this.win[2 * p + 1];
      }
    }

    // Radix-4 passes merge four length-L transforms into one of length 4L;
    // twiddles W^k, W^2k, W^3k (W = e^(-2πi/4L)) for k < L, six numbers per k.
    let size = 0;
    for (let L = g; L < h; L <<= 2) size += 6 * L;
    this.tw = new Float64Array(size);
    for (let L = g, off = 0; L < h; L <<= 2) {
      for (let k = 0; k < L; k++, off += 6) {
        for (let j = 1; j <= 3; j++) {
          const a = (-2 * Math.PI * j * k) / (4 * L);
          this.tw[off + 2 * j - 2] = Math.cos(a);
          this.tw[off + 2 * j - 1] = Math.sin(a);
        }
      }
    }
    // split-step twiddles e^(-2πik/n), k <= h/2, as (cos, sin) pairs
    this.sw = new Float64Array(2 * ((h >> 1) + 1));
    for (let k = 0; k <= h >> 1; k++) {
      this.sw[2 * k] = Math.cos((2 * Math.PI * k) / n);
      this.sw[2 * k + 1] = -Math.sin((2 * Math.PI * k) / n);
    }
    this.re = new Float64Array(h);
    this.im = new Float64Array(h);
  }

  // Complex h-point FFT of the windowed, packed block into re/im.
  fft(x) {
    const { h, g, gather, gwin, tw, re, im } = this;
    if (g === 4) {
      const q1 = h >> 1,
        q2 = h >> 2,
        q3 = q1 + q2;
      for (let s = 0, q = 0, w = 0; s < h; s += 4, q++, w += 8) {
        const p0 = 2 * gather[q],
          p1 = p0 + 2 * q1,
          p2 = p0 + 2 * q2,
          p3 = p0 + 2 * q3;
        const a0r = x[p0] * gwin[w],
          a0i = x[p0 + 1] * gwin[w + 1];
        const a1r = x[p1] * gwin[w + 2],
          a1i = x[p1 + 1] * gwin[w + 3];
        const a2r = x[p2] * gwin[w + 4],
          a2i = x[p2 + 1] * gwin[w + 5];
        const a3r = x[p3] * gwin[w + 6],
          a3i = x[p3 + 1] * gwin[w + 7];
        const c0r = a0r + a1r,
          c0i = a0i + a1i,
          c1r = a0r - a1r,
          c1i = a0i - a1i;
        const d0r = a2r + a3r,
          d0i = a2i + a3i,
          d1r = a2r - a3r,
          d1i = a2i - a3i;
        re[s] = c0r + d0r;
        im[s] = c0i + d0i;
        re[s + 2] = c0r - d0r;
        im[s + 2] = c0i - d0i;
        re[s + 1] = c1r + d1i;
        im[s + 1] = c1i - d1r;
        re[s + 3] = c1r - d1i;
        im[s + 3] = c1i + d1r;
      }
    } else {
      const q1 = h >> 1;
      for (let s = 0, q = 0, w = 0; s < h; s += 2, q++, w += 4) {
        const p0 = 2 * gather[q],
          p1 = p0 + 2 * q1;
        const a0r = x[p0] * gwin[w],
          a0i = x[p0 + 1] * gwin[w + 1];
        const a1r = x[p1] * gwin[w + 2],
          a1i = x[p1 + 1] * gwin[w + 3];
        re[s] = a0r + a1r;
        im[s] = a0i + a1i;
        re[s + 1] = a0r - a1r;
        im[s + 1] = a0i - a1i;
      }
    }
    // X[k+jL] from A0 (at s), A1 (s+L, odd-even part: W^2k), A2 (s+2L, W^k),
    // A3 (s+3L, W^3k); W^L = -i.
    for (let L = g, off = 0; L < h; off += 6 * L, L <<= 2) {
      const L4 = L << 2;
      for (let s = 0; s < h; s += L4) {
        for (let i0 = s, t = off, end = s + L; i0 < end; i0++, t += 6) {
          const i1 = i0 + L,
            i2 = i1 + L,
            i3 = i2 + L;
          const w1r = tw[t],
            w1i = tw[t + 1],
            w2r = tw[t + 2],
            w2i = tw[t + 3],
            w3r = tw[t + 4],
            w3i = tw[t + 5];
          const x1r = re[i1],
            x1i = im[i1],
            x2r = re[i2],
            x2i = im[i2],
            x3r = re[i3],
            x3i = im[i3];
          const b1r = x1r * w2r - x1i * w2i,
            b1i = x1r * w2i + x1i * w2r;
          const b2r = x2r * w1r - x2i * w1i,
            b2i = x2r * w1i + x2i * w1r;
          const b3r = x3r * w3r - x3i * w3i,
            b3i = x3r * w3i + x3i * w3r;
          const a0r = re[i0],
            a0i = im[i0];
          const c0r = a0r + b1r,
            c0i = a0i + b1i,
            c1r = a0r - b1r,
            c1i = a0i - b1i;
          const d0r = b2r + b3r,
            d0i = b2i + b3i,
            d1r = b2r - b3r,
            d1i = b2i - b3i;
          re[i0] = c0r + d0r;
          im[i0] = c0i + d0i;
          re[i2] = c0r - d0r;
          im[i2] = c0i - d0i;
          re[i1] = c1r + d1i;
          im[i1] = c1i - d1r;
          re[i3] = c1r - d1i;
          im[i3] = c1i + d1r;
        }
      }
    }
  }

  // x: n samples (any array-like of numbers); re/im receive bins 0..n/2-1
  // of the windowed transform (unscaled).
  transform(x, outRe, outIm) {
    this.fft(x);
    const { h, re, im, sw } = this;
    // Split, two bins at a time: with Z = re + i im, E' = Z[k] + conj Z[h-k],
    // O' = Z[k] - conj Z[h-k], P = -i W^k O': 2X[k] = E' + P, 2X[h-k] = conj(E' - P).
    outRe[0] = re[0] + im[0];
    outIm[0] = 0;
    for (let k = 1, j = h - 1; k <= j; k++, j--) {
      const zr = re[k],
        zi = im[k],
        cr = re[j],
        ci = im[j];
      const er = zr + cr,
        ei = zi - ci,
        or = zr - cr,
        oi = zi + ci;
      const wr = sw[2 * k],
        wi = sw[2 * k + 1];
      const pr = wr * oi + wi * or,
        pi = wi * oi - wr * or;
      outRe[j] = 0.5 * (er - pr);
      outIm[j] = -0.5 * (ei - pi);
      outRe[k] = 0.5 * (er + pr);
      outIm[k] = 0.5 * (ei + pi);
    }
  }

  // x: n samples; out: n/2 values in dB (never below -180).
  magDb(x, out) {
    this.fft(x);
    const { n, h, re, im, sw } = this;
    const s = 4 / (n * n); // (4/n)^2 on |X|^2, i.e. 4/n^2 on |2X|^2
    const dc = re[0] + im[0];
    out[0] = db(dc * dc * 4 * s);
    for (let k = 1, j = h - 1; k <= j; k++, j--) {
      const zr = re[k],
        zi = im[k],
        cr = re[j],
        ci = im[j];
      const er = zr + cr,
        ei = zi - ci,
        or = zr - cr,
        oi = zi + ci;
      const wr = sw[2 * k],
        wi = sw[2 * k + 1];
      const pr = wr * oi + wi * or,
        pi = wi * oi - wr * or;
      const ur = er + pr,
        ui = ei + pi,
        vr = er - pr,
        vi = ei - pi;
      out[j] = db((vr * vr + vi * vi) * s);
      out[k] = db((ur * ur + ui * ui) * s);
    }
  }
}

// 10*log10(p) for a squared magnitude, -180 at or below the floor (and for NaN).
function db(p) {
  if (!(p > P_FLOOR)) return DB_FLOOR;
  if (!(p < P_FAST)) return Math.log(p) * DB_PER_NEPER;
  LOG_F64[0] = p;
  const hi = LOG_U32[LOG_HI];
  const eb = hi >>> 20,
    j = (hi >>> 13) & 127;
  const r = p * LOG_SCALE[eb] * LOG_INV[j] - 1;
  const l = r * (1 + r * (-1 / 2 + r * (1 / 3 + r * (-1 / 4 + r * (1 / 5)))));
  return ((eb - 1023) * LN2 + LOG_C[j] + l) * DB_PER_NEPER;
}

const cache = new Map();

// dB spectrum of the block x (length a power of two) into out (x.length/2 values).
export function fftMagDb(x, out) {
  let f = cache.get(x.length);
  if (!f) {
    f = new SpectrumFFT(x.length);
    cache.set(x.length, f);
  }
  f.magDb(x, out);
}

// A flat-top window scaled for magDb: a sine of amplitude A reads 20·log10(A)
// dB at its strongest bin, within a few hundredths of a dB wherever its
// frequency falls between bins (the Hann window reads up to 1.4 dB low there).
export function flatTopWindow(n) {
  const a = [0.21557895, 0.41663158, 0.277263158, 0.083578947, 0.006947368];
  const w = new Float64Array(n);
  let sum = 0;
  for (let i = 0; i < n; i++) {
    const t = (2 * Math.PI * i) / (n - 1);
    w[i] = a[0] - a[1] * Math.cos(t) + a[2] * Math.cos(2 * t) - a[3] * Math.cos(3 * t) + a[4] * Math.cos(4 * t);
    sum += w[i];
  }
  const k = n / 2 / sum; // magDb's scale is that of the Hann window, whose weights sum to n/2
  for (let i = 0; i < n; i++) w[i] *= k;
  return w;
}
