// The drawing surface: the canvas and its size, the glow layer, and the
// grid pictures every view draws through.
import { state } from '../state.js';
import { sampleRate } from '../source.js';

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
// The pointer's x over the screen (CSS px), null when it is away: the
// spectrum's cursor.
export const pointer = { x: null };

// Glow. Drawing the glow as a shadow blur on the full-size surface costs far
// more than a frame allows in software rendering, so everything a frame draws
// is drawn twice: sharp on the surface, and into a small layer (one pixel per
// GLOW_SCALE device pixels). At the end of the frame that layer is blurred,
// and scaled up over the surface. The blur matches a shadow blur of GLOW_BLUR
// device pixels: a Gaussian of half that deviation, one pixel of the small
// layer.
// A view draws through paint() (its glow 'over' or 'under'); one whose glow
// is 'shadow' draws straight on the layer with the plain shadow blur. With
// glow 'under' its glow lies beneath its shapes as their shadow would (bars
// and figures): their sharp drawing then waits until the glow is on the
// surface. Otherwise the glow lies over them (traces).
const GLOW_SCALE = 4;
export const GLOW_BLUR = 8;
// glow.shadow = true draws with the plain shadow blur instead (for comparison).
export const glow = { shadow: false };
const g0cv = document.createElement('canvas'); // what the frame drew, small and sharp; then blurred
const g0ctx = g0cv.getContext('2d');
const g1cv = document.createElement('canvas'); // the blur's other half
const g1ctx = g1cv.getContext('2d');
let gw = 1,
  gh = 1;
const sharpLater = []; // paint() functions waiting for the glow
let under = false;

function glowResize() {
  gw = Math.max(1, Math.ceil(cv.width / GLOW_SCALE));
  gh = Math.max(1, Math.ceil(cv.height / GLOW_SCALE));
  g0cv.width = g1cv.width = gw;
  g0cv.height = g1cv.height = gh;
}

// glowUnder: the frame's glow goes beneath its shapes.
export function glowBegin(col, glowUnder = false) {
  under = glowUnder && !glow.shadow;
  sharpLater.length = 0;
  if (glow.shadow) return;
  g0ctx.setTransform(1, 0, 0, 1, 0, 0);
  g0ctx.globalAlpha = 1;
  g0ctx.clearRect(0, 0, gw, gh);
  glowSetUp(g0ctx, col);
}

// The small layer's drawing state: one pixel per GLOW_SCALE device pixels.
function glowSetUp(c, col) {
  const k = scr.DPR / GLOW_SCALE;
  c.setTransform(k, 0, 0, k, 0, 0);
  c.strokeStyle = col;
  c.fillStyle = col;
  c.lineWidth = 1.5;
}

// One pass of the blur: src weighted (1 2 1) / 4 along (dx, dy) into dst,
// as three shifted copies added up. Two passes across and two down make the
// binomial (1 4 6 4 1) / 16 each way, a Gaussian of deviation 1 pixel to
// within 1 % of the peak. (The canvas's own blur filter costs about four
// times as much in software.)
function blurPass(d, src, dx, dy, w = gw, h = gh) {
  d.setTransform(1, 0, 0, 1, 0, 0);
  d.clearRect(0, 0, w, h);
  d.globalCompositeOperation = 'lighter';
  d.globalAlpha = 0.25;
  d.drawImage(src, -dx, -dy);
  d.drawImage(src, dx, dy);
  d.globalAlpha = 0.5;
  d.drawImage(src, 0, 0);
  d.globalAlpha = 1;
  d.globalCompositeOperation = 'source-over';
}

