// Scope: the left channel over one block, free running or triggered.
import { levelDb } from '../../../lib/level.js';
import { findTrigger } from '../../../lib/trigger.js';
import { paint, paintGrid, strokeTrace, damage } from '../screen.js';
import { SCOPE_LINES, scopeAmpLabels, timeTicks, fixed1 } from '../../../lib/scale.js';
import { fmtDb } from '../../../lib/fmt.js';
import { gridText, hLine, vLine, keyedText, GRID_LABEL_ALPHA } from './marks.js';

const roScope = { key: NaN, text: '' };
let f = null; // the frame being drawn (see display/loop.js)

// Amplitude lines in the signal's own units (full scale = 1), following the
// display gain; time ticks at even steps over the untriggered span.
const scopeLabels = { gainDb: NaN, rev: -1, amps: [], sr: 0, w: -1, ticks: [] };

function scopeGrid(c) {
  const { w, h } = f;
  c.save();
  c.lineWidth = 1;
  gridText(c);
  if (f.gainDb !== scopeLabels.gainDb || f.units.revision !== scopeLabels.rev) {
    scopeLabels.gainDb = f.gainDb;
    scopeLabels.rev = f.units.revision;
    scopeLabels.amps = scopeAmpLabels(f.gainDb);
    // In a calibrated unit the lines read volts.
    const g = Math.pow(10, f.gainDb / 20);
    for (let k = 0; k < SCOPE_LINES.length; k++) {
      const v = f.units.sampleAxis(SCOPE_LINES[k] / g);
      if (v !== null) scopeLabels.amps[k] = v;
    }
  }
  for (let k = 0; k < SCOPE_LINES.length; k++) {
    const y = h / 2 - SCOPE_LINES[k] * ((h / 2) * 0.9);
    c.globalAlpha = SCOPE_LINES[k] === 0 ? 0.2 : 0.1;
    hLine(c, y, w);
    c.globalAlpha = GRID_LABEL_ALPHA;
    c.fillText(scopeLabels.amps[k], 4, y < 12 ? y + 10 : y - 3);
  }
  const sr = f.rate;
  if (sr !== scopeLabels.sr || w !== scopeLabels.w) {
    scopeLabels.sr = sr;
    scopeLabels.w = w;
    scopeLabels.ticks = timeTicks((f.length / sr) * 1000, Math.min(9, w / 48));
  }
  const totalMs = (f.length / sr) * 1000;
  for (const t of scopeLabels.ticks) {
    const x = (w * t.ms) / totalMs;
    c.globalAlpha = 0.1;
    vLine(c, x, h);
    c.globalAlpha = GRID_LABEL_ALPHA;
    // a tick close to the right edge keeps its line only
    if (x + 2 + c.measureText(t.text).width <= w - 2) c.fillText(t.text, x + 2, h - 6);
  }
  c.restore();
}

let scopeStart = 0;
function scopePath(c, ox, oy) {
  const v = f.left,
    m = f.length - scopeStart;
  const dx = f.w / m,
    cy = f.h / 2 + oy,
    a = f.gain * ((f.h / 2) * 0.9);
  c.moveTo(ox, cy - v[scopeStart] * a);
  for (let j = 1; j < m; j++) c.lineTo(ox + j * dx, cy - v[scopeStart + j] * a);
}
function scopeTrace(c) {
  strokeTrace(c, scopePath);
}

// d: the peak in dB, or NaN while the host's stream has stopped ("—").
function scopeText(d) {
  const pk = f.units.name === 'dBFS' ? (d === d ? fixed1(d) : '—') + ' dBFS' : d === d ? f.units.text(d, 'peak') : '—';
  return 'TIME · ' + (f.trigger ? 'trig' : 'free') + ' · pk ' + pk + (f.gainDb ? ' · gain ' + fmtDb(f.gainDb) : '');
}

function drawScope(frame) {
  f = frame;
  const v = frame.left,
    n = frame.length;
  scopeStart = frame.trigger ? findTrigger(v, n / 2) : 0;
  // the trace's reach: the extremes of what it shows; the peak of the block
  let lo = Infinity,
    hi = -Infinity,
    pk = 0;
  for (let i = 0; i < n; i++) {
    const x = v[i];
    if (i >= scopeStart) {
      if (x < lo) lo = x;
      if (x > hi) hi = x;
    }
    const m = Math.abs(x);
    if (m > pk) pk = m;
  }
  const cy = frame.h / 2,
    a = frame.gain * ((frame.h / 2) * 0.9);
  if (hi >= lo) damage(0, cy - hi * a, frame.w, cy - lo * a);
  else damage(0, cy, frame.w, cy);
  if (frame.grid) paintGrid(scopeGrid, frame.gainDb + ':' + frame.units.revision);
  paint(scopeTrace);
  const d = frame.noFlow ? NaN : levelDb(pk);
  return keyedText(
    roScope,
    (frame.trigger ? 1e7 : 0) +
      (d === d ? Math.round(d * 1000) : -1e6) +
      frame.gainDb * 1e9 +
      frame.units.revision * 1e12,
    scopeText,
    d
  );
}

export const scopeView = { glow: 'over', damage: true, draw: drawScope };
