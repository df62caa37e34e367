// Number formats of the page.

// Frequency text: from 1000 Hz up f/1000 with two decimals and "k"
// (1000 -> "1.00k"), below that the nearest whole number (19.95 -> "20").
export function fmtF(f) {
  return f >= 1000 ? (f / 1000).toFixed(2) + 'k' : String(Math.round(f));
}

// Peak frequency of the spectrum readout; hz is a whole number of Hz.
// Above 999 Hz in kHz with two decimals and "k", else the integer.
export function fmtPeakHz(hz) {
  return hz > 999 ? (hz / 1000).toFixed(2) + 'k' : String(hz);
}

// A device name as shown: at most `max` characters (whole code points), the
// end replaced by "…" when it is longer. The full name goes in a tooltip.
export const NAME_MAX = 40;
export function shortName(name, max = NAME_MAX) {
  const s = String(name);
  if (s.length <= max) return s;
  const chars = Array.from(s);
  return chars.length <= max ? s : chars.slice(0, max - 1).join('') + '…';
}
