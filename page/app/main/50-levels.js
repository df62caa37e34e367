// Levels and harmonics views.

// Levels: six bars on one -60..0 dB scale; [label, field of _M, hold field].
const LEVEL_ROWS = [
  ['PEAK', 'pdb', 'peakHold'],
  ['TRUE PK', 'tpdb', 'tpHold'],
  ['RMS', 'rdb', null],
  ['LUFS M', 'mom', null],
  ['LUFS S', 'sh', null],
  ['LUFS I', 'int', null],
];
const LEVEL_MIN = -60;                       // dB, empty bar
const LEVEL_TICKS = [-60, -40, -20, -6, 0];

// A missing or broken value counts as -99 ("no value").
function levelValue(v) { return typeof v === 'number' && v === v ? v : -99; }
function clamp01(f) { return f < 0 ? 0 : f > 1 ? 1 : f; }

// One bar: track, fill to val and (when given) the hold marker, in the band
// y0..y0+h of the row.
function levelBar(barX, barW, y0, h, val, hold) {
  ctx.globalAlpha = 0.18;
  ctx.fillRect(barX, y0, barW, h);
  ctx.globalAlpha = 1;
  ctx.fillRect(barX, y0, barW * clamp01((val - LEVEL_MIN) / -LEVEL_MIN), h);
  if (hold !== null) ctx.fillRect(barX + barW * clamp01((hold - LEVEL_MIN) / -LEVEL_MIN) - 1, y0 - 2, 2, h + 4);
}

const levelText = (v) => (v <= -99 ? '-∞' : v.toFixed(1));

function drawLevels() {
  const top = 26, rowH = (H - top - 30) / 6, barX = 110, barW = W - barX - 70;
  ctx.font = '12px ui-monospace, monospace';
  ctx.textBaseline = 'middle';
  for (let i = 0; i < LEVEL_ROWS.length; i++) {
    const [label, key, holdKey] = LEVEL_ROWS[i];
    const y = top + i * rowH + rowH / 2;
    const val = levelValue(_M && _M[key]);
    ctx.textAlign = 'left';
    ctx.globalAlpha = 0.85;
    ctx.fillText(label, 14, y);
    // The level rows as a left/right pair: two bars in the band of one.
    const pair = levelsPair && i < 3;
    if (pair) {
      const vl = levelValue(_M && _M[key + 'L']), vr = levelValue(_M && _M[key + 'R']);
      const hl = holdKey ? levelValue(_M && _M[holdKey + 'L']) : null;
      const hr = holdKey ? levelValue(_M && _M[holdKey + 'R']) : null;
      levelBar(barX, barW, y - 6, 5, vl, hl);
      levelBar(barX, barW, y + 1, 5, vr, hr);
      ctx.font = '9px monospace';
      ctx.globalAlpha = 0.6;
      ctx.textAlign = 'right';
      ctx.fillText('L', barX - 4, y - 4);
      ctx.fillText('R', barX - 4, y + 4);
      ctx.globalAlpha = 0.9;
      ctx.fillText(levelText(vl), W - 14, y - 5);
      ctx.fillText(levelText(vr), W - 14, y + 5);
      ctx.font = '12px ui-monospace, monospace';
    } else {
      levelBar(barX, barW, y - 5, 10, val, holdKey ? levelValue(_M && _M[holdKey]) : null);
      ctx.textAlign = 'right';
      ctx.globalAlpha = 0.9;
      // No integrated value yet (no gated block) is "—", not a level.
      ctx.fillText(val <= -99 ? (key === 'int' ? '—' : '-∞') : val.toFixed(1), W - 14, y);
    }
    ctx.textAlign = 'left';
    ctx.globalAlpha = 1;
  }
  ctx.font = '9px monospace';
  for (const d of LEVEL_TICKS) {
    const x = barX + (d - LEVEL_MIN) / -LEVEL_MIN * barW;
    ctx.globalAlpha = 0.4;
    ctx.fillText(String(d), x - 6, H - 14);
    ctx.globalAlpha = 0.12;
    ctx.fillRect(x, top, 1, H - top - 30);
  }
  ctx.globalAlpha = 1;
  ro(levelsReadout());
}

