// The drawing surface: the canvas and its size, the glow layer, and the
// grid pictures every view draws through.
import { state } from '../state.js';
import { SR } from '../source.js';

export const tints = { white: '#eae6d8', green: '#8df0b0', amber: '#f2c24a' };
export const cv = document.getElementById('c');
// The screen's own context: the picture as the user sees it, which keeps what
// the fade leaves of earlier frames.
export const screenCtx = cv.getContext('2d');
// A frame is drawn into a layer of the same size (ctx, the context every view
// draws on) and then put on the screen once per display frame it stands for,
// with the fade before each (present). A picture that stands still thus
// settles to the same brightness whatever the drawing rate: what is drawn
// faintly builds up through the persistence as it does at 60 frames a second.
const layerCv = document.createElement('canvas');
export const ctx = layerCv.getContext('2d');
// Size of the screen in CSS pixels, and device pixels per CSS pixel.
export const scr = { W: 0, H: 0, DPR: 1 };

// Glow. Drawing the glow as a shadow blur on the full-size surface costs far
// more than a frame allows in software rendering, so everything a frame draws
// is drawn twice: sharp on the surface, and into a small layer (one pixel per
// GLOW_SCALE device pixels) whose only content is the blurred shadow of what
// was drawn (the shapes themselves land outside the layer and their shadow is
// offset back in). At the end of the frame the layer is scaled up over the
// surface. The blur matches a shadow blur of 8 device pixels.
// A view function marked .glowLayer = true draws through paint(); any other
// view is drawn with the plain shadow blur.
const GLOW_SCALE = 4;
export const GLOW_BLUR = 8;
// glow.shadow = true draws with the plain shadow blur instead (for comparison).
export const glow = { shadow: false };
const gcv = document.createElement('canvas');
const gctx = gcv.getContext('2d');
let gw = 1, gh = 1, gOff = 0;

function glowResize() {
  gw = Math.max(1, Math.ceil(cv.width / GLOW_SCALE));
  gh = Math.max(1, Math.ceil(cv.height / GLOW_SCALE));
  gcv.width = gw;
  gcv.height = gh;
  gOff = gw + 4 * GLOW_BLUR;
}

export function glowBegin(col) {
  if (glow.shadow) return;
  gctx.setTransform(1, 0, 0, 1, 0, 0);
  gctx.globalAlpha = 1;
  gctx.clearRect(0, 0, gw, gh);
  glowSetUp(gctx, col);
}

// A glow layer's drawing state: one pixel per GLOW_SCALE device pixels, the
// shapes shifted out of the layer and their shadow offset back in.
function glowSetUp(c, col) {
  const k = scr.DPR / GLOW_SCALE;
  c.setTransform(k, 0, 0, k, -gOff, 0);
  c.strokeStyle = col;
  c.fillStyle = col;
  c.shadowColor = col;
  c.shadowBlur = GLOW_BLUR / GLOW_SCALE;
  c.shadowOffsetX = gOff;
  c.lineWidth = 1.5;
}

export function glowEnd() {
  if (glow.shadow) return;
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.shadowBlur = 0;
  ctx.globalAlpha = 1;
  ctx.imageSmoothingEnabled = true;
  ctx.drawImage(gcv, 0, 0, gw, gh, 0, 0, gw * GLOW_SCALE, gh * GLOW_SCALE);
  ctx.restore();
}

// Draws fn(c) on the surface and, for the glow, into the glow layer. fn sets
// its own opacity, font and alignment on c and leaves the opacity at 1.
export function paint(fn) {
  fn(ctx);
  if (!glow.shadow) fn(gctx);
}

// Grids and their labels change only with the view, the size, the tint and
// the rate (labels): each is drawn once into a picture of its own, sharp and
// for the glow layer, and that picture is copied into every frame.
const gridCv = document.createElement('canvas');
const gridCtx = gridCv.getContext('2d');
const gridGlowCv = document.createElement('canvas');
const gridGlowCtx = gridGlowCv.getContext('2d');
const gridFor = { fn: null, w: -1, h: -1, dpr: -1, col: '', sr: -1 };

function gridRedraw(fn, col, sr) {
  gridFor.fn = fn;
  gridFor.w = scr.W;
  gridFor.h = scr.H;
  gridFor.dpr = scr.DPR;
  gridFor.col = col;
  gridFor.sr = sr;
  gridCv.width = cv.width;
  gridCv.height = cv.height;
  gridCtx.setTransform(scr.DPR, 0, 0, scr.DPR, 0, 0);
  gridCtx.strokeStyle = col;
  gridCtx.fillStyle = col;
  gridCtx.lineWidth = 1.5;
  fn(gridCtx);
  // the glow layer's set-up on a layer of the same size
  gridGlowCv.width = gw;
  gridGlowCv.height = gh;
  glowSetUp(gridGlowCtx, col);
  fn(gridGlowCtx);
}

