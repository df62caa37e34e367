// Spectrum peak: the bin from 1 up with the largest value (dB), the first on
// a tie; 0 when no bin exceeds -999 dB (bin 0, DC, never counts).
export function specPeak(ff) {
  let best = 0,
    v = -999;
  for (let b = 1; b < ff.length; b++) {
    if (ff[b] > v) {
      v = ff[b];
      best = b;
    }
  }
  return best;
}

// Nearest whole Hz of bin b of an n-point transform at rate sr (Hz).
export function binHz(b, sr, n) {
  return Math.round((b * sr) / n);
}

// Bins either side of the peak that its frequency is taken from: the main
// lobe of the flat-top window the spectrum is read through.
const LOBE = 4;

// Frequency of the tone peaking in bin b of the spectrum ff (dB) of an
// n-point transform at rate sr, to the nearest whole Hz: the power-weighted
// centre of the peak's main lobe. A bin alone is up to half a bin (3 Hz at
// 48 kHz) off, and off by a different amount at another rate; the lobe's
// centre is the tone's frequency to a small fraction of a bin. 0 for bin 0.
export function peakHz(ff, b, sr, n) {
  if (!(b > 0)) return 0;
  const lo = Math.max(1, b - LOBE),
    hi = Math.min(ff.length - 1, b + LOBE);
  let sw = 0,
    sk = 0;
  for (let k = lo; k <= hi; k++) {
    const p = Math.pow(10, (ff[k] - ff[b]) / 10);
    if (!(p > 0)) continue;
    sw += p;
    sk += p * k;
  }
  return sw > 0 ? Math.round(((sk / sw) * sr) / n) : binHz(b, sr, n);
}
