// Harmonics view: fundamental, THD, THD+N and the bars of H2 to H9.
import { fmtF0 } from '../../../lib/harmonics.js';
import { fmtPercent } from '../../../lib/readings.js';
import { harmAnalyse } from '../../measure/harmonics.js';
import { ro } from '../../status.js';
import { scr, paint } from '../screen.js';
import { clamp01 } from './marks.js';

const HARM_FLOOR = -80;                      // dB re fundamental, empty bar

// The analysis being drawn, and its two lines of figures.
const harmShown = { h: null, f0: '', thd: '' };
function harmDraw(c) {
  const h = harmShown.h, noSig = h.noSig;
  c.font = '11px ui-monospace, monospace';
  c.textBaseline = 'alphabetic';
  c.globalAlpha = 0.85;
  c.textAlign = 'left';
  c.fillText(harmShown.f0, 14, 40);
  c.textAlign = 'right';
  c.fillText(harmShown.thd, scr.W - 14, 40);

  const top = 60, botLbl = scr.H - 46, barsBot = botLbl - 4, areaH = barsBot - top;
  const slotW = (scr.W - 40) / 8;
  const bw = Math.min(30, slotW * 0.55);
  for (let j = 0; j < 8; j++) {
    const k = j + 2;
    const cx = 24 + slotW * j + slotW / 2;
    c.globalAlpha = 0.14;
    c.fillRect(cx - bw / 2, top, bw, areaH);
    const v = h.harm[j];
    if (!noSig && v === v) {
      const f = clamp01((v - HARM_FLOOR) / -HARM_FLOOR);
      c.globalAlpha = k === 3 ? 1 : 0.75;
      c.fillRect(cx - bw / 2, barsBot - areaH * f, bw, areaH * f);
      c.font = '9px monospace';
      c.textAlign = 'center';
      c.globalAlpha = 0.6;
      if (v > -99) c.fillText(String(Math.round(v)), cx, barsBot - areaH * f - 4);
    }
    c.font = '10px monospace';
    c.textAlign = 'center';
    c.globalAlpha = k === 3 ? 0.9 : 0.5;
    c.fillText('H' + k + (k === 3 ? '*' : ''), cx, botLbl + 14);
  }
  c.globalAlpha = 1;
  c.textAlign = 'left';
}

export function drawHarmonics() {
  const h = harmAnalyse();
  harmShown.h = h;
  harmShown.f0 = 'f0 ' + fmtF0(h.f0) + ' Hz';
  harmShown.thd = 'THD ' + (h.noSig ? '--' : fmtPercent(h.thd).replace(' ', '')) +
    '   THD+N ' + (h.noSig ? '--' : fmtPercent(h.thdn).replace(' ', ''));
  paint(harmDraw);
  ro('');
}

drawHarmonics.glowLayer = true;
drawHarmonics.glowUnder = true;
