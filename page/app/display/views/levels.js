// Levels view: peak, true peak, RMS and loudness bars with their holds, as
// one bar or left/right pairs, and the loudness range and maxima.
import { state } from '../../state.js';
import { _M, meterBank } from '../../measure/meters.js';
import { ro } from '../../status.js';
import { scr, paint } from '../screen.js';
import { captureDown } from '../../../lib/capstate.js';
import { fixed1 } from '../../../lib/scale.js';
import { clamp01, GRID_LABEL_ALPHA } from './marks.js';
import { levelParts, unitNow, units } from '../../unit-state.js';

// Levels: six bars on one -60..0 dB scale; [label, field of _M, hold field,
// kind of level (lib/units.js) for the rows read in the chosen unit].
const LEVEL_ROWS = [
  ['PEAK', 'pdb', 'peakHold', 'peak'],
  ['TRUE PK', 'tpdb', 'tpHold', 'peak'],
  ['RMS', 'rdb', null, 'rms'],
  ['LUFS M', 'mom', null, null],
  ['LUFS S', 'sh', null, null],
  ['LUFS I', 'int', null, null],
];
const LEVEL_MIN = -60;                       // dB, empty bar
const LEVEL_TICKS = [-60, -40, -20, -6, 0];

// While the helper's capture is down (no sound server, no output to
// capture) the levels of its route are not known: the bars drop and the
// values read "—" instead of standing at the last levels.
function levelsUnknown() { return state.route === true && captureDown(state.capState); }
let unknown = false;

// A missing or broken value counts as -99 ("no value").
function levelValue(v) { return !unknown && typeof v === 'number' && v === v ? v : -99; }

// One bar: track, fill to val and (when given) the hold marker, in the band
// y0..y0+h of the row.
function levelBar(c, barX, barW, y0, h, val, hold) {
  c.globalAlpha = 0.18;
  c.fillRect(barX, y0, barW, h);
  c.globalAlpha = 1;
  c.fillRect(barX, y0, barW * clamp01((val - LEVEL_MIN) / -LEVEL_MIN), h);
  if (hold !== null && !unknown) c.fillRect(barX + barW * clamp01((hold - LEVEL_MIN) / -LEVEL_MIN) - 1, y0 - 2, 2, h + 4);
}

// Loudness stays in LUFS; the level rows read in the unit shown (dBFS
// without its name, as the scale below names it).
function levelText(v, kind) {
  if (unknown) return '—';
  if (kind && unitNow() !== 'dBFS') {
    const p = levelParts(v, kind);
    return p.num + ' ' + p.unit;
  }
  return v <= -99 ? '-∞' : fixed1(v);
}

function levelsDraw(c) {
  const top = 26, rowH = (scr.H - top - 30) / 6, barX = 110, barW = scr.W - barX - (unitNow() === 'dBFS' ? 70 : 100);
  c.font = '12px ui-monospace, monospace';
  c.textBaseline = 'middle';
  for (let i = 0; i < LEVEL_ROWS.length; i++) {
    const [label, key, holdKey, kind] = LEVEL_ROWS[i];
    const y = top + i * rowH + rowH / 2;
    const val = levelValue(_M && _M[key]);
    c.textAlign = 'left';
    c.globalAlpha = 0.85;
    c.fillText(label, 14, y);
    // The level rows as a left/right pair: two bars in the band of one.
    const pair = state.levelsPair && i < 3;
    if (pair) {
      const vl = levelValue(_M && _M[key + 'L']), vr = levelValue(_M && _M[key + 'R']);
      const hl = holdKey ? levelValue(_M && _M[holdKey + 'L']) : null;
      const hr = holdKey ? levelValue(_M && _M[holdKey + 'R']) : null;
      levelBar(c, barX, barW, y - 6, 5, vl, hl);
      levelBar(c, barX, barW, y + 1, 5, vr, hr);
      c.font = '9px monospace';
      c.globalAlpha = 0.6;
      c.textAlign = 'right';
      c.fillText('L', barX - 4, y - 4);
      c.fillText('R', barX - 4, y + 4);
      c.globalAlpha = 0.9;
      c.fillText(levelText(vl, kind), scr.W - 14, y - 5);
      c.fillText(levelText(vr, kind), scr.W - 14, y + 5);
      c.font = '12px ui-monospace, monospace';
    } else {
      levelBar(c, barX, barW, y - 5, 10, val, holdKey ? levelValue(_M && _M[holdKey]) : null);
      c.textAlign = 'right';
      c.globalAlpha = 0.9;
      // No integrated value yet (no gated block) is "—", not a level.
      c.fillText(val <= -99 && key === 'int' ? '—' : levelText(val, kind), scr.W - 14, y);
    }
    c.textAlign = 'left';
    c.globalAlpha = 1;
  }
  c.font = '9px monospace';
  // The bars keep their dBFS scale when the numbers read in another unit.
  if (unitNow() !== 'dBFS') {
    c.globalAlpha = GRID_LABEL_ALPHA;
    c.fillText('dBFS', barX + barW + 8, scr.H - 14);
  }
  for (const d of LEVEL_TICKS) {
    const x = barX + (d - LEVEL_MIN) / -LEVEL_MIN * barW;
    c.globalAlpha = GRID_LABEL_ALPHA;
    c.fillText(String(d), x - 6, scr.H - 14);
    c.globalAlpha = 0.12;
    c.fillRect(x, top, 1, scr.H - top - 30);
  }
  c.globalAlpha = 1;
}

