// Spectrum: log-frequency trace of the mid signal, HOLD PEAKS and a cursor.
import { specPeak, binHz, peakHz } from '../../../lib/peak.js';
import { fmtPeakHz } from '../../../lib/fmt.js';
import { SPEC_FFT, SPEC_MIN, SPEC_MAX } from '../../blocks.js';
import { paint, paintGrid, strokeTrace } from '../screen.js';
import { gridText, hLine, vLine, keyedText, GRID_LABEL_ALPHA } from './marks.js';

const roSpec = { key: NaN, text: '' };
let f = null; // the frame being drawn (see display/loop.js)

const SPEC_BINS = SPEC_FFT / 2;
export const specX = new Float32Array(SPEC_BINS); // x of bin b as a share of the width
for (let b = 0; b < SPEC_BINS; b++) specX[b] = Math.log10(b + 1) / Math.log10(SPEC_BINS);
const SPEC_FREQS = [20, 50, 100, 300, 1000, 3000, 10000];
const SPEC_FLABELS = ['20', '50', '100', '300', '1k', '3k', '10k'];
const SPEC_LEVELS = [0, -20, -40, -60, -80];
const SPEC_LLABELS = ['0dB', '-20dB', '-40dB', '-60dB', '-80dB'];

// The height of level v (dB) on a screen h high (CSS px).
export function specY(v, h) {
  const d = v < SPEC_MIN ? SPEC_MIN : v > SPEC_MAX ? SPEC_MAX : v;
  return h - ((d - SPEC_MIN) / (SPEC_MAX - SPEC_MIN)) * h;
}

// The level lines' labels in the unit shown.
const specLabels = { rev: -1, texts: SPEC_LLABELS.slice() };
function specLevelLabels() {
  const u = f.units;
  if (specLabels.rev !== u.revision) {
    specLabels.rev = u.revision;
    specLabels.texts = u.name === 'dBFS' ? SPEC_LLABELS.slice() : SPEC_LEVELS.map((d) => u.axis(d, 'sine'));
  }
  return specLabels.texts;
}

function specGrid(c) {
  const { w, h } = f;
  c.save();
  c.lineWidth = 1;
  gridText(c);
  const sr = f.rate;
  for (let k = 0; k < SPEC_FREQS.length; k++) {
    const b = (SPEC_FREQS[k] * SPEC_FFT) / sr;
    const x = (Math.log10(b + 1) / Math.log10(SPEC_BINS)) * w;
    c.globalAlpha = 0.12;
    vLine(c, x, h);
    c.globalAlpha = GRID_LABEL_ALPHA;
    c.fillText(SPEC_FLABELS[k], x + 2, h - 6);
  }
  for (let k = 0; k < SPEC_LEVELS.length; k++) {
    const y = specY(SPEC_LEVELS[k], h);
    c.globalAlpha = 0.1;
    hLine(c, y, w);
    c.globalAlpha = GRID_LABEL_ALPHA;
    c.fillText(specLevelLabels()[k], 4, y < 12 ? y + 11 : y - 3);
  }
  c.restore();
}

