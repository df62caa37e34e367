// Phase: goniometer (mid up, side across) and the correlation bar.
import { correlation } from '../../../lib/corr.js';
import { paint, paintGrid, strokeTrace, damage } from '../screen.js';
import { circleDb } from '../../../lib/scale.js';
import { fmtDb } from '../../../lib/fmt.js';
import { gridText, keyedText, GRID_LABEL_ALPHA } from './marks.js';

const roPhase = { key: NaN, text: '' };
let f = null; // the frame being drawn (see display/loop.js)

// The circle's centre and radius (CSS px) and the correlation shown.
export const ph = { cx: 0, cy: 0, rad: 0, corr: 0 };

export function phaseGeom(frame) {
  ph.cx = frame.w / 2;
  ph.cy = frame.h / 2 - 12;
  ph.rad = (Math.min(frame.w, frame.h - 46) / 2) * 0.82;
}

function phaseGrid(c) {
  const { cx, cy, rad } = ph;
  const d = rad * 0.707;
  c.save();
  gridText(c);
  c.globalAlpha = 0.14;
  c.beginPath();
  c.arc(cx, cy, rad, 0, 2 * Math.PI);
  c.stroke();
  c.beginPath();
  c.arc(cx, cy, rad / 2, 0, 2 * Math.PI);
  c.stroke();
  c.beginPath();
  c.moveTo(cx, cy - rad);
  c.lineTo(cx, cy + rad);
  c.stroke();
  c.beginPath();
  c.moveTo(cx - rad, cy);
  c.lineTo(cx + rad, cy);
  c.stroke();
  c.beginPath();
  c.moveTo(cx - d, cy - d);
  c.lineTo(cx + d, cy + d);
  c.stroke();
  c.beginPath();
  c.moveTo(cx + d, cy - d);
  c.lineTo(cx - d, cy + d);
  c.stroke();
  c.globalAlpha = GRID_LABEL_ALPHA;
  c.fillText('M', cx - 4, cy - rad - 3);
  c.fillText('S', cx + rad + 3, cy + 3);
  c.fillText('L', cx - d - 10, cy - d - 2);
  c.fillText('R', cx + d + 4, cy - d - 2);
  // the circles in the signal's own level: they follow the display gain
  c.fillText(circleDb(0, f.gainDb), cx + 4, cy - rad + 11);
  c.fillText(circleDb(-6, f.gainDb), cx + 4, cy - rad / 2 + 11);
  c.restore();
}

// Mid up, side across; left-only signal runs up the "L" diagonal (up-left),
// right-only up the "R" diagonal (up-right).
function phasePath(c, ox, oy) {
  const cx = ph.cx + ox,
    cy = ph.cy + oy,
    l = f.left,
    r = f.right,
    n = f.length;
  const s = ph.rad * 0.707 * f.gain;
  for (let i = 0; i < n; i++) {
    const m = (l[i] + r[i]) * 0.707;
    const sd = (l[i] - r[i]) * 0.707;
    const x = cx - sd * s,
      y = cy - m * s;
    if (i) c.lineTo(x, y);
    else c.moveTo(x, y);
  }
}
// The trace of the frame's block on c (phaseGeom(frame) first).
export function phaseTrace(c, frame = f) {
  f = frame;
  strokeTrace(c, phasePath);
}

// Where the trace reaches: what phasePath goes through.
function phaseDamage() {
  const s = ph.rad * 0.707 * f.gain,
    l = f.left,
    r = f.right,
    n = f.length;
  let x0 = Infinity,
    x1 = -Infinity,
    y0 = Infinity,
    y1 = -Infinity;
  for (let i = 0; i < n; i++) {
    const x = -(l[i] - r[i]) * 0.707 * s,
      y = -(l[i] + r[i]) * 0.707 * s;
    if (x < x0) x0 = x;
    if (x > x1) x1 = x;
    if (y < y0) y0 = y;
    if (y > y1) y1 = y;
  }
  if (x1 >= x0 && y1 >= y0) damage(ph.cx + x0, ph.cy + y0, ph.cx + x1, ph.cy + y1);
}

// The correlation bar: its left end, its width and its centre line's height.
const BAR_X = 44;
function barW() {
  return f.w - 2 * BAR_X;
}
function barY() {
  return f.h - 22;
}

function corrBarDraw(c) {
  const y = barY(),
    bx = BAR_X,
    bw = barW(),
    mid = bx + bw / 2;
  c.globalAlpha = 0.22;
  c.fillRect(bx, y - 4, bw, 8);
  c.globalAlpha = 1;
  c.fillRect(mid - 1, y - 9, 2, 18);
  c.beginPath();
  c.arc(mid + (ph.corr * bw) / 2, y, 5, 0, 2 * Math.PI);
  c.fill();
  gridText(c);
  c.globalAlpha = GRID_LABEL_ALPHA;
  c.fillText('-1', bx - 4, y - 13);
  c.fillText('0', mid - 3, y - 13);
  c.fillText('+1', bx + bw - 6, y - 13);
  c.globalAlpha = 1;
}

// The bar changes only where its mark moves (device pixels).
const barAt = { x: NaN, w: -1, h: -1 };
function corrBarDamage(cr) {
  const bx = BAR_X,
    bw = barW(),
    y = barY();
  const x = Math.round((bx + bw / 2 + (cr * bw) / 2) * f.dpr * 8);
  if (x === barAt.x && f.w === barAt.w && f.h === barAt.h) return;
  barAt.x = x;
  barAt.w = f.w;
  barAt.h = f.h;
  damage(bx - 8, y - 26, bx + bw + 14, y + 10);
}

function phaseText(cr) {
  return 'PHASE · corr ' + cr.toFixed(2) + (f.gainDb ? ' · gain ' + fmtDb(f.gainDb) : '');
}

function drawPhase(frame) {
  f = frame;
  phaseGeom(frame);
  // a screen too low for the circle (46 px or less) keeps only the bar and readout
  const room = ph.rad >= 1;
  const cr = correlation(frame.left, frame.right);
  if (room) phaseDamage();
  corrBarDamage(cr);
  if (frame.grid && room) paintGrid(phaseGrid, frame.gainDb);
  if (room) paint(phaseTrace);
  ph.corr = cr;
  paint(corrBarDraw);
  return keyedText(roPhase, Math.round(cr * 1e5) + frame.gainDb * 1e7, phaseText, cr);
}

export const phaseView = { glow: 'over', damage: true, draw: drawPhase };
