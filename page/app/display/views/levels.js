// Levels view: peak, true peak, RMS and loudness bars with their holds, as
// one bar or left/right pairs, and the loudness range and maxima.
import { paint, glow, glowPicture, screenCtx, screenOwner } from '../screen.js';
import { fixed1 } from '../../../lib/scale.js';
import { clamp01, GRID_LABEL_ALPHA } from './marks.js';

// Levels: six bars on one -60..0 dB scale; [label, field of the meters'
// record, hold field, kind of level (lib/units.js) for the rows read in the
// chosen unit].
const LEVEL_ROWS = [
  ['PEAK', 'peakDb', 'peakHold', 'peak'],
  ['TRUE PK', 'truePeakDb', 'truePeakHold', 'peak'],
  ['RMS', 'rmsDb', null, 'rms'],
  ['LUFS M', 'momentary', null, null],
  ['LUFS S', 'shortTerm', null, null],
  ['LUFS I', 'integrated', null, null],
];
const LEVEL_MIN = -60; // dB, empty bar
const LEVEL_TICKS = [-60, -40, -20, -6, 0];

let f = null; // the frame being drawn (see display/loop.js)
// While the helper's capture is down (no sound server, no output to
// capture) the levels of its route are not known (frame.routeDown): the bars
// drop and the values read "—" instead of standing at the last levels.

// A missing or broken value counts as -99 ("no value").
function levelValue(v) {
  return !f.routeDown && typeof v === 'number' && v === v ? v : -99;
}
function meter(key) {
  return levelValue(f.meters[key]);
}

// One bar's fill to val and (when given) its hold marker, in the band
// y0..y0+h of a row (its track is drawn with the labels).
function levelBar(c, g, y0, h, val, hold) {
  c.fillRect(g.barX, y0, g.barW * clamp01((val - LEVEL_MIN) / -LEVEL_MIN), h);
  if (hold !== null && !f.routeDown)
    c.fillRect(g.barX + g.barW * clamp01((hold - LEVEL_MIN) / -LEVEL_MIN) - 1, y0 - 2, 2, h + 4);
}

// Loudness stays in LUFS; the level rows read in the unit shown (dBFS
// without its name, as the scale below names it).
function levelText(v, kind) {
  if (f.routeDown) return '—';
  if (kind && f.units.name !== 'dBFS') return f.units.text(v, kind);
  return v <= -99 ? '-∞' : fixed1(v);
}

// Row i's readings: its values (left and right for a pair), their holds (null
// for a row without) and its numbers as shown, a pair's joined by '|'.
function rowReadings(i, pair) {
  const [, key, holdKey, kind] = LEVEL_ROWS[i];
  if (pair) {
    const vals = [meter(key + 'L'), meter(key + 'R')];
    return {
      vals,
      holds: holdKey ? [meter(holdKey + 'L'), meter(holdKey + 'R')] : [null, null],
      texts: levelText(vals[0], kind) + '|' + levelText(vals[1], kind),
    };
  }
  const val = meter(key);
  return {
    vals: [val],
    holds: [holdKey ? meter(holdKey) : null],
    // No integrated value yet (no gated block) is "—", not a level.
    texts: val <= -99 && key === 'integrated' ? '—' : levelText(val, kind),
  };
}

// A row's numbers (see rowReadings) at the right of its bars.
function rowNumbers(c, g, y, pair, texts) {
  c.textAlign = 'right';
  c.globalAlpha = 0.9;
  if (pair) {
    c.font = '9px monospace';
    const [a, b] = texts.split('|');
    c.fillText(a, g.W - 14, y - 5);
    c.fillText(b, g.W - 14, y + 5);
  } else {
    c.font = '12px ui-monospace, monospace';
    c.fillText(texts, g.W - 14, y);
  }
  c.globalAlpha = 1;
}

// The whole view on the layer, the glow as a shadow: labels and tracks, then
// per row its bars, holds and numbers, then the scale over the bars.
function levelsDraw(c) {
  const g = geometry(f),
    pair = f.levelsPair;
  levelsRows(c, g, pair);
  for (let i = 0; i < LEVEL_ROWS.length; i++) {
    const y = g.top + i * g.rowH + g.rowH / 2;
    const rowPair = pair && i < 3;
    const { vals, holds, texts } = rowReadings(i, rowPair);
    if (rowPair) {
      levelBar(c, g, y - 6, 5, vals[0], holds[0]);
      levelBar(c, g, y + 1, 5, vals[1], holds[1]);
    } else levelBar(c, g, y - 5, 10, vals[0], holds[0]);
    rowNumbers(c, g, y, rowPair, texts);
  }
  levelsScale(c, g);
}