export function glowEnd() {
  if (glow.shadow) return;
  blurPass(g1ctx, g0cv, 1, 0);
  blurPass(g0ctx, g1cv, 1, 0);
  blurPass(g1ctx, g0cv, 0, 1);
  blurPass(g0ctx, g1cv, 0, 1);
  // scaled up over what the frame changes: from a few small pixels around
  // it, so that its edges are scaled as the whole would be
  const r = changed();
  const a = Math.max(0, Math.floor(r.x0 / GLOW_SCALE) - 2),
    b = Math.max(0, Math.floor(r.y0 / GLOW_SCALE) - 2);
  const c = Math.min(gw, Math.ceil(r.x1 / GLOW_SCALE) + 2),
    d = Math.min(gh, Math.ceil(r.y1 / GLOW_SCALE) + 2);
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.shadowBlur = 0;
  ctx.globalAlpha = 1;
  ctx.imageSmoothingEnabled = true;
  ctx.beginPath();
  ctx.rect(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
  ctx.clip();
  ctx.drawImage(g0cv, a, b, c - a, d - b, a * GLOW_SCALE, b * GLOW_SCALE, (c - a) * GLOW_SCALE, (d - b) * GLOW_SCALE);
  ctx.restore();
  for (let i = 0; i < sharpLater.length; i++) sharpLater[i](ctx);
  sharpLater.length = 0;
  under = false; // outside a frame, paint() draws at once
}

// The glow of fn(c) (drawn in CSS pixels from the picture's corner) as a
// picture of its own, w x h device pixels, made as a frame's glow is: for a
// view that draws straight on the screen and copies the glow of its shapes
// from pictures made once instead of blurring every frame.
export function glowPicture(w, h, col, fn) {
  const sw = Math.max(1, Math.ceil(w / GLOW_SCALE)),
    sh = Math.max(1, Math.ceil(h / GLOW_SCALE));
  const a = document.createElement('canvas'),
    b = document.createElement('canvas');
  a.width = b.width = sw;
  a.height = b.height = sh;
  const ac = a.getContext('2d'),
    bc = b.getContext('2d');
  glowSetUp(ac, col);
  fn(ac);
  blurPass(bc, a, 1, 0, sw, sh);
  blurPass(ac, b, 1, 0, sw, sh);
  blurPass(bc, a, 0, 1, sw, sh);
  blurPass(ac, b, 0, 1, sw, sh);
  const out = document.createElement('canvas');
  out.width = Math.max(1, w);
  out.height = Math.max(1, h);
  const o = out.getContext('2d');
  o.imageSmoothingEnabled = true;
  o.drawImage(a, 0, 0, sw * GLOW_SCALE, sh * GLOW_SCALE);
  return out;
}

// The screen's owner: changes whenever something other than a view that draws
// straight on the screen has drawn there (a frame put on it, a new size), so
// that such a view knows to draw its whole picture again.
// size: changes with the screen's size (and its pictures with it).
export const screenOwner = { gen: 0, size: 0 };

// Draws fn(c) on the surface and, for the glow, into the glow layer. fn sets
// its own opacity, font and alignment on c and leaves the opacity at 1.
export function paint(fn) {
  if (glow.shadow) {
    fn(ctx);
    return;
  }
  if (under) sharpLater.push(fn);
  else fn(ctx);
  fn(g0ctx);
}

// Traces. The software rasteriser strokes a line 1.5 px wide about five times
// slower than a line of one device pixel or less. On a screen of one device
// pixel per CSS pixel a trace is therefore stroked as three 1 px lines, a
// quarter pixel around its centre, which light the same pixels to within 1 %
// of their brightness. build(c, dx, dy) makes the trace's path moved by
// (dx, dy); strokeTrace begins and strokes it.
const BUNDLE = [0, -0.25, 0.2165, 0.125, -0.2165, 0.125];
export function strokeTrace(c, build) {
  if (c === ctx && scr.DPR === 1 && c.lineWidth === 1.5) {
    c.lineWidth = 1;
    for (let i = 0; i < BUNDLE.length; i += 2) {
      c.beginPath();
      build(c, BUNDLE[i], BUNDLE[i + 1]);
      c.stroke();
    }
    c.lineWidth = 1.5;
    return;
  }
  c.beginPath();
  build(c, 0, 0);
  c.stroke();
}

// Grids and their labels change only with the view, the size, the tint and
// the rate (labels): each is drawn once into a picture of its own, sharp and
// for the glow layer, and that picture is copied into every frame.
const gridCv = document.createElement('canvas');
const gridCtx = gridCv.getContext('2d');
const gridGlowCv = document.createElement('canvas');
const gridGlowCtx = gridGlowCv.getContext('2d');
const gridFor = { fn: null, w: -1, h: -1, dpr: -1, col: '', sr: -1, key: '' };

function gridRedraw(fn, col, sr, key) {
  gridFor.fn = fn;
  gridFor.key = key;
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
  // the small sharp layer's set-up on a layer of the same size
  gridGlowCv.width = gw;
  gridGlowCv.height = gh;
  glowSetUp(gridGlowCtx, col);
  fn(gridGlowCtx);
}

// Draws the grid fn(c) like paint(fn), from its picture. key: anything else
// the grid's picture depends on (its labels' scale).
export function paintGrid(fn, key = '') {
  if (glow.shadow) {
    paint(fn);
    return;
  }
  const col = tints[state.tint] || tints.white;
  const sr = sampleRate();
  if (
    fn !== gridFor.fn ||
    scr.W !== gridFor.w ||
    scr.H !== gridFor.h ||
    scr.DPR !== gridFor.dpr ||
    col !== gridFor.col ||
    sr !== gridFor.sr ||
    key !== gridFor.key
  ) {
    gridRedraw(fn, col, sr, key);
    damageAll();
  }
  frameGrid = fn;
  if (fn !== dmgFor.grid) {
    dmgFor.grid = fn;
    damageAll();
  }
  const r = changed();
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.globalAlpha = 1;
  ctx.drawImage(gridCv, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
  ctx.restore();
  // the small layer, with the small pixels the blur and the scaling up reach
  // from there
  const a = Math.max(0, Math.floor(r.x0 / GLOW_SCALE) - 3),
    b = Math.max(0, Math.floor(r.y0 / GLOW_SCALE) - 3);
  const c = Math.min(gw, Math.ceil(r.x1 / GLOW_SCALE) + 3),
    d = Math.min(gh, Math.ceil(r.y1 / GLOW_SCALE) + 3);
  g0ctx.save();
  g0ctx.setTransform(1, 0, 0, 1, 0, 0);
  g0ctx.globalAlpha = 1;
  g0ctx.drawImage(gridGlowCv, a, b, c - a, d - b, a, b, c - a, d - b);
  g0ctx.restore();
}

// The screen's scan lines and vignette, drawn once per size: every 3 px a
// band of 2 px clear and 1 px of black at 15 %; and an ellipse of 120 % of the
// screen's width and height, clear out to 55 % of its radius and darkening to
// black at 30 % at its edge (and beyond): no darker, so that labels near the
// screen's edges keep their contrast.
const overlayCv = document.querySelector('canvas.overlay');
const bezelEl = cv.parentElement && cv.parentElement.parentElement; // around the screen
function overlayDraw() {
  if (!overlayCv) return;
  const w = cv.width,
    h = cv.height,
    dpr = scr.DPR;
  overlayCv.width = w;
  overlayCv.height = h;
  const o = overlayCv.getContext('2d');
  const rx = 0.6 * w,
    ry = 0.6 * h;
  o.save();
  o.setTransform(rx, 0, 0, ry, w / 2, h / 2);
  const g = o.createRadialGradient(0, 0, 0, 0, 0, 1);
  g.addColorStop(0.55, 'rgba(0,0,0,0)');
  g.addColorStop(1, 'rgba(0,0,0,0.3)');
  o.fillStyle = g;
  o.fillRect(-w / 2 / rx, -h / 2 / ry, w / rx, h / ry);
  o.restore();
  o.fillStyle = 'rgba(0,0,0,0.15)';
  for (let y = 2; y * dpr < h; y += 3) {
    const top = Math.round(y * dpr);
    o.fillRect(0, top, w, Math.round((y + 1) * dpr) - top);
  }
  // The screen's rounded corners (4 px), with its 1 px black outline and the
  // bezel beyond, painted here over the picture's square corners: a rounded
  // clip on the screen would instead be applied to every layer of every frame.
  const r = 4 * dpr;
  const bezel = (bezelEl && getComputedStyle(bezelEl).backgroundColor) || '#151513';
  for (const [x, y] of [
    [0, 0],
    [w - r, 0],
    [0, h - r],
    [w - r, h - r],
  ]) {
    const cx = x ? x : r,
      cy = y ? y : r;
    o.save();
    o.beginPath();
    o.rect(x, y, r, r);
    o.clip();
    for (const [fill, rad] of [
      ['#000', r],
      [bezel, r + dpr],
    ]) {
      o.fillStyle = fill;
      o.beginPath();
      o.rect(x, y, r, r);
      o.arc(cx, cy, rad, 0, 2 * Math.PI);
      o.fill('evenodd');
    }
    o.restore();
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
  spare.push(...fading);
  fading.length = 0;
  screenOwner.gen++;
  screenOwner.size++;
  frameRect.ready = false;
  damageAll();
}
// At the page's start: the screen follows the window's size and the pointer.
export function startScreen() {
  window.addEventListener('resize', resize);
  // The screen also changes size without a window resize (the deck or the hint
  // line wrapping differently); follow it so the bitmap never stretches.
  if (window.ResizeObserver) {
    new ResizeObserver(() => {
      if (state.power === 'on' && (cv.clientWidth !== scr.W || cv.clientHeight !== scr.H)) resize();
    }).observe(cv);
  }
  cv.addEventListener('pointermove', (e) => {
    pointer.x = e.clientX - cv.getBoundingClientRect().left;
  });
  cv.addEventListener('pointerleave', () => {
    pointer.x = null;
  });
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

// How many display frames the fade takes to carry a picture below one step
// of 255.
export function settleFrames() {
  return state.persist > 0 ? Math.ceil(Math.log(1 / 510) / Math.log(state.persist)) + 1 : 1;
}

// Damage. Without a compositor the browser paints again whatever part of the
// screen a frame changes, and the window copies it: a frame that changes the
// whole screen costs several times more than drawing a trace. So a view that
// knows where its picture changes (a view marked .damage = true) says so
// before it paints anything (damage); the frame then changes only those places
// and the places earlier frames drew on that the fade has not yet cleared.
// Everywhere else the screen already shows what the fade settles to: what is
// the same in every frame, such as the grid. Any other view changes the whole
// screen, and so does every frame after a change of grid, view, persistence or
// size until the fade has settled (damageAll).
// Rectangles are in device pixels, x0 <= x < x1; one whose x1 is 0 is empty.
const frameDmg = { x0: 0, y0: 0, x1: 0, y1: 0, known: false }; // where this frame's picture changes
const fading = []; // earlier frames': { x0, y0, x1, y1, age }
const spare = [];
const frameRect = { x0: 0, y0: 0, x1: 0, y1: 0, ready: false }; // what this frame changes
const dmgFor = { grid: null, persist: NaN }; // the grid and persistence on the screen
let frameGrid = null; // the grid painted this frame
// What the glow reaches beyond a shape's outline: the blur's reach of two
// small pixels, one for scaling up, one for the small pixels' grid, and the
// stroke's half width (device pixels).
const GLOW_REACH = GLOW_SCALE * 5;

function rectUnion(r, x0, y0, x1, y1) {
  if (r.x1 === 0) {
    r.x0 = x0;
    r.y0 = y0;
    r.x1 = x1;
    r.y1 = y1;
    return;
  }
  if (x0 < r.x0) r.x0 = x0;
  if (y0 < r.y0) r.y0 = y0;
  if (x1 > r.x1) r.x1 = x1;
  if (y1 > r.y1) r.y1 = y1;
}

function fadingPush(x0, y0, x1, y1) {
  const f = spare.pop() || { x0: 0, y0: 0, x1: 0, y1: 0, age: 0 };
  f.x0 = x0;
  f.y0 = y0;
  f.x1 = x1;
  f.y1 = y1;
  f.age = 0;
  fading.push(f);
}

// Says that this frame's picture changes within x0..x1, y0..y1 (CSS pixels),
// not counting the glow. Called before the frame paints anything.
export function damage(x0, y0, x1, y1) {
  if (x1 < x0) {
    const t = x0;
    x0 = x1;
    x1 = t;
  }
  if (y1 < y0) {
    const t = y0;
    y0 = y1;
    y1 = t;
  }
  const k = scr.DPR;
  const a = Math.max(0, Math.floor(x0 * k) - GLOW_REACH),
    b = Math.max(0, Math.floor(y0 * k) - GLOW_REACH);
  const c = Math.min(cv.width, Math.ceil(x1 * k) + GLOW_REACH),
    d = Math.min(cv.height, Math.ceil(y1 * k) + GLOW_REACH);
  if (c > a && d > b) rectUnion(frameDmg, a, b, c, d);
}

// The whole screen changes until the fade has settled.
export function damageAll() {
  fadingPush(0, 0, cv.width, cv.height);
}

// What this frame changes: its own damage and what earlier frames left to fade.
function changed() {
  const r = frameRect;
  if (r.ready) return r;
  r.ready = true;
  r.x1 = 0;
  if (glow.shadow || !frameDmg.known) {
    r.x0 = r.y0 = 0;
    r.x1 = cv.width;
    r.y1 = cv.height;
    return r;
  }
  if (frameDmg.x1 !== 0) rectUnion(r, frameDmg.x0, frameDmg.y0, frameDmg.x1, frameDmg.y1);
  for (let i = 0; i < fading.length; i++) {
    const f = fading[i];
    rectUnion(r, f.x0, f.y0, f.x1, f.y1);
  }
  return r;
}

// Clears the layer for the next frame's drawing (all of it: a frame also
// draws what does not change, outside what it puts on the screen);
// damageKnown: the frame will say where its picture changes.
export function layerBegin(damageKnown) {
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, layerCv.width, layerCv.height);
  ctx.restore();
  frameDmg.x0 = frameDmg.y0 = frameDmg.x1 = frameDmg.y1 = 0;
  frameDmg.known = !!damageKnown;
  frameRect.ready = false;
  frameGrid = null;
  if (state.persist !== dmgFor.persist) {
    dmgFor.persist = state.persist;
    damageAll();
  }
}

// Puts the layer on the screen as `frames` display frames would have: fade,
// layer, fade, layer; the first fade stands for all but the last frame, so
// after a longer pause the old picture fades as far as it would have. Only
// what the frame changes is put on.
export function present(frames) {
  if (frameGrid !== dmgFor.grid) {
    // the grid went off: it fades everywhere
    dmgFor.grid = frameGrid;
    damageAll();
    frameRect.ready = false;
  }
  screenOwner.gen++;
  const r = changed();
  const s = screenCtx,
    x = r.x0,
    y = r.y0,
    w = r.x1 - r.x0,
    h = r.y1 - r.y0;
  if (w > 0 && h > 0) {
    s.fillStyle = fadeColour(frames > 1 ? frames - 1 : 1);
    s.fillRect(x, y, w, h);
    s.drawImage(layerCv, x, y, w, h, x, y, w, h);
    if (frames > 1) {
      s.fillStyle = fadeColour(1);
      s.fillRect(x, y, w, h);
      s.drawImage(layerCv, x, y, w, h, x, y, w, h);
    }
  }
  // this frame's drawing joins those still fading; the whole screen when it
  // did not say where it draws
  const settle = settleFrames();
  let n = 0;
  for (let i = 0; i < fading.length; i++) {
    const f = fading[i];
    f.age += frames;
    if (f.age < settle) fading[n++] = f;
    else spare.push(f);
  }
  fading.length = n;
  if (!frameDmg.known || glow.shadow) damageAll();
  else if (frameDmg.x1 !== 0) fadingPush(frameDmg.x0, frameDmg.y0, frameDmg.x1, frameDmg.y1);
}
