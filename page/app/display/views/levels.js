// Levels view: peak, true peak, RMS and loudness bars with their holds, as
// one bar or left/right pairs, and the loudness range and maxima.
import { paint } from '../screen.js';
import { fixed1 } from '../../../lib/scale.js';
import { clamp01, GRID_LABEL_ALPHA } from './marks.js';

// Levels: six bars on one -60..0 dB scale; [label, field of the meters'
// record, hold field, kind of level (lib/units.js) for the rows read in the
// chosen unit].
const LEVEL_ROWS = [
  ['PEAK', 'pdb', 'peakHold', 'peak'],
  ['TRUE PK', 'tpdb', 'tpHold', 'peak'],
  ['RMS', 'rdb', null, 'rms'],
  ['LUFS M', 'mom', null, null],
  ['LUFS S', 'sh', null, null],
  ['LUFS I', 'int', null, null],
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

// One bar: track, fill to val and (when given) the hold marker, in the band
// y0..y0+h of the row.
function levelBar(c, barX, barW, y0, h, val, hold) {
  c.globalAlpha = 0.18;
  c.fillRect(barX, y0, barW, h);
  c.globalAlpha = 1;
  c.fillRect(barX, y0, barW * clamp01((val - LEVEL_MIN) / -LEVEL_MIN), h);
  if (hold !== null && !f.routeDown)
    c.fillRect(barX + barW * clamp01((hold - LEVEL_MIN) / -LEVEL_MIN) - 1, y0 - 2, 2, h + 4);
}

// Loudness stays in LUFS; the level rows read in the unit shown (dBFS
// without its name, as the scale below names it).
function levelText(v, kind) {
  if (f.routeDown) return '—';
  if (kind && f.units.name !== 'dBFS') return f.units.text(v, kind);
  return v <= -99 ? '-∞' : fixed1(v);
}

function levelsDraw(c) {
  const W = f.w,
    H = f.h;
  const top = 26,
    rowH = (H - top - 30) / 6,
    barX = 110,
    barW = W - barX - (f.units.name === 'dBFS' ? 70 : 100);
  c.font = '12px ui-monospace, monospace';
  c.textBaseline = 'middle';
  for (let i = 0; i < LEVEL_ROWS.length; i++) {
    const [label, key, holdKey, kind] = LEVEL_ROWS[i];
    const y = top + i * rowH + rowH / 2;
    const val = meter(key);
    c.textAlign = 'left';
    c.globalAlpha = 0.85;
    c.fillText(label, 14, y);
    // The level rows as a left/right pair: two bars in the band of one.
    const pair = f.levelsPair && i < 3;
    if (pair) {
      const vl = meter(key + 'L'),
        vr = meter(key + 'R');
      const hl = holdKey ? meter(holdKey + 'L') : null;
      const hr = holdKey ? meter(holdKey + 'R') : null;
      levelBar(c, barX, barW, y - 6, 5, vl, hl);
      levelBar(c, barX, barW, y + 1, 5, vr, hr);
      c.font = '9px monospace';
      c.globalAlpha = 0.6;
      c.textAlign = 'right';
      c.fillText('L', barX - 4, y - 4);
      c.fillText('R', barX - 4, y + 4);
      c.globalAlpha = 0.9;
      c.fillText(levelText(vl, kind), W - 14, y - 5);
      c.fillText(levelText(vr, kind), W - 14, y + 5);
      c.font = '12px ui-monospace, monospace';
    } else {
      levelBar(c, barX, barW, y - 5, 10, val, holdKey ? meter(holdKey) : null);
      c.textAlign = 'right';
      c.globalAlpha = 0.9;
      // No integrated value yet (no gated block) is "—", not a level.
      c.fillText(val <= -99 && key === 'int' ? '—' : levelText(val, kind), W - 14, y);
    }
    c.textAlign = 'left';
    c.globalAlpha = 1;
  }
  c.font = '9px monospace';
  // The bars keep their dBFS scale when the numbers read in another unit.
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

function drawLevels(frame) {
  f = frame;
  paint(levelsDraw);
  return levelsReadout(frame);
}

// Readout: loudness range and the maxima since the last reset.
const roLevels = { key: '', text: '' };
function levelsReadout(frame) {
  const m = frame.meters,
    held = frame.held,
    down = frame.routeDown;
  const v = (x) => (!down && typeof x === 'number' && x > -99 ? fixed1(x) : '—');
  const key = v(m.lra) + v(m.momMax) + v(m.shMax) + v(m.tpMax) + held + down;
  if (key !== roLevels.key) {
    roLevels.key = key;
    roLevels.text =
      'LEVELS · LRA ' +
      v(m.lra) +
      ' LU · max M ' +
      v(m.momMax) +
      ' · max S ' +
      v(m.shMax) +
      ' LUFS · max TP ' +
      v(m.tpMax) +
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
  damage: false,
  draw: drawLevels,
  still: levelsStill,
  readout: levelsReadout,
};
