// Phase: goniometer (mid up, side across) and the correlation bar.
import { correlation } from '../../../lib/corr.js';
import { fS, tL, tR } from '../../blocks.js';
import { state } from '../../state.js';
import { scr, paint, paintGrid, strokeTrace } from '../screen.js';
import { gridText, roKeyed } from './marks.js';

const roPhase = { key: NaN, text: '' };

export const ph = { cx: 0, cy: 0, rad: 0, corr: 0 };

export function phaseGeom() {
  ph.cx = scr.W / 2;
  ph.cy = scr.H / 2 - 12;
  ph.rad = Math.min(scr.W, scr.H - 46) / 2 * 0.82;
}

function phaseGrid(c) {
  const { cx, cy, rad } = ph;
  const d = rad * 0.707;
  c.save();
  gridText(c);
  c.globalAlpha = 0.14;
  c.beginPath(); c.arc(cx, cy, rad, 0, 2 * Math.PI); c.stroke();
  c.beginPath(); c.arc(cx, cy, rad / 2, 0, 2 * Math.PI); c.stroke();
  c.beginPath(); c.moveTo(cx, cy - rad); c.lineTo(cx, cy + rad); c.stroke();
  c.beginPath(); c.moveTo(cx - rad, cy); c.lineTo(cx + rad, cy); c.stroke();
  c.beginPath(); c.moveTo(cx - d, cy - d); c.lineTo(cx + d, cy + d); c.stroke();
  c.beginPath(); c.moveTo(cx + d, cy - d); c.lineTo(cx - d, cy + d); c.stroke();
  c.globalAlpha = 0.45;
  c.fillText('M', cx - 4, cy - rad - 3);
  c.fillText('S', cx + rad + 3, cy + 3);
  c.fillText('L', cx - d - 10, cy - d - 2);
  c.fillText('R', cx + d + 4, cy - d - 2);
  c.globalAlpha = 0.25;
  c.fillText('0dB', cx + 4, cy - rad + 11);
  c.fillText('-6dB', cx + 4, cy - rad / 2 + 11);
  c.restore();
}

// Mid up, side across; left-only signal runs up the "L" diagonal (up-left),
// right-only up the "R" diagonal (up-right).
function phasePath(c, ox, oy) {
  const cx = ph.cx + ox, cy = ph.cy + oy;
  const s = ph.rad * 0.707 * state.gain;
  for (let i = 0; i < fS; i++) {
    const m = (tL[i] + tR[i]) * 0.707;
    const sd = (tL[i] - tR[i]) * 0.707;
    const x = cx - sd * s, y = cy - m * s;
    if (i) c.lineTo(x, y); else c.moveTo(x, y);
  }
}
export function phaseTrace(c) { strokeTrace(c, phasePath); }

function corrBarDraw(c) {
  const y = scr.H - 22, bx = 44, bw = scr.W - 88, mid = bx + bw / 2;
  c.globalAlpha = 0.22;
  c.fillRect(bx, y - 4, bw, 8);
  c.globalAlpha = 1;
  c.fillRect(mid - 1, y - 9, 2, 18);
  c.beginPath();
  c.arc(mid + ph.corr * bw / 2, y, 5, 0, 2 * Math.PI);
  c.fill();
  gridText(c);
  c.globalAlpha = 0.5;
  c.fillText('-1', bx - 4, y - 13);
  c.fillText('0', mid - 3, y - 13);
  c.fillText('+1', bx + bw - 6, y - 13);
  c.globalAlpha = 1;
}

function corrBar(cr) {
  ph.corr = cr;
  paint(corrBarDraw);
}

function phaseText(cr) { return 'PHASE · corr ' + cr.toFixed(2); }

export function drawPhase() {
  phaseGeom();
  // a screen too low for the circle (46 px or less) keeps only the bar and readout
  const room = ph.rad >= 1;
  if (state.gridOn && room) paintGrid(phaseGrid);
  if (room) paint(phaseTrace);
  const cr = correlation(tL, tR);
  corrBar(cr);
  roKeyed(roPhase, Math.round(cr * 1e5), phaseText, cr);
}

drawPhase.glowLayer = true;