export function drawLevels() {
  unknown = levelsUnknown();
  paint(levelsDraw);
  ro(levelsReadout());
}

// Readout: loudness range and the maxima since the last reset.
const roLevels = { key: '', text: '' };
function levelsReadout() {
  const v = (x) => (!unknown && typeof x === 'number' && x > -99 ? fixed1(x) : '—');
  const key = v(_M.lra) + v(_M.momMax) + v(_M.shMax) + v(_M.tpMax) + meterBank.held + unknown;
  if (key !== roLevels.key) {
    roLevels.key = key;
    roLevels.text = 'LEVELS · LRA ' + v(_M.lra) + ' LU · max M ' + v(_M.momMax) + ' · max S ' + v(_M.shMax) +
      ' LUFS · max TP ' + v(_M.tpMax) + ' dBTP' + (meterBank.held ? ' · HOLD' : '');
  }
  return roLevels.text;
}

// The levels picture changes when a bar, a hold or a number does (of the
// left/right pairs too while they are shown), or the L/R choice. Bars and
// holds are compared at a device pixel, numbers as shown. The
// readout line is kept up to date on still frames as well.
const LEVEL_SLOTS = LEVEL_ROWS.length + 6;           // the rows, then L and R of the first three
const levelShown = new Float64Array(LEVEL_SLOTS * 3 + 1);
function levelsStill() {
  unknown = levelsUnknown();
  const q = (scr.W - 180) * scr.DPR / -LEVEL_MIN;   // device pixels per dB
  let changed = false;
  for (let s = 0; s < LEVEL_SLOTS; s++) {
    const i = s < LEVEL_ROWS.length ? s : (s - LEVEL_ROWS.length) >> 1;
    const sfx = s < LEVEL_ROWS.length ? '' : (s - LEVEL_ROWS.length) & 1 ? 'R' : 'L';
    if (sfx && !state.levelsPair) continue;
    const [, key, holdKey] = LEVEL_ROWS[i];
    const val = levelValue(_M && _M[key + sfx]);
    const bar = Math.round(clamp01((val - LEVEL_MIN) / -LEVEL_MIN) * -LEVEL_MIN * q);
    // (the sign counts too: -0.0 and 0.0 are different texts)
    // (volts show four digits: a finer step than a tenth of a dB)
    const num = val <= -99 ? -1e9 : Math.round(val * (unitNow() === 'V' ? 1000 : 10)) * 2 + (val < 0 ? 1 : 0);
    const hold = holdKey ? Math.round(clamp01((levelValue(_M && _M[holdKey + sfx]) - LEVEL_MIN) / -LEVEL_MIN) * -LEVEL_MIN * q) : 0;
    const k = s * 3;
    if (levelShown[k] !== bar || levelShown[k + 1] !== num || levelShown[k + 2] !== hold) {
      levelShown[k] = bar;
      levelShown[k + 1] = num;
      levelShown[k + 2] = hold;
      changed = true;
    }
  }
  const pair = (state.levelsPair ? 1 : 0) + (unknown ? 2 : 0) + units.revision * 4;
  if (levelShown[LEVEL_SLOTS * 3] !== pair) {
    levelShown[LEVEL_SLOTS * 3] = pair;
    changed = true;
  }
  ro(levelsReadout());
  return changed;
}
drawLevels.still = levelsStill;
drawLevels.glowLayer = true;
drawLevels.glowUnder = true;
