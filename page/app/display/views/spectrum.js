// Spectrum: log-frequency trace of the mid signal, HOLD PEAKS and a cursor.
import { specPeak, binHz, peakHz } from '../../../lib/peak.js';
import { fmtPeakHz } from '../../../lib/fmt.js';
import { SPEC_FFT, SPEC_MIN, SPEC_MAX } from '../../blocks.js';
import { state } from '../../state.js';
import { AudioSource, SR } from '../../source.js';
import { ro } from '../../status.js';
import { scr, cv, paint, paintGrid, strokeTrace } from '../screen.js';
import { gridText, hLine, vLine, roKeyed, GRID_LABEL_ALPHA } from './marks.js';
import { specHold, specHeld, holdSpectrum } from '../../measure/spectrum-hold.js';
import { levelText, axisLevelText, unitNow, units } from '../../unit-state.js';

const ff = new Float32Array(SPEC_FFT / 2);
export const specLive = ff;   // the trace as last drawn (dB per bin)
const roSpec = { key: NaN, text: '' };

const SPEC_BINS = SPEC_FFT / 2;
export const specX = new Float32Array(SPEC_BINS);   // x of bin b as a share of the width
for (let b = 0; b < SPEC_BINS; b++) specX[b] = Math.log10(b + 1) / Math.log10(SPEC_BINS);
const SPEC_FREQS = [20, 50, 100, 300, 1000, 3000, 10000];
const SPEC_FLABELS = ['20', '50', '100', '300', '1k', '3k', '10k'];
const SPEC_LEVELS = [0, -20, -40, -60, -80];
const SPEC_LLABELS = ['0dB', '-20dB', '-40dB', '-60dB', '-80dB'];

export function specY(v) {
  const d = v < SPEC_MIN ? SPEC_MIN : v > SPEC_MAX ? SPEC_MAX : v;
  return scr.H - (d - SPEC_MIN) / (SPEC_MAX - SPEC_MIN) * scr.H;
}

// The level lines' labels in the unit shown.
const specLabels = { rev: -1, texts: SPEC_LLABELS.slice() };
function specLevelLabels() {
  if (specLabels.rev !== units.revision) {
    specLabels.rev = units.revision;
    specLabels.texts = unitNow() === 'dBFS' ? SPEC_LLABELS.slice() : SPEC_LEVELS.map((d) => axisLevelText(d, 'sine'));
  }
  return specLabels.texts;
}

function specGrid(c) {
  c.save();
  c.lineWidth = 1;
  gridText(c);
  const sr = SR();
  for (let k = 0; k < SPEC_FREQS.length; k++) {
    const b = SPEC_FREQS[k] * SPEC_FFT / sr;
    const x = Math.log10(b + 1) / Math.log10(SPEC_BINS) * scr.W;
    c.globalAlpha = 0.12;
    vLine(c, x);
    c.globalAlpha = GRID_LABEL_ALPHA;
    c.fillText(SPEC_FLABELS[k], x + 2, scr.H - 6);
  }
  for (let k = 0; k < SPEC_LEVELS.length; k++) {
    const y = specY(SPEC_LEVELS[k]);
    c.globalAlpha = 0.1;
    hLine(c, y);
    c.globalAlpha = GRID_LABEL_ALPHA;
    c.fillText(specLevelLabels()[k], 4, y < 12 ? y + 11 : y - 3);
  }
  c.restore();
}

// The levels specPath draws: the live trace or the held one.
let specLineOf = ff;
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
  const v = specLineOf, w = scr.W, dpr = scr.DPR;
  let x = ox, y = oy + specY(v[0]);
  c.moveTo(x, y);
  let col = Math.floor(x * dpr), n = 0, lo = y, hi = y, loAt = 0, hiAt = 0;
  for (let b = 1; b < SPEC_BINS; b++) {
    const bx = ox + specX[b] * w, by = oy + specY(v[b]), bc = Math.floor(bx * dpr);
    if (bc !== col) {
      specColumnEnd(c, x, y, n, lo, hi, loAt < hiAt);
      col = bc; n = 0; lo = hi = by; loAt = hiAt = b;
    }
    if (by < lo) { lo = by; loAt = b; }
    if (by > hi) { hi = by; hiAt = b; }
    x = bx; y = by; n++;
  }
  specColumnEnd(c, x, y, n, lo, hi, loAt < hiAt);
}
function specLine(c, v) {
  specLineOf = v;
  strokeTrace(c, specPath);
}
function specTrace(c) { specLine(c, ff); }

// HOLD PEAKS, drawn dimmer behind the live trace.
function specHeldTrace(c) {
  c.globalAlpha = 0.35;
  specLine(c, specHeld);
  c.globalAlpha = 1;
}

// Cursor: the pointer's x over the screen (CSS px), null when it is away.
let specCursorX = null;
// Bin under x: the inverse of the log-frequency axis.
function specBinAt(x) {
  const b = Math.round(Math.pow(SPEC_BINS, x / scr.W) - 1);
  return b < 0 ? 0 : b >= SPEC_BINS ? SPEC_BINS - 1 : b;
}
function specCursorLine(c) {
  c.globalAlpha = 0.5;
  vLine(c, specCursorX);
  c.globalAlpha = 1;
}
// Readout text of the cursor: frequency, live and held level.
function specCursorText(b) {
  const lv = (v) => (!(v > -999 && Number.isFinite(v)) ? '—' : unitNow() === 'dBFS' ? v.toFixed(1) + ' dB' : levelText(v, 'sine', -Infinity));
  return 'FFT · cursor ' + fmtPeakHz(binHz(b, SR(), SPEC_FFT)) + ' Hz · live ' + lv(ff[b]) +
    (specHold.on ? ' · held ' + lv(specHeld[b]) : '');
}

const specRo = { hz: 0 };
// A peak below this is digital silence (no converter's noise is this low):
// there is no peak to name.
const SPEC_SILENT_DB = -150;
// To a tenth of a dB, as the cursor reads the same bin.
function specText(v) {
  if (!(v > SPEC_SILENT_DB)) return 'FFT · no signal';
  const level = unitNow() === 'dBFS' ? v.toFixed(1).replace(/^-0\.0$/, '0.0') + ' dB' : levelText(v, 'sine', -Infinity);
  return 'FFT · peak ' + fmtPeakHz(specRo.hz) + ' Hz · ' + level;
}

export function drawSpectrum() {
  AudioSource.spectrum(ff);
  if (state.gridOn) paintGrid(specGrid, units.revision);
  if (specHold.on) {
    holdSpectrum(ff);
    paint(specHeldTrace);
  }
  paint(specTrace);
  if (specCursorX !== null && specCursorX >= 0 && specCursorX <= scr.W) {
    const b = specBinAt(specCursorX);
    paint(specCursorLine);
    roSpec.key = NaN;
    ro(specCursorText(b));
    return;
  }
  const bin = specPeak(ff);
  const v = bin ? ff[bin] : -999;
  const hz = peakHz(ff, bin, SR(), SPEC_FFT);
  specRo.hz = hz;
  roKeyed(roSpec, hz * 1e7 + Math.round(v * 100) + units.revision * 1e15, specText, v);
}

cv.addEventListener('pointermove', (e) => {
  const r = cv.getBoundingClientRect();
  specCursorX = e.clientX - r.left;
});
cv.addEventListener('pointerleave', () => { specCursorX = null; });

drawSpectrum.glowLayer = true;