function drawLevels(frame) {
  f = frame;
  if (glow.shadow) paint(levelsDraw);
  else drawOnScreen(frame);
  return levelsReadout(frame);
}

// Straight on the screen. What stays (labels, tracks, ticks and their glow)
// is a picture made once per size, tint, unit and L/R choice; the glow of a
// bar and of a hold mark are pictures too, made once, of a full-length bar
// and of one mark, of which a bar copies its length and the full bar's end.
// Per frame only the rows that changed are drawn again over their part of
// that picture: a row's bars and holds apart from its numbers, and a number
// only when its text changes.
const BG = '#050605';
const REACH = 20; // device pixels the glow reaches beyond a shape
const pic = { key: '', gen: -1, base: null, bar: null, barPair: null, hold: null, holdPair: null };
const shownBars = []; // per row: its bars' and holds' device pixels as drawn, joined
const shownText = []; // per row: its numbers as drawn

function geometry(frame) {
  const W = frame.w,
    H = frame.h;
  const top = 26,
    rowH = (H - top - 30) / 6,
    barX = 110,
    barW = W - barX - (frame.units.name === 'dBFS' ? 70 : 100);
  return { W, H, top, rowH, barX, barW };
}

// Labels and tracks of the rows (a pair's with its L and R).
function levelsRows(c, g, pair) {
  const { top, rowH, barX, barW } = g;
  c.font = '12px ui-monospace, monospace';
  c.textBaseline = 'middle';
  for (let i = 0; i < LEVEL_ROWS.length; i++) {
    const y = top + i * rowH + rowH / 2;
    c.textAlign = 'left';
    c.globalAlpha = 0.85;
    c.fillText(LEVEL_ROWS[i][0], 14, y);
    c.globalAlpha = 0.18;
    if (pair && i < 3) {
      c.fillRect(barX, y - 6, barW, 5);
      c.fillRect(barX, y + 1, barW, 5);
      c.font = '9px monospace';
      c.globalAlpha = 0.6;
      c.textAlign = 'right';
      c.fillText('L', barX - 4, y - 4);
      c.fillText('R', barX - 4, y + 4);
      c.font = '12px ui-monospace, monospace';
    } else c.fillRect(barX, y - 5, barW, 10);
  }
  c.globalAlpha = 1;
}

// The scale: its ticks across the rows and their labels below, and the
// bars' unit when the numbers read in another.
function levelsScale(c, g) {
  const { H, top, barX, barW } = g;
  c.textAlign = 'left';
  c.font = '9px monospace';
  if (f.units.name !== 'dBFS') {
    c.globalAlpha = GRID_LABEL_ALPHA;
    c.fillText('dBFS', barX + barW + 8, H - 14);
  }
  for (const d of LEVEL_TICKS) {
    const x = barX + ((d - LEVEL_MIN) / -LEVEL_MIN) * barW;
    c.globalAlpha = GRID_LABEL_ALPHA;
    c.fillText(String(d), x - 6, H - 14);
    c.globalAlpha = 0.12;
    c.fillRect(x, top, 1, H - top - 30);
  }
  c.globalAlpha = 1;
}

// What every frame of the view shows: labels, tracks and the scale.
function levelsStatic(c, g, pair) {
  levelsRows(c, g, pair);
  levelsScale(c, g);
}

function picturesFor(frame, g, pair) {
  const k = frame.dpr,
    col = frame.colour,
    w = Math.round(g.W * k),
    h = Math.round(g.H * k);
  const base = document.createElement('canvas');
  base.width = w;
  base.height = h;
  const b = base.getContext('2d');
  b.fillStyle = BG;
  b.fillRect(0, 0, w, h);
  b.drawImage(
    glowPicture(w, h, col, (c) => levelsStatic(c, g, pair)),
    0,
    0
  );
  b.setTransform(k, 0, 0, k, 0, 0);
  b.fillStyle = col;
  levelsStatic(b, g, pair);
  pic.base = base;
  const r = REACH / k; // CSS px
  const barPic = (bh) =>
    glowPicture(Math.ceil((g.barW + 2 * r) * k), Math.ceil((bh + 2 * r) * k), col, (c) => c.fillRect(r, r, g.barW, bh));
  const holdPic = (bh) =>
    glowPicture(Math.ceil((2 + 2 * r) * k), Math.ceil((bh + 4 + 2 * r) * k), col, (c) => c.fillRect(r, r, 2, bh + 4));
  pic.bar = barPic(10);
  pic.hold = holdPic(10);
  pic.barPair = pair ? barPic(5) : null;
  pic.holdPair = pair ? holdPic(5) : null;
}

