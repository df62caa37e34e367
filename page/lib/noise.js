// Noise for the tone generator.

// Fills out with uniform white noise in [-1, 1) (pink false) or pink noise
// (pink true, a three-pole approximation of a -3 dB/octave slope).
// rand: a function returning uniform values in [0, 1).
export function fillNoise(out, pink, rand) {
  let b0 = 0,
    b1 = 0,
    b2 = 0;
  for (let i = 0; i < out.length; i++) {
    const w = rand() * 2 - 1;
    if (!pink) {
      out[i] = w;
      continue;
    }
    b0 = 0.99765 * b0 + 0.099046 * w;
    b1 = 0.963 * b1 + 0.2965164 * w;
    b2 = 0.57 * b2 + 1.0526913 * w;
    out[i] = (b0 + b1 + b2 + 0.1848 * w) * 0.2;
  }
}