// Draws the grid fn(c) like paint(fn), from its picture.
export function paintGrid(fn) {
  if (glow.shadow) { paint(fn); return; }
  const col = tints[state.tint] || tints.white;
  const sr = SR();
  if (fn !== gridFor.fn || scr.W !== gridFor.w || scr.H !== gridFor.h || scr.DPR !== gridFor.dpr || col !== gridFor.col ||
      sr !== gridFor.sr) {
    gridRedraw(fn, col, sr);
  }
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.globalAlpha = 1;
  ctx.drawImage(gridCv, 0, 0);
  ctx.restore();
  gctx.save();
  gctx.setTransform(1, 0, 0, 1, 0, 0);
  gctx.globalAlpha = 1;
  gctx.shadowColor = 'transparent';
  gctx.drawImage(gridGlowCv, 0, 0);
  gctx.restore();
}

// The screen's scan lines and vignette, drawn once per size: every 3 px a
// band of 2 px clear and 1 px of black at 15 %; and an ellipse of 120 % of the
// screen's width and height, clear out to 55 % of its radius and darkening to
// black at 55 % at its edge (and beyond).
const overlayCv = document.querySelector('canvas.overlay');
function overlayDraw() {
  if (!overlayCv) return;
  const w = cv.width, h = cv.height, dpr = scr.DPR;
  overlayCv.width = w;
  overlayCv.height = h;
  const o = overlayCv.getContext('2d');
  const rx = 0.6 * w, ry = 0.6 * h;
  o.save();
  o.setTransform(rx, 0, 0, ry, w / 2, h / 2);
  const g = o.createRadialGradient(0, 0, 0, 0, 0, 1);
  g.addColorStop(0.55, 'rgba(0,0,0,0)');
  g.addColorStop(1, 'rgba(0,0,0,0.55)');
  o.fillStyle = g;
  o.fillRect(-w / 2 / rx, -h / 2 / ry, w / rx, h / ry);
  o.restore();
  o.fillStyle = 'rgba(0,0,0,0.15)';
  for (let y = 2; y * dpr < h; y += 3) {
    const top = Math.round(y * dpr);
    o.fillRect(0, top, w, Math.round((y + 1) * dpr) - top);
  }
}

export function resize() {
  scr.DPR = Math.min(window.devicePixelRatio || 1, 2);
  scr.W = cv.clientWidth;
  scr.H = cv.clientHeight;
  cv.width = Math.round(scr.W * scr.DPR);
  cv.height = Math.round(scr.H * scr.DPR);
  layerCv.width = cv.width;
  layerCv.height = cv.height;
  ctx.setTransform(scr.DPR, 0, 0, scr.DPR, 0, 0);
  glowResize();
  overlayDraw();
}
window.addEventListener('resize', resize);
// The screen also changes size without a window resize (the deck or the hint
// line wrapping differently); follow it so the bitmap never stretches.
if (window.ResizeObserver) {
  new ResizeObserver(() => {
    if (state.power === 'on' && (cv.clientWidth !== scr.W || cv.clientHeight !== scr.H)) resize();
  }).observe(cv);
}

// Fade colour over `frames` display frames: what is kept of the picture is
// persist per display frame. The strings are made once per persistence.
const fadeFor = { persist: NaN, styles: [] };
export function fadeColour(frames = 1) {
  if (state.persist !== fadeFor.persist) {
    fadeFor.persist = state.persist;
    fadeFor.styles.length = 0;
  }
  let s = fadeFor.styles[frames];
  if (s === undefined) {
    s = 'rgba(5,6,5,' + (1 - Math.pow(state.persist, frames)) + ')';
    fadeFor.styles[frames] = s;
  }
  return s;
}

// Clears the layer for the next frame's drawing.
export function layerBegin() {
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, layerCv.width, layerCv.height);
  ctx.restore();
}

// Puts the layer on the screen as `frames` display frames would have: fade,
// layer, fade, layer; the first fade stands for all but the last frame, so
// after a longer pause the old picture fades as far as it would have.
export function present(frames) {
  const s = screenCtx, w = cv.width, h = cv.height;
  s.fillStyle = fadeColour(frames > 1 ? frames - 1 : 1);
  s.fillRect(0, 0, w, h);
  s.drawImage(layerCv, 0, 0);
  if (frames > 1) {
    s.fillStyle = fadeColour(1);
    s.fillRect(0, 0, w, h);
    s.drawImage(layerCv, 0, 0);
  }
}