// One bar's glow, sharp fill and hold (and its glow) in the band y0..y0+h.
function barOnScreen(c, g, k, y0, h, val, hold, pair) {
  const L = g.barW * clamp01((val - LEVEL_MIN) / -LEVEL_MIN);
  const Ld = Math.round(L * k),
    x0 = Math.round(g.barX * k),
    yd = Math.round(y0 * k) - REACH;
  const bp = pair ? pic.barPair : pic.bar;
  c.setTransform(1, 0, 0, 1, 0, 0);
  if (Ld > 0) {
    // the full bar's glow up to its end's reach, then the end
    const t = Math.min(Ld, REACH);
    const end = Math.round(g.barW * k) + REACH;
    if (Ld - t + REACH > 0) c.drawImage(bp, 0, 0, Ld - t + REACH, bp.height, x0 - REACH, yd, Ld - t + REACH, bp.height);
    c.drawImage(bp, end - t, 0, t + REACH, bp.height, x0 + Ld - t, yd, t + REACH, bp.height);
  }
  let hx = 0;
  if (hold !== null && !f.routeDown) {
    hx = g.barX + g.barW * clamp01((hold - LEVEL_MIN) / -LEVEL_MIN) - 1;
    const hp = pair ? pic.holdPair : pic.hold;
    c.drawImage(hp, Math.round(hx * k) - REACH, Math.round((y0 - 2) * k) - REACH);
  }
  c.setTransform(k, 0, 0, k, 0, 0);
  c.fillRect(g.barX, y0, L, h);
  if (hold !== null && !f.routeDown) c.fillRect(hx, y0 - 2, 2, h + 4);
}

// Copies the picture's part x0..x1, y0..y1 (device pixels) onto the screen.
function restore(c, x0, y0, x1, y1) {
  c.setTransform(1, 0, 0, 1, 0, 0);
  c.globalAlpha = 1;
  c.drawImage(pic.base, x0, y0, x1 - x0, y1 - y0, x0, y0, x1 - x0, y1 - y0);
}

function drawOnScreen(frame) {
  const c = screenCtx;
  const g = geometry(frame);
  if (!(Math.round(g.W * frame.dpr) > 0 && Math.round(g.H * frame.dpr) > 0)) return; // no screen yet
  const k = frame.dpr,
    pair = frame.levelsPair;
  const key = [screenOwner.size, g.W, g.H, k, frame.colour, pair, frame.units.name, frame.units.revision].join();
  c.save();
  if (key !== pic.key) {
    pic.key = key;
    picturesFor(frame, g, pair);
    pic.gen = -1;
  }
  if (pic.gen !== screenOwner.gen) {
    restore(c, 0, 0, pic.base.width, pic.base.height);
    pic.gen = screenOwner.gen;
    shownBars.length = shownText.length = 0;
  }
  c.fillStyle = frame.colour;
  c.textBaseline = 'middle';
  const numX = Math.min(pic.base.width, Math.round((g.barX + g.barW) * k) + REACH);
  for (let i = 0; i < LEVEL_ROWS.length; i++) {
    const y = g.top + i * g.rowH + g.rowH / 2;
    const yt = Math.max(0, Math.floor((g.top + i * g.rowH) * k)),
      yb = Math.ceil((g.top + (i + 1) * g.rowH) * k);
    const rowPair = pair && i < 3;
    const { vals, holds, texts } = rowReadings(i, rowPair);
    let bars = '';
    for (let j = 0; j < vals.length; j++) {
      bars += Math.round(g.barW * k * clamp01((vals[j] - LEVEL_MIN) / -LEVEL_MIN)) + ',';
      if (holds[j] !== null && !f.routeDown)
        bars += Math.round(g.barW * k * clamp01((holds[j] - LEVEL_MIN) / -LEVEL_MIN)) + ';';
    }
    if (bars !== shownBars[i]) {
      shownBars[i] = bars;
      restore(c, Math.max(0, Math.round(g.barX * k) - REACH - 8 * k), yt, numX, yb);
      c.setTransform(k, 0, 0, k, 0, 0);
      if (rowPair) {
        barOnScreen(c, g, k, y - 6, 5, vals[0], holds[0], true);
        barOnScreen(c, g, k, y + 1, 5, vals[1], holds[1], true);
      } else barOnScreen(c, g, k, y - 5, 10, vals[0], holds[0], false);
      // the ticks lie over the bars
      c.globalAlpha = 0.12;
      for (const d of LEVEL_TICKS)
        c.fillRect(g.barX + ((d - LEVEL_MIN) / -LEVEL_MIN) * g.barW, yt / k, 1, (yb - yt) / k);
      c.globalAlpha = 1;
    }
    if (texts !== shownText[i]) {
      shownText[i] = texts;
      restore(c, numX, yt, pic.base.width, yb);
      c.setTransform(k, 0, 0, k, 0, 0);
      c.shadowColor = frame.colour;
      c.shadowBlur = 8;
      rowNumbers(c, g, y, rowPair, texts);
      c.shadowBlur = 0;
    }
  }
  c.restore();
}

