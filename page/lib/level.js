// Sample values and levels.

// Level in dB of an amplitude, floored at 1e-7 (-140 dB).
export function levelDb(x) {
  return 20 * Math.log10(Math.max(x, 1e-7));
}

// A sample value as the meters take it: NaN, null, infinities and absurd
// values count as silence.
export function cleanSample(v) {
  return v >= -1e9 && v <= 1e9 ? v : 0;
}
