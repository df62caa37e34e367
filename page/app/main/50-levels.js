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
    ctx.globalAlpha = 0.18;
    ctx.fillRect(barX, y - 5, barW, 10);
    ctx.globalAlpha = 1;
    ctx.fillRect(barX, y - 5, barW * clamp01((val - LEVEL_MIN) / -LEVEL_MIN), 10);
    if (holdKey) {
      const hold = levelValue(_M && _M[holdKey]);
      ctx.fillRect(barX + barW * clamp01((hold - LEVEL_MIN) / -LEVEL_MIN) - 1, y - 7, 2, 14);
    }
    ctx.textAlign = 'right';
    ctx.globalAlpha = 0.9;
    ctx.fillText(val <= -99 ? '-∞' : val.toFixed(1), W - 14, y);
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
  ro('LEVELS · dBFS / LUFS');
}

// The levels picture changes when a bar or a hold moves by a device pixel or
// a number as shown changes (a steady tone's peak and RMS wander by less).
const levelShown = new Float64Array(LEVEL_ROWS.length * 3);
function levelsStill() {
  const q = (W - 180) * DPR / -LEVEL_MIN;   // device pixels per dB
  let changed = false;
  for (let i = 0; i < LEVEL_ROWS.length; i++) {
    const [, key, holdKey] = LEVEL_ROWS[i];
    const val = levelValue(_M && _M[key]);
    const bar = Math.round(clamp01((val - LEVEL_MIN) / -LEVEL_MIN) * -LEVEL_MIN * q);
    // (the sign counts too: -0.0 and 0.0 are different texts)
    const num = val <= -99 ? -1e9 : Math.round(val * 10) * 2 + (val < 0 ? 1 : 0);
    const hold = holdKey ? Math.round(clamp01((levelValue(_M && _M[holdKey]) - LEVEL_MIN) / -LEVEL_MIN) * -LEVEL_MIN * q) : 0;
    const k = i * 3;
    if (levelShown[k] !== bar || levelShown[k + 1] !== num || levelShown[k + 2] !== hold) {
      levelShown[k] = bar;
      levelShown[k + 1] = num;
      levelShown[k + 2] = hold;
      changed = true;
    }
  }
  return changed;
}
drawLevels.still = levelsStill;

// Harmonics: the newest 8192 mid samples, analysed on the frames it is shown.
const harmAnalyzer = new HarmonicAnalyzer(HARM_N);
const harmMid = new Float32Array(HARM_N);
const HARM_FLOOR = -80;                      // dB re fundamental, empty bar

function drawHarmonics() {
  AudioSource.mid(harmMid);
  const h = harmAnalyzer.analyze(harmMid, SR());
  const noSig = h.noSig;

  ctx.font = '11px ui-monospace, monospace';
  ctx.textBaseline = 'alphabetic';
  ctx.globalAlpha = 0.85;
  ctx.textAlign = 'left';
  ctx.fillText('f0 ' + fmtF0(h.f0) + ' Hz', 14, 40);
  ctx.textAlign = 'right';
  ctx.fillText('THD ' + (noSig ? '--' : h.thd.toFixed(2) + '%') +
    '   THD+N ' + (noSig ? '--' : h.thdn.toFixed(2) + '%'), W - 14, 40);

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