// Readout: loudness range and the maxima since the last reset.
const roLevels = { key: '', text: '' };
function levelsReadout(frame) {
  const m = frame.meters,
    held = frame.held,
    down = frame.routeDown;
  const v = (x) => (!down && typeof x === 'number' && x > -99 ? fixed1(x) : '—');
  const key = v(m.loudnessRange) + v(m.momentaryMax) + v(m.shortTermMax) + v(m.truePeakMax) + held + down;
  if (key !== roLevels.key) {
    roLevels.key = key;
    roLevels.text =
      'LEVELS · LRA ' +
      v(m.loudnessRange) +
      ' LU · max M ' +
      v(m.momentaryMax) +
      ' · max S ' +
      v(m.shortTermMax) +
      ' LUFS · max TP ' +
      v(m.truePeakMax) +
      ' dBTP' +
      (held ? ' · HOLD' : '');
  }
  return roLevels.text;
}

// The levels picture changes when a bar, a hold or a number does (of the
// left/right pairs too while they are shown), or the L/R choice. Bars and
// holds are compared at a device pixel, numbers as shown. True when the
// picture is the one drawn last; either way the view takes note of the new one.
const LEVEL_SLOTS = LEVEL_ROWS.length + 6; // the rows, then L and R of the first three
const levelShown = new Float64Array(LEVEL_SLOTS * 3 + 1);
function levelsStill(frame) {
  f = frame;
  const unknown = frame.routeDown;
  const pairs = frame.levelsPair;
  const q = ((frame.w - 180) * frame.dpr) / -LEVEL_MIN; // device pixels per dB
  let changed = false;
  for (let s = 0; s < LEVEL_SLOTS; s++) {
    const i = s < LEVEL_ROWS.length ? s : (s - LEVEL_ROWS.length) >> 1;
    const sfx = s < LEVEL_ROWS.length ? '' : (s - LEVEL_ROWS.length) & 1 ? 'R' : 'L';
    if (sfx && !pairs) continue;
    const [, key, holdKey] = LEVEL_ROWS[i];
    const val = meter(key + sfx);
    const bar = Math.round(clamp01((val - LEVEL_MIN) / -LEVEL_MIN) * -LEVEL_MIN * q);
    // (the sign counts too: -0.0 and 0.0 are different texts)
    // (volts show four digits: a finer step than a tenth of a dB)
    const num = val <= -99 ? -1e9 : Math.round(val * (frame.units.name === 'V' ? 1000 : 10)) * 2 + (val < 0 ? 1 : 0);
    const hold = holdKey ? Math.round(clamp01((meter(holdKey + sfx) - LEVEL_MIN) / -LEVEL_MIN) * -LEVEL_MIN * q) : 0;
    const k = s * 3;
    if (levelShown[k] !== bar || levelShown[k + 1] !== num || levelShown[k + 2] !== hold) {
      levelShown[k] = bar;
      levelShown[k + 1] = num;
      levelShown[k + 2] = hold;
      changed = true;
    }
  }
  const pair = (pairs ? 1 : 0) + (unknown ? 2 : 0) + frame.units.revision * 4;
  if (levelShown[LEVEL_SLOTS * 3] !== pair) {
    levelShown[LEVEL_SLOTS * 3] = pair;
    changed = true;
  }
  return !changed;
}

// Bars and figures: their glow lies beneath them.
export const levelsView = {
  glow: 'under',
  screen: true, // draws straight on the screen (display/loop.js)
  damage: false,
  draw: drawLevels,
  still: levelsStill,
  readout: levelsReadout,
};
