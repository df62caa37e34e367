// Save picture (its button and Ctrl+S) and Copy picture (Ctrl+Shift+C): the
// display as it is now, at the screen's own pixels, with the readout as the
// screen shows it and, in its lower right corner, the source and device, the
// unit and calibration, and the date and time.
import { state, SOURCE_NAMES } from '../state.js';
import { unitNow, inputDevice, sourcePair, inputRatio } from '../unit-state.js';
import { ratioText } from '../../lib/calline.js';
import { isRatio } from '../../lib/units.js';
import { cv, scr } from '../display/screen.js';
import { savePicture, copyPicture } from '../host/picture.js';
import { hint } from '../status.js';

const saveEl = document.getElementById('psave');
const overlayEl = document.querySelector('canvas.overlay');
const readoutEl = document.getElementById('readout');
const two = (n) => String(n).padStart(2, '0');
// Local date and time to the second, as the saved files are named.
export function stampText(d = new Date()) {
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

// The corner's lines: source and device, unit (with the calibration), date.
export function cornerLines(now = new Date()) {
  const d = inputDevice();
  const src = SOURCE_NAMES[state.src] || String(state.src);
  const dev = state.src === 'mic' ? `${d.name} · ${sourcePair()}` : state.src === 'system' ? sourcePair() : '';
  const u = unitNow(),
    r = inputRatio();
  const unit =
    u === 'dBFS'
      ? 'dBFS' + (isRatio(r) ? '' : ' (not calibrated)')
      : `${u === 'V' ? 'V RMS' : u} · 0 dBFS RMS = ${ratioText(r)}`;
  return [`TRACELUX · ${src}${dev ? ' · ' + dev : ''}`, `Unit: ${unit}`, stampText(now)];
}

// The picture as a canvas of the screen's device pixels.
export function displayCanvas(now = new Date()) {
  const w = cv.width,
    h = cv.height,
    k = scr.DPR || 1;
  const pc = document.createElement('canvas');
  pc.width = w;
  pc.height = h;
  const c = pc.getContext('2d');
  c.fillStyle = '#050605';
  c.fillRect(0, 0, w, h);
  c.drawImage(cv, 0, 0);
  if (overlayEl && overlayEl.width === w && overlayEl.height === h) c.drawImage(overlayEl, 0, 0);
  c.setTransform(k, 0, 0, k, 0, 0);
  // The readout where the screen shows it (the style sheet's .readout).
  const ro = readoutEl ? readoutEl.textContent : '';
  const font = getComputedStyle(readoutEl || document.body).fontFamily || 'monospace';
  c.font = `10px ${font}`;
  c.textAlign = 'right';
  c.textBaseline = 'middle';
  c.fillStyle = 'rgba(230, 230, 222, 0.62)';
  if (ro) c.fillText(ro, scr.W - 12, 9 + 8);
  // The corner: on a dark ground, so that it reads over any trace.
  const lines = cornerLines(now);
  c.font = `10px ${font}`;
  const lh = 13,
    pad = 5;
  const tw = Math.max(...lines.map((t) => c.measureText(t).width));
  const bw = Math.min(scr.W - 8, tw + 2 * pad),
    bh = lines.length * lh + 2 * pad - 3;
  const x0 = scr.W - bw - 4,
    y0 = scr.H - bh - 4;
  c.fillStyle = 'rgba(5, 6, 5, 0.82)';
  c.fillRect(x0, y0, bw, bh);
  c.fillStyle = 'rgba(234, 230, 216, 0.9)';
  c.textAlign = 'left';
  c.textBaseline = 'top';
  lines.forEach((t, i) => c.fillText(t, x0 + pad, y0 + pad + i * lh, bw - 2 * pad));
  return pc;
}

export function displayPng(now) {
  const pc = displayCanvas(now);
  return new Promise((resolve) => pc.toBlob((b) => resolve(b), 'image/png'));
}

const DARK = 'The display is dark: press POWER ON first, then save or copy its picture.';
export async function savePictureNow() {
  if (state.power !== 'on') {
    hint(DARK);
    return null;
  }
  return savePicture(await displayPng());
}
export async function copyPictureNow() {
  if (state.power !== 'on') {
    hint(DARK);
    return false;
  }
  return copyPicture(await displayPng());
}

export function startPicture() {
  saveEl.addEventListener('click', () => {
    savePictureNow();
  });
  window.addEventListener('keydown', (e) => {
    if (e.defaultPrevented || !e.ctrlKey || e.altKey || e.metaKey) return;
    if (!e.shiftKey && (e.key === 's' || e.key === 'S')) {
      e.preventDefault();
      savePictureNow();
    } else if (e.shiftKey && e.code === 'KeyC') {
      e.preventDefault();
      copyPictureNow();
    }
  });
}