// Readout: loudness range and the maxima since the last reset.
const roLevels = { key: '', text: '' };
function levelsReadout() {
  const v = (x) => (typeof x === 'number' && x > -99 ? x.toFixed(1) : '—');
  const key = v(_M.lra) + v(_M.momMax) + v(_M.shMax) + v(_M.tpMax) + meterBank.held;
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
  const q = (W - 180) * DPR / -LEVEL_MIN;   // device pixels per dB
  let changed = false;
  for (let s = 0; s < LEVEL_SLOTS; s++) {
    const i = s < LEVEL_ROWS.length ? s : (s - LEVEL_ROWS.length) >> 1;
    const sfx = s < LEVEL_ROWS.length ? '' : (s - LEVEL_ROWS.length) & 1 ? 'R' : 'L';
    if (sfx && !levelsPair) continue;
    const [, key, holdKey] = LEVEL_ROWS[i];
    const val = levelValue(_M && _M[key + sfx]);
    const bar = Math.round(clamp01((val - LEVEL_MIN) / -LEVEL_MIN) * -LEVEL_MIN * q);
    // (the sign counts too: -0.0 and 0.0 are different texts)
    const num = val <= -99 ? -1e9 : Math.round(val * 10) * 2 + (val < 0 ? 1 : 0);
    const hold = holdKey ? Math.round(clamp01((levelValue(_M && _M[holdKey + sfx]) - LEVEL_MIN) / -LEVEL_MIN) * -LEVEL_MIN * q) : 0;
    const k = s * 3;
    if (levelShown[k] !== bar || levelShown[k + 1] !== num || levelShown[k + 2] !== hold) {
      levelShown[k] = bar;
      levelShown[k + 1] = num;
      levelShown[k + 2] = hold;
      changed = true;
    }
  }
  const pair = levelsPair ? 1 : 0;
  if (levelShown[LEVEL_SLOTS * 3] !== pair) {
    levelShown[LEVEL_SLOTS * 3] = pair;
    changed = true;
  }
  ro(levelsReadout());
  return changed;
}
drawLevels.still = levelsStill;

// Harmonics: the newest mid samples, 8192 of them or more for a low
// fundamental (harmLength), analysed on the frames the view is shown. A long
// block is analysed again at most every HARM_LONG_MS; the last result stands
// in between. The length follows the fundamental of the previous analysis.
const HARM_FLOOR = -80;                      // dB re fundamental, empty bar
const HARM_LONG_MS = 100;
const harmByLen = new Map();                 // length -> { an: HarmonicAnalyzer, buf }
let harmLen = HARM_N;
let harmLast = null;                         // the last analysis
let harmAt = -Infinity;                      // performance.now() of it

function harmAnalyse() {
  const sr = SR();
  const cap = AudioSource.midLength ? AudioSource.midLength() : HARM_N;
  const n = Math.max(HARM_N, Math.min(harmLen, cap));
  const now = performance.now();
  if (harmLast && n > HARM_N && n === harmLast.n && now - harmAt < HARM_LONG_MS) return harmLast;
  let a = harmByLen.get(n);
  if (!a) { a = { an: new HarmonicAnalyzer(n), buf: new Float32Array(n) }; harmByLen.set(n, a); }
  AudioSource.mid(a.buf);
  const h = a.an.analyze(a.buf, sr);
  harmLen = h.noSig ? HARM_N : harmLength(h.f0, sr, cap);
  harmLast = h;
  harmAt = now;
  return h;
}

function drawHarmonics() {
  const h = harmAnalyse();
  const noSig = h.noSig;

  ctx.font = '11px ui-monospace, monospace';
  ctx.textBaseline = 'alphabetic';
  ctx.globalAlpha = 0.85;
  ctx.textAlign = 'left';
  ctx.fillText('f0 ' + fmtF0(h.f0) + ' Hz', 14, 40);
  ctx.textAlign = 'right';
  ctx.fillText('THD ' + (noSig ? '--' : fmtPercent(h.thd).replace(' ', '')) +
    '   THD+N ' + (noSig ? '--' : fmtPercent(h.thdn).replace(' ', '')), W - 14, 40);

  const top = 60, botLbl = H - 46, barsBot = botLbl - 4, areaH = barsBot - top;
  const slotW = (W - 40) / 8;
  const bw = Math.min(30, slotW * 0.55);
  for (let j = 0; j < 8; j++) {
    const k = j + 2;
    const cx = 24 + slotW * j + slotW / 2;
    ctx.globalAlpha = 0.14;
    ctx.fillRect(cx - bw / 2, top, bw, areaH);
    const v = h.harm[j];
    if (!noSig && v === v) {
      const f = clamp01((v - HARM_FLOOR) / -HARM_FLOOR);
      ctx.globalAlpha = k === 3 ? 1 : 0.75;
      ctx.fillRect(cx - bw / 2, barsBot - areaH * f, bw, areaH * f);
      ctx.font = '9px monospace';
      ctx.textAlign = 'center';
      ctx.globalAlpha = 0.6;
      if (v > -99) ctx.fillText(String(Math.round(v)), cx, barsBot - areaH * f - 4);
    }
    ctx.font = '10px monospace';
    ctx.textAlign = 'center';
    ctx.globalAlpha = k === 3 ? 0.9 : 0.5;
    ctx.fillText('H' + k + (k === 3 ? '*' : ''), cx, botLbl + 14);
  }
  ctx.globalAlpha = 1;
  ctx.textAlign = 'left';
  ro('');
}

VIEWS.levels = drawLevels;
VIEWS.harmonics = drawHarmonics;
