// Magnitude spectrum in dB of a real block: symmetric Hann window, radix-2
// FFT, |X[k]|/n*4 so that a full-scale sine centred on a bin reads 0 dB.
//
// The n-point real transform runs as an n/2-point complex FFT of the packed
// even/odd samples followed by the usual split step; window, bit-reversal and
// twiddle tables are computed once per size and the work arrays are reused.

export class SpectrumFFT {
  constructor(n) {
    if (!(n >= 8) || (n & (n - 1)) !== 0) throw new Error('FFT size must be a power of two >= 8');
    this.n = n;
    const h = n >> 1;
    this.h = h;
    this.win = new Float64Array(n);
    for (let i = 0; i < n; i++) this.win[i] = 0.5 - 0.5 * Math.cos(2 * Math.PI * i / (n - 1));
    // twiddles of the h-point complex FFT: e^(-2πik/h), k < h/2
    this.cosH = new Float64Array(h >> 1);
    this.sinH = new Float64Array(h >> 1);
    for (let k = 0; k < h >> 1; k++) {
      this.cosH[k] = Math.cos(2 * Math.PI * k / h);
      this.sinH[k] = -Math.sin(2 * Math.PI * k / h);
    }
    // split-step twiddles e^(-2πik/n), k < h
    this.cosN = new Float64Array(h);
    this.sinN = new Float64Array(h);
    for (let k = 0; k < h; k++) {
      this.cosN[k] = Math.cos(2 * Math.PI * k / n);
      this.sinN[k] = -Math.sin(2 * Math.PI * k / n);
    }
    this.rev = new Uint32Array(h);
    let bits = 0;
    while ((1 << bits) < h) bits++;
    for (let i = 0; i < h; i++) {
      let r = 0;
      for (let b = 0; b < bits; b++) r |= ((i >> b) & 1) << (bits - 1 - b);
      this.rev[i] = r;
    }
    this.re = new Float64Array(h);
    this.im = new Float64Array(h);
  }

  // x: n samples (any array-like of numbers); re/im receive bins 0..n/2-1
  // of the windowed transform (unscaled).
  transform(x, outRe, outIm) {
    const { h, win, rev, re, im, cosH, sinH, cosN, sinN } = this;
    for (let i = 0; i < h; i++) {
      const j = rev[i];
      re[j] = x[2 * i] * win[2 * i];
      im[j] = x[2 * i + 1] * win[2 * i + 1];
    }
    // first two stages as one radix-4 pass (twiddles 1 and -i)
    for (let s = 0; s < h; s += 4) {
      const a0r = re[s] + re[s + 1], a0i = im[s] + im[s + 1];
      const a1r = re[s] - re[s + 1], a1i = im[s] - im[s + 1];
      const a2r = re[s + 2] + re[s + 3], a2i = im[s + 2] + im[s + 3];
      const a3r = re[s + 2] - re[s + 3], a3i = im[s + 2] - im[s + 3];
      re[s] = a0r + a2r; im[s] = a0i + a2i;
      re[s + 2] = a0r - a2r; im[s + 2] = a0i - a2i;
      re[s + 1] = a1r + a3i; im[s + 1] = a1i - a3r;
      re[s + 3] = a1r - a3i; im[s + 3] = a1i + a3r;
    }
    for (let size = 8; size <= h; size <<= 1) {
      const half = size >> 1;
      const step = h / size;
      for (let start = 0; start < h; start += size) {
        for (let k = 0, t = 0; k < half; k++, t += step) {
          const a = start + k, b = a + half;
          const wr = cosH[t], wi = sinH[t];
          const br = re[b] * wr - im[b] * wi;
          const bi = re[b] * wi + im[b] * wr;
          re[b] = re[a] - br; im[b] = im[a] - bi;
          re[a] += br; im[a] += bi;
        }
      }
    }
    // split: X[k] = E[k] + W^k O[k], with E, O recovered from Z[k] and Z[h-k]
    outRe[0] = re[0] + im[0];
    outIm[0] = 0;
    for (let k = 1; k < h; k++) {
      const zr = re[k], zi = im[k], cr = re[h - k], ci = -im[h - k];
      const er = 0.5 * (zr + cr), ei = 0.5 * (zi + ci);
      const or = 0.5 * (zi - ci), oi = -0.5 * (zr - cr);
      const wr = cosN[k], wi = sinN[k];
      outRe[k] = er + or * wr - oi * wi;
      outIm[k] = ei + or * wi + oi * wr;
    }
  }

  // x: n samples; out: n/2 values in dB (never below -180).
  magDb(x, out) {
    const { n, h, re, im } = this;
    if (!this.oRe) { this.oRe = new Float64Array(h); this.oIm = new Float64Array(h); }
    this.transform(x, this.oRe, this.oIm);
    const s = 16 / (n * n);   // (4/n)^2 on the squared magnitude
    const oRe = this.oRe, oIm = this.oIm;
    for (let k = 0; k < h; k++) {
      const p = (oRe[k] * oRe[k] + oIm[k] * oIm[k]) * s;
      out[k] = p > 1e-18 ? 10 * Math.log10(p) : -180;
    }
    void re; void im;
  }
}

const cache = new Map();

// dB spectrum of the block x (length a power of two) into out (x.length/2 values).
export function fftMagDb(x, out) {
  let f = cache.get(x.length);
  if (!f) { f = new SpectrumFFT(x.length); cache.set(x.length, f); }
  f.magDb(x, out);
}
