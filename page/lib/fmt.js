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

// The tone's frequency with its unit: "1.00 kHz", "100 Hz".
export function fmtFreqHz(f) {
  return f >= 1000 ? (f / 1000).toFixed(2) + ' kHz' : Math.round(f) + ' Hz';
}

// The sweep: 20 Hz to 20 kHz, a hundredth of a decade per display frame
// (1/60 s), so one pass of three decades takes 300 frames.
export const SWEEP_SECONDS = 300 / 60;
export const SWEEP_TEXT = '20 Hz–20 kHz / ' + SWEEP_SECONDS.toFixed(1) + ' s';
export const SWEEP_HINT =
  'SWEEP - 20 Hz to 20 kHz, one pass every ' + SWEEP_SECONDS.toFixed(1) + ' s, then again from 20 Hz.';

// The FREQ value text: the tone's frequency, or the sweep's range and period.
export function genFreqText(type, f) {
  return type === 'sweep' ? SWEEP_TEXT : fmtFreqHz(f);
}

// The LEVEL value text: "-20.0 dB".
export function fmtLevelDb(v) {
  return Number(v).toFixed(1) + ' dB';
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

// Display gain readout: "+3.5 dB", "0.0 dB", "-6.0 dB".
export function fmtDb(d) {
  return (d > 0 ? '+' : '') + d.toFixed(1) + ' dB';
}

// A delay in ms to a hundredth, without a sign on zero: "1.25 ms", "0.00 ms".
export function fmtDelayMs(ms) {
  return (Math.abs(ms) < 0.005 ? 0 : ms).toFixed(2) + ' ms';
}
