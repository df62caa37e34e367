// Spectrum peak: the bin from 1 up with the largest value (dB), the first on
// a tie; 0 when no bin exceeds -999 dB (bin 0, DC, never counts).
export function specPeak(ff) {
  let best = 0, v = -999;
  for (let b = 1; b < ff.length; b++) {
    if (ff[b] > v) { v = ff[b]; best = b; }
  }
  return best;
}

// Nearest whole Hz of bin b of an n-point transform at rate sr (Hz).
export function binHz(b, sr, n) {
  return Math.round(b * sr / n);
}
