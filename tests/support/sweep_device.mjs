// The bench device that the sweep measurement is tested against, in closed
// form and as a sample-by-sample simulation: a linear filter (2nd-order
// Butterworth high-pass at 50 Hz, 1st-order low-pass at 12 kHz, both by the
// bilinear transform with the corner pre-warped, and a gain of -3 dB), then a
// memoryless curve y = x + a2 x^2 + a3 x^3, then a delay of whole samples.
// The C++ stand-in (tests/support/sweep_device.cpp) runs the same filter and
// curve on a sound server's stream.
//
// a2 and a3 put H2 and H3 at -50 and -60 dB re the fundamental for a 1 kHz
// sine at DEVICE_LEVEL before the filter.

export const DEVICE_HP_HZ = 50;
export const DEVICE_LP_HZ = 12000;
export const DEVICE_GAIN_DB = -3;
export const DEVICE_LEVEL = 0.5;          // the test's sweep level (-6 dBFS)
export const DEVICE_A2 = 0.0178;
export const DEVICE_A3 = 0.0318;

// Biquad coefficients (b0, b1, b2, a1, a2; a0 = 1) of the device at rate fs.
export function deviceFilters(fs) {
  const g = Math.pow(10, DEVICE_GAIN_DB / 20);
  // 2nd-order Butterworth high-pass
  const K = Math.tan(Math.PI * DEVICE_HP_HZ / fs), Q = Math.SQRT1_2;
  const n = 1 / (1 + K / Q + K * K);
  const hp = [n, -2 * n, n, 2 * (K * K - 1) * n, (1 - K / Q + K * K) * n];
  // 1st-order low-pass, with the gain
  const W = Math.tan(Math.PI * DEVICE_LP_HZ / fs);
  const lp = [g * W / (1 + W), g * W / (1 + W), 0, (W - 1) / (1 + W), 0];
  return [hp, lp];
}

// |G(f)| of the linear part at rate fs.
export function deviceGain(f, fs) {
  let m = 1;
  const w = 2 * Math.PI * f / fs;
  for (const [b0, b1, b2, a1, a2] of deviceFilters(fs)) {
    const nr = b0 + b1 * Math.cos(w) + b2 * Math.cos(2 * w), ni = -b1 * Math.sin(w) - b2 * Math.sin(2 * w);
    const dr = 1 + a1 * Math.cos(w) + a2 * Math.cos(2 * w), di = -a1 * Math.sin(w) - a2 * Math.sin(2 * w);
    m *= Math.hypot(nr, ni) / Math.hypot(dr, di);
  }
  return m;
}

// What the measurement should read for a sine of amplitude A at f Hz:
// { gainDb: fundamental out re A, h2Db, h3Db: re the fundamental }.
// With B = A |G(f)| at the curve: fundamental B (1 + 3 a3 B^2 / 4),
// H2 a2 B^2 / 2, H3 a3 B^3 / 4.
export function deviceExpected(f, fs, A = DEVICE_LEVEL, a2 = DEVICE_A2, a3 = DEVICE_A3) {
  const G = deviceGain(f, fs), B = A * G;
  const fund = B * (1 + 0.75 * a3 * B * B);
  return {
    gainDb: 20 * Math.log10(fund / A),
    h2Db: 20 * Math.log10(Math.abs(a2) * B * B / 2 / fund),
    h3Db: 20 * Math.log10(Math.abs(a3) * B * B * B / 4 / fund),
  };
}

// The filter and the curve, sample by sample, keeping their state between
// calls (no delay).
export class DeviceStream {
  constructor({ fs, a2 = DEVICE_A2, a3 = DEVICE_A3, drive = 1 }) {
    this.fl = deviceFilters(fs);
    this.st = this.fl.map(() => [0, 0]);
    Object.assign(this, { a2, a3, drive });
  }

  // x → out (same length; may be the same array).
  process(x, out = new Float32Array(x.length)) {
    const { fl, st, a2, a3, drive } = this;
    for (let i = 0; i < x.length; i++) {
      let v = x[i];
      for (let j = 0; j < fl.length; j++) {
        // transposed direct form II
        const [b0, b1, b2, c1, c2] = fl[j], z = st[j];
        const o = b0 * v + z[0];
        z[0] = b1 * v - c1 * o + z[1];
        z[1] = b2 * v - c2 * o;
        v = o;
      }
      v *= drive;
      out[i] = v + a2 * v * v + a3 * v * v * v;
    }
    return out;
  }
}

// Where the device's impulse response peaks (samples), its delay aside: the
// low-pass moves it by a sample at high rates.
export function devicePeak(fs) {
  const x = new Float32Array(64);
  x[0] = 1;
  const y = new DeviceStream({ fs, a2: 0, a3: 0 }).process(x);
  let p = 0;
  for (let i = 1; i < y.length; i++) if (Math.abs(y[i]) > Math.abs(y[p])) p = i;
  return p;
}

// Runs the device over x (one channel) into a new Float32Array of `length`
// samples: filtered, curved, delayed by `delay` samples, with optional white
// noise of RMS `noise` (seeded), an extra gain `drive` before the curve and a
// hard clip at full scale.
export function runDevice(x, length, { fs, delay = 0, a2 = DEVICE_A2, a3 = DEVICE_A3, noise = 0, drive = 1,
  seed = 1, clip = true } = {}) {
  const y = new Float32Array(length);
  const src = new Float32Array(Math.max(0, length - delay));
  src.set(x.subarray(0, Math.min(x.length, src.length)));
  y.set(new DeviceStream({ fs, a2, a3, drive }).process(src), delay);
  let s = seed >>> 0;
  const rnd = () => { s = (s * 1664525 + 1013904223) >>> 0; return s / 4294967296; };
  if (noise > 0) {
    // Gaussian by Box-Muller
    for (let i = 0; i < length; i++) {
      const u = rnd() || 1e-12, w = rnd();
      y[i] += noise * Math.sqrt(-2 * Math.log(u)) * Math.cos(2 * Math.PI * w);
    }
  }
  if (clip) for (let i = 0; i < length; i++) y[i] = Math.max(-1, Math.min(1, y[i]));
  return y;
}
