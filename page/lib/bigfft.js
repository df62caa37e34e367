// Real FFT of long blocks (up to 2^24 samples), in place, for transforms of a
// whole recording. page/lib/fft.js serves the short windowed spectra; its
// tables (window, gathered window, twiddles, work arrays) take about 7 n
// doubles, 112 MB at 2^21 points. This one keeps one table, the cosine over a
// quarter turn (n/4 + 1 doubles) and the complex twiddles (n/2 doubles), and works in the caller's
// array (n doubles): 28 MB in all at 2^21 points.
//
// Layout ("packed half-complex", n real values): after forward(), a[0] is the
// DC bin, a[1] the Nyquist bin (both real), and a[2k], a[2k+1] the real and
// imaginary part of bin k for 0 < k < n/2. inverse() takes that layout back
// to n samples, scaled by 1/n so that inverse(forward(x)) = x.
//
// The n-point real transform is an n/2-point complex FFT of the even/odd
// samples taken as (re, im) pairs, then the usual split step. The complex FFT
// is radix-2, decimation in time, after an in-place bit-reversal permutation.

export const BIGFFT_MAX = 1 << 24;

export class RealFFT {
  constructor(n) {
    if (!(n >= 16 && n <= BIGFFT_MAX) || (n & (n - 1)) !== 0) {
      throw new Error('FFT size must be a power of two from 16 to 2^24');
    }
    this.n = n;
    const q = n >> 2;
    this.q = q;
    // cos(2πk/n) for k = 0..n/4; sin(2πk/n) = cos(2π(n/4 - k)/n).
    this.cq = new Float64Array(q + 1);
    for (let k = 0; k <= q; k++) this.cq[k] = Math.cos((2 * Math.PI * k) / n);
    this.cq[q] = 0;
    // (cos, sin) of 2πk/(n/2) for k < n/4: the complex FFT's twiddles.
    this.tw = new Float64Array(q * 2);
    for (let k = 0; k < q; k++) {
      if (2 * k <= q) {
        this.tw[2 * k] = this.cq[2 * k];
        this.tw[2 * k + 1] = this.cq[q - 2 * k];
      } else {
        this.tw[2 * k] = -this.cq[2 * q - 2 * k];
        this.tw[2 * k + 1] = this.cq[2 * k - q];
      }
    }
  }

  // cos and sin of 2πk/n for 0 <= k <= n/2, into this.c, this.s.
  cs(k) {
    const { q, cq } = this;
    if (k <= q) {
      this.c = cq[k];
      this.s = cq[q - k];
    } else {
      this.c = -cq[2 * q - k];
      this.s = cq[k - q];
    }
  }

  // In-place complex FFT of m = n/2 points held as (re, im) pairs in a;
  // sign -1 forward, +1 inverse (unscaled).
  complex(a, sign) {
    const m = this.n >> 1;
    // bit reversal of complex indices
    for (let i = 0, j = 0; i < m; i++) {
      if (i < j) {
        const ti = 2 * i,
          tj = 2 * j;
        let t = a[ti];
        a[ti] = a[tj];
        a[tj] = t;
        t = a[ti + 1];
        a[ti + 1] = a[tj + 1];
        a[tj + 1] = t;
      }
      let bit = m >> 1;
      while (j & bit) {
        j ^= bit;
        bit >>= 1;
      }
      j |= bit;
    }
    // first stage (twiddle 1) separately
    for (let i = 0; i < 2 * m; i += 4) {
      const ar = a[i],
        ai = a[i + 1],
        br = a[i + 2],
        bi = a[i + 3];
      a[i] = ar + br;
      a[i + 1] = ai + bi;
      a[i + 2] = ar - br;
      a[i + 3] = ai - bi;
    }
    const tw = this.tw;
    for (let half = 2; half < m; half <<= 1) {
      const step = 2 * (m / (2 * half)); // table stride (doubles) between twiddles of this stage
      for (let g = 0; g < 2 * m; g += 4 * half) {
        for (let j = 0, t = 0; j < 2 * half; j += 2, t += step) {
          const wr = tw[t],
            wi = sign * tw[t + 1];
          const l = g + j,
            h = l + 2 * half;
          const xr = a[h],
            xi = a[h + 1];
          const tr = xr * wr - xi * wi,
            ti = xr * wi + xi * wr;
          const ur = a[l],
            ui = a[l + 1];
          a[l] = ur + tr;
          a[l + 1] = ui + ti;
          a[h] = ur - tr;
          a[h + 1] = ui - ti;
        }
      }
    }
  }

  // a: n real samples → packed half-complex spectrum (unscaled), in place.
  forward(a) {
    const n = this.n,
      m = n >> 1;
    this.complex(a, -1);
    // Z = E + iO; X[k] = (Z[k] + conj Z[m-k])/2 - i W^k (Z[k] - conj Z[m-k])/2, W = e^(-2πi/n)
    const z0r = a[0],
      z0i = a[1];
    a[0] = z0r + z0i;
    a[1] = z0r - z0i;
    for (let k = 1, j = m - 1; k <= j; k++, j--) {
      const zr = a[2 * k],
        zi = a[2 * k + 1],
        cr = a[2 * j],
        ci = a[2 * j + 1];
      const er = 0.5 * (zr + cr),
        ei = 0.5 * (zi - ci); // E[k]
      const or = 0.5 * (zi + ci),
        oi = -0.5 * (zr - cr); // O[k] = -i (Z[k] - conj Z[m-k]) / 2
      this.cs(k);
      const wr = this.c,
        wi = -this.s;
      const tr = or * wr - oi * wi,
        ti = or * wi + oi * wr; // W^k O[k]
      a[2 * k] = er + tr;
      a[2 * k + 1] = ei + ti;
      if (j !== k) {
        a[2 * j] = er - tr;
        a[2 * j + 1] = -(ei - ti);
      }
    }
  }

  // Packed half-complex spectrum → n real samples (scaled by 1/n), in place.
  inverse(a) {
    const n = this.n,
      m = n >> 1;
    const x0 = a[0],
      xm = a[1];
    a[0] = 0.5 * (x0 + xm);
    a[1] = 0.5 * (x0 - xm);
    for (let k = 1, j = m - 1; k <= j; k++, j--) {
      const xr = a[2 * k],
        xi = a[2 * k + 1],
        yr = a[2 * j],
        yi = -a[2 * j + 1]; // X[k], X[m-k]* conj'd = X[n/2+k]
      const er = 0.5 * (xr + yr),
        ei = 0.5 * (xi + yi); // E[k]
      const dr = 0.5 * (xr - yr),
        di = 0.5 * (xi - yi); // W^k O[k]
      this.cs(k);
      const wr = this.c,
        wi = this.s; // W^-k
      const or = dr * wr - di * wi,
        oi = dr * wi + di * wr; // O[k]
      // Z[k] = E[k] + i O[k]; Z[m-k] = conj(E[k]) + i conj(O[k])
      a[2 * k] = er - oi;
      a[2 * k + 1] = ei + or;
      if (j !== k) {
        a[2 * j] = er + oi;
        a[2 * j + 1] = -ei + or;
      }
    }
    this.complex(a, 1);
    const s = 2 / n;
    for (let i = 0; i < n; i++) a[i] *= s;
  }
}
