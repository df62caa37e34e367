// Scope: the left channel over one block, free running or triggered.
import { fS, tL } from '../../blocks.js';
import { levelDb } from '../../../lib/level.js';
import { findTrigger } from '../../../lib/trigger.js';
import { state } from '../../state.js';
import { SR } from '../../source.js';
import { scr, paint, paintGrid, strokeTrace, damage } from '../screen.js';
import { gridText, hLine, vLine, roKeyed } from './marks.js';

const roScope = { key: NaN, text: '' };

const SCOPE_AMPS = [1, 0.5, 0, -0.5, -1];
const SCOPE_LABELS = ['1.0 / 0dB', '0.5 / -6', '0', '-0.5', '-1.0'];
const scopeMs = { sr: 0, labels: [] };

function scopeGrid(c) {
  c.save();
  c.lineWidth = 1;
  gridText(c);
  for (let k = 0; k < 5; k++) {
    const y = scr.H / 2 - SCOPE_AMPS[k] * (scr.H / 2 * 0.9);
    c.globalAlpha = SCOPE_AMPS[k] === 0 ? 0.2 : 0.1;
    hLine(c, y);
    c.globalAlpha = 0.4;
    c.fillText(SCOPE_LABELS[k], 4, y - 3);
  }
  const sr = SR();
  if (sr !== scopeMs.sr) {
    scopeMs.sr = sr;
    const totalMs = fS / sr * 1000;
    for (let i = 1; i <= 7; i++) scopeMs.labels[i - 1] = (totalMs * i / 8).toFixed(0) + 'ms';
  }
  for (let i = 1; i <= 7; i++) {
    const x = scr.W * i / 8;
    c.globalAlpha = 0.1;
    vLine(c, x);
    c.globalAlpha = 0.35;
    c.fillText(scopeMs.labels[i - 1], x + 2, scr.H - 6);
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
  return 'TIME · ' + (state.trigOn ? 'trig' : 'free') + ' · pk ' + (d === d ? d.toFixed(1) : '—') + ' dBFS';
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
  if (state.gridOn) paintGrid(scopeGrid);
  paint(scopeTrace);
  const d = state.noFlow ? NaN : levelDb(pk);
  roKeyed(roScope, (state.trigOn ? 1e7 : 0) + (d === d ? Math.round(d * 1000) : -1e6), scopeText, d);
}

drawScope.glowLayer = true;
drawScope.damage = true;