// The levels specPath draws: the live trace or the held one.
let specLineOf = null;
// The end of one column of n points: its extremes in their order, then its
// last point (x, y).
function specColumnEnd(c, x, y, n, lo, hi, loFirst) {
  if (n > 1) {
    c.lineTo(x, loFirst ? lo : hi);
    c.lineTo(x, loFirst ? hi : lo);
  }
  c.lineTo(x, y);
}
// Above a few hundred hertz many bins share a column of device pixels; there
// the path goes only through the first, the lowest, the highest and the last
// point of each column, which lights the same pixels as going through every
// one, in a fraction of the time.
function specPath(c, ox, oy) {
  const v = specLineOf,
    w = f.w,
    h = f.h,
    dpr = f.dpr;
  let x = ox,
    y = oy + specY(v[0], h);
  c.moveTo(x, y);
  let col = Math.floor(x * dpr),
    n = 0,
    lo = y,
    hi = y,
    loAt = 0,
    hiAt = 0;
  for (let b = 1; b < SPEC_BINS; b++) {
    const bx = ox + specX[b] * w,
      by = oy + specY(v[b], h),
      bc = Math.floor(bx * dpr);
    if (bc !== col) {
      specColumnEnd(c, x, y, n, lo, hi, loAt < hiAt);
      col = bc;
      n = 0;
      lo = hi = by;
      loAt = hiAt = b;
    }
    if (by < lo) {
      lo = by;
      loAt = b;
    }
    if (by > hi) {
      hi = by;
      hiAt = b;
    }
    x = bx;
    y = by;
    n++;
  }
  specColumnEnd(c, x, y, n, lo, hi, loAt < hiAt);
}
function specLine(c, v) {
  specLineOf = v;
  strokeTrace(c, specPath);
}
function specTrace(c) {
  specLine(c, f.spectrum);
}

// HOLD PEAKS, drawn dimmer behind the live trace.
function specHeldTrace(c) {
  c.globalAlpha = 0.35;
  specLine(c, f.spectrumHeld);
  c.globalAlpha = 1;
}

// Bin under x on a screen w wide: the inverse of the log-frequency axis.
function specBinAt(x, w) {
  const b = Math.round(Math.pow(SPEC_BINS, x / w) - 1);
  return b < 0 ? 0 : b >= SPEC_BINS ? SPEC_BINS - 1 : b;
}
function specCursorLine(c) {
  c.globalAlpha = 0.5;
  vLine(c, f.cursorX, f.h);
  c.globalAlpha = 1;
}
// Readout text of the cursor: frequency, live and held level.
function specCursorText(b) {
  const lv = (v) =>
    !(v > -999 && Number.isFinite(v))
      ? '—'
      : f.units.name === 'dBFS'
        ? v.toFixed(1) + ' dB'
        : f.units.text(v, 'sine', -Infinity);
  return (
    'FFT · cursor ' +
    fmtPeakHz(binHz(b, f.rate, SPEC_FFT)) +
    ' Hz · live ' +
    lv(f.spectrum[b]) +
    (f.spectrumHeld ? ' · held ' + lv(f.spectrumHeld[b]) : '')
  );
}

const specRo = { hz: 0 };
// A peak below this is digital silence (no converter's noise is this low):
// there is no peak to name.
const SPEC_SILENT_DB = -150;
// To a tenth of a dB, as the cursor reads the same bin.
function specText(v) {
  if (!(v > SPEC_SILENT_DB)) return 'FFT · no signal';
  const level =
    f.units.name === 'dBFS' ? v.toFixed(1).replace(/^-0\.0$/, '0.0') + ' dB' : f.units.text(v, 'sine', -Infinity);
  return 'FFT · peak ' + fmtPeakHz(specRo.hz) + ' Hz · ' + level;
}

function drawSpectrum(frame) {
  f = frame;
  const ff = frame.spectrum;
  if (frame.grid) paintGrid(specGrid, frame.units.revision);
  if (frame.spectrumHeld) paint(specHeldTrace);
  paint(specTrace);
  const x = frame.cursorX;
  if (x !== null && x >= 0 && x <= frame.w) {
    paint(specCursorLine);
    roSpec.key = NaN;
    return specCursorText(specBinAt(x, frame.w));
  }
  const bin = specPeak(ff);
  const v = bin ? ff[bin] : -999;
  const hz = peakHz(ff, bin, frame.rate, SPEC_FFT);
  specRo.hz = hz;
  return keyedText(roSpec, hz * 1e7 + Math.round(v * 100) + frame.units.revision * 1e15, specText, v);
}

// Draws the frame's spectrum (and HOLD PEAKS' when on).
export const spectrumView = { glow: 'over', damage: false, uses: { spectrum: true }, draw: drawSpectrum };
