// Scope: the left channel over one block, free running or triggered.
import { fS, tL } from '../../blocks.js';
import { levelDb } from '../../../lib/level.js';
import { findTrigger } from '../../../lib/trigger.js';
import { state } from '../../state.js';
import { SR } from '../../source.js';
import { scr, paint, paintGrid, strokeTrace, damage } from '../screen.js';
import { SCOPE_LINES, scopeAmpLabels, timeTicks, fixed1 } from '../../../lib/scale.js';
import { fmtDb } from '../../../lib/settings.js';
import { gridText, hLine, vLine, roKeyed, GRID_LABEL_ALPHA } from './marks.js';
import { levelText, sampleAxisText, unitNow, units } from '../../unit-state.js';

const roScope = { key: NaN, text: '' };

// Amplitude lines in the signal's own units (full scale = 1), following the
// display gain; time ticks at even steps over the untriggered span.
const scopeLabels = { gainDb: NaN, rev: -1, amps: [], sr: 0, w: -1, ticks: [] };

function scopeGrid(c) {
  c.save();
  c.lineWidth = 1;
  gridText(c);
  if (state.gainDb !== scopeLabels.gainDb || units.revision !== scopeLabels.rev) {
    scopeLabels.gainDb = state.gainDb;
    scopeLabels.rev = units.revision;
    scopeLabels.amps = scopeAmpLabels(state.gainDb);
    // In a calibrated unit the lines read volts.
    const g = Math.pow(10, state.gainDb / 20);
    for (let k = 0; k < SCOPE_LINES.length; k++) {
      const v = sampleAxisText(SCOPE_LINES[k] / g);
      if (v !== null) scopeLabels.amps[k] = v;
    }
  }
  for (let k = 0; k < SCOPE_LINES.length; k++) {
    const y = scr.H / 2 - SCOPE_LINES[k] * (scr.H / 2 * 0.9);
    c.globalAlpha = SCOPE_LINES[k] === 0 ? 0.2 : 0.1;
    hLine(c, y);
    c.globalAlpha = GRID_LABEL_ALPHA;
    c.fillText(scopeLabels.amps[k], 4, y < 12 ? y + 10 : y - 3);
  }
  const sr = SR();
  if (sr !== scopeLabels.sr || scr.W !== scopeLabels.w) {
    scopeLabels.sr = sr;
    scopeLabels.w = scr.W;
    scopeLabels.ticks = timeTicks(fS / sr * 1000, Math.min(9, scr.W / 48));
  }
  const totalMs = fS / sr * 1000;
  for (const t of scopeLabels.ticks) {
    const x = scr.W * t.ms / totalMs;
    c.globalAlpha = 0.1;
    vLine(c, x);
    c.globalAlpha = GRID_LABEL_ALPHA;
    // a tick close to the right edge keeps its line only
    if (x + 2 + c.measureText(t.text).width <= scr.W - 2) c.fillText(t.text, x + 2, scr.H - 6);
  }
  c.restore();
}

let scopeStart = 0;
function scopePath(c, ox, oy) {
  const m = fS - scopeStart;
  const dx = scr.W / m, cy = scr.H / 2 + oy, a = state.gain * (scr.H / 2 * 0.9);
  c.moveTo(ox, cy - tL[scopeStart] * a);
  for (let j = 1; j < m; j++) c.lineTo(ox + j * dx, cy - tL[scopeStart + j] * a);
}
function scopeTrace(c) { strokeTrace(c, scopePath); }

// d: the peak in dB, or NaN while the host's stream has stopped ("—").
function scopeText(d) {
  const pk = unitNow() === 'dBFS' ? (d === d ? fixed1(d) : '—') + ' dBFS' : d === d ? levelText(d, 'peak') : '—';
  return 'TIME · ' + (state.trigOn ? 'trig' : 'free') + ' · pk ' + pk +
    (state.gainDb ? ' · gain ' + fmtDb(state.gainDb) : '');
}

export function drawScope() {
  scopeStart = state.trigOn ? findTrigger(tL, fS / 2) : 0;
  // the trace's reach: the extremes of what it shows; the peak of the block
  let lo = Infinity, hi = -Infinity, pk = 0;
  for (let i = 0; i < fS; i++) {
    const v = tL[i];
    if (i >= scopeStart) {
      if (v < lo) lo = v;
      if (v > hi) hi = v;
    }
    const m = Math.abs(v);
    if (m > pk) pk = m;
  }
  const cy = scr.H / 2, a = state.gain * (scr.H / 2 * 0.9);
  if (hi >= lo) damage(0, cy - hi * a, scr.W, cy - lo * a);
  else damage(0, cy, scr.W, cy);
  if (state.gridOn) paintGrid(scopeGrid, state.gainDb + ':' + units.revision);
  paint(scopeTrace);
  const d = state.noFlow ? NaN : levelDb(pk);
  roKeyed(roScope, (state.trigOn ? 1e7 : 0) + (d === d ? Math.round(d * 1000) : -1e6) + state.gainDb * 1e9 + units.revision * 1e12, scopeText, d);
}

drawScope.glowLayer = true;
drawScope.damage = true;
