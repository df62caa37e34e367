// Harmonics view: fundamental, THD, THD+N and the bars of H2 to H9.
import { fmtF0, fmtHarmDb, thdSpan, HARM_FLOOR_DB } from '../../../lib/harmonics.js';
import { fmtPercent } from '../../../lib/readings.js';
import { paint } from '../screen.js';
import { clamp01, GRID_LABEL_ALPHA } from './marks.js';

const HARM_FLOOR = HARM_FLOOR_DB; // dB re fundamental, empty bar

// The analysis being drawn, its two lines of figures and what stands in the
// bars' place when no harmonic lies below half the sample rate.
const harmShown = { h: null, f0: '', thd: '', none: '', w: 0, h2: 0 };
const HARM_NOTE = '* H3: the main product of symmetric (odd-order) distortion';
function harmDraw(c) {
  const h = harmShown.h,
    noSig = h.noSig,
    W = harmShown.w,
    H = harmShown.h2;
  c.font = '11px ui-monospace, monospace';
  c.textBaseline = 'alphabetic';
  c.globalAlpha = 0.9;
  c.textAlign = 'left';
  c.fillText(harmShown.f0, 14, 40);
  c.textAlign = 'right';
  c.fillText(harmShown.thd, W - 14, 40);

  const top = 60,
    botLbl = H - 46,
    barsBot = botLbl - 4,
    areaH = barsBot - top;
  const slotW = (W - 40) / 8;
  const bw = Math.min(30, slotW * 0.55);
  c.lineWidth = 1;
  for (let j = 0; j < 8; j++) {
    const k = j + 2;
    const cx = 24 + slotW * j + slotW / 2;
    const v = h.harm[j];
    const inBand = v === v;
    // the empty track: a faint outline; none for a harmonic out of band
    if (inBand && areaH > 1) {
      c.globalAlpha = 0.3;
      c.strokeRect(Math.round(cx - bw / 2) + 0.5, top + 0.5, Math.round(bw) - 1, Math.round(areaH) - 1);
    }
    if (!noSig && inBand) {
      const f = clamp01((v - HARM_FLOOR) / -HARM_FLOOR);
      c.globalAlpha = k === 3 ? 1 : 0.75;
      c.fillRect(cx - bw / 2, barsBot - areaH * f, bw, areaH * f);
      c.font = '9px monospace';
      c.textAlign = 'center';
      c.globalAlpha = GRID_LABEL_ALPHA;
      c.fillText(fmtHarmDb(v), cx, barsBot - areaH * f - 4);
    }
    c.font = '10px monospace';
    c.textAlign = 'center';
    c.globalAlpha = !inBand ? 0.5 : k === 3 ? 1 : GRID_LABEL_ALPHA;
    c.fillText('H' + k + (k === 3 ? '*' : ''), cx, botLbl + 14);
  }
  c.font = '9px monospace';
  c.globalAlpha = GRID_LABEL_ALPHA;
  if (harmShown.none) {
    c.textAlign = 'center';
    c.fillText(harmShown.none, W / 2, top + Math.max(12, areaH / 2));
  }
  c.textAlign = 'left';
  c.fillText(HARM_NOTE, 14, H - 12);
  c.globalAlpha = 1;
}

function drawHarmonics(frame) {
  const h = frame.harmonics;
  harmShown.h = h;
  harmShown.w = frame.w;
  harmShown.h2 = frame.h;
  harmShown.f0 = 'f0 ' + fmtF0(h.f0) + ' Hz' + (h.noSig ? '' : ' · ' + frame.units.text(h.fundDb, 'sine'));
  const span = h.noSig ? '' : thdSpan(h.harm);
  harmShown.thd =
    'THD ' +
    (h.noSig || span === null ? '--' : (span ? span + ' ' : '') + fmtPercent(h.thd).replace(' ', '')) +
    '   THD+N ' +
    (h.noSig ? '--' : fmtPercent(h.thdn).replace(' ', ''));
  harmShown.none = !h.noSig && span === null ? 'NO HARMONICS IN BAND: ALL ABOVE ' + fmtF0(frame.rate / 2) + ' Hz' : '';
  paint(harmDraw);
  return '';
}

// Bars and figures: their glow lies beneath them.
export const harmonicsView = { glow: 'under', damage: false, uses: { harmonics: true }, draw: drawHarmonics };
