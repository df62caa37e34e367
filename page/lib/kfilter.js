// K-weighting filters (loudness pre-filter): a high-shelf followed by a
// high-pass, designed for any sample rate, run as direct-form-I biquads.
// At 48000 Hz the designs give the standard's tabulated coefficients.

// Coefficients { b0, b1, b2, a1, a2 } (a0 normalised to 1) of the shelf stage
// for sample rate fs (Hz).
export function kShelf(fs) {
  const f0 = 1681.974450955533; // Hz
  const G = 3.999843853973347; // dB
  const Q = 0.7071752369554196;
  const K = Math.tan((Math.PI * f0) / fs);
  const Vh = Math.pow(10, G / 20);
  const Vb = Math.pow(Vh, 0.4996667741545416);
  const a0 = 1 + K / Q + K * K;
  return {
    b0: (Vh + (Vb * K) / Q + K * K) / a0,
    b1: (2 * (K * K - Vh)) / a0,
    b2: (Vh - (Vb * K) / Q + K * K) / a0,
    a1: (2 * (K * K - 1)) / a0,
    a2: (1 - K / Q + K * K) / a0,
  };
}

// Coefficients of the high-pass stage for sample rate fs (Hz). The numerator
// is 1, -2, 1 as tabulated (not divided by a0).
export function kHighpass(fs) {
  const f0 = 38.13547087602444; // Hz
  const Q = 0.5003270373238773;
  const K = Math.tan((Math.PI * f0) / fs);
  const a0 = 1 + K / Q + K * K;
  return { b0: 1, b1: -2, b2: 1, a1: (2 * (K * K - 1)) / a0, a2: (1 - K / Q + K * K) / a0 };
}
