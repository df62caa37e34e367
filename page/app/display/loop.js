// The frame loop, the still picture and the display's visibility.
import { fS, tL, tR } from '../blocks.js';
import { state } from '../state.js';
import { AudioSource, SR } from '../source.js';
import { updateMeters, meterNativeRoute } from '../measure/meters.js';
import { sweepStep } from '../audio/generator.js';
import { scr, ctx, tints, glow, GLOW_BLUR, glowBegin, glowEnd, layerBegin, present, damageAll, settleFrames } from './screen.js';
import { drawScope } from './views/scope.js';
import { drawSpectrum } from './views/spectrum.js';
import { drawPhase } from './views/phase.js';
import { drawLevels } from './views/levels.js';
import { drawHarmonics } from './views/harmonics.js';
import { drawResponse } from './views/response.js';
import { on, emit } from '../events.js';

// The views by mode.
export const VIEWS = { scope: drawScope, spectrum: drawSpectrum, phase: drawPhase, levels: drawLevels,
  harmonics: drawHarmonics, response: drawResponse };

// The frame loop: one animation frame queued at a time, and none while the
// window cannot be seen (hidden, minimised or fully covered). Meanwhile a slow
// tick keeps the meters' peaks, holds and smoothing moving with time (loudness
// integrates from every stream block as it arrives); on show the display
// resumes at once with current readings. While a still picture stands (see
// stillFrame) the next frame comes from a plain timer instead: an animation
// frame has the browser run a rendering update, and the host take part in it,
// even when nothing on the page has changed.
//
// The picture is drawn at most 20 times a second while the web engine paints
// in software, 30 with a GPU and 10 while the desktop saves power (the host
// says which: setPace). Without a compositor every changed frame is painted
// again in software into a fresh bitmap that the window then copies, which
// costs about as much as drawing it. 20 frames divide a 60 Hz refresh evenly
// (each stands for three), so motion does not judder; a still picture looks
// exactly as it did at 60 (see present). Everything that moves with time
// moves by the display frames (1/60 s) that have passed: the fade, the
// meters' holds and smoothing and the sweep, so trails decay and holds fall
// as fast per second as they would at 60 frames.
const FRAME_MS = 1000 / 60;
export const DRAW_MS = { software: 1000 / 20, gpu: 1000 / 30, saver: 1000 / 10 };
const MAX_FRAMES = 8;      // a longer pause (a busy page) counts as this many
const HIDDEN_TICK_MS = 100;
// How the host paints and whether the desktop asks to save power.
export const pace = { rendering: 'software', powerSaver: false, drawMs: DRAW_MS.software };
let hostSeen = true;       // the host's word: some of the window can be seen
let frameQueued = false;
let frameTimer = 0;
let hiddenTimer = 0;
let meterT = 0;            // performance.now() of the last meter update
let lastView = null;       // the view the last frame drew
let stood = false;         // the last frame found its still picture unchanged: the next comes from a timer

export function displayShown() { return hostSeen && document.visibilityState !== 'hidden'; }

function queueFrame() {
  frameTimer = 0;
  if (frameQueued) return;
  frameQueued = true;
  requestAnimationFrame(draw);
}

// The next frame: half a display frame before the next draw is due, so that
// the animation frame after it lands on time.
function queueNextFrame(start) {
  followBlocks();
  const wait = pace.drawMs - FRAME_MS / 2 - (performance.now() - start);
  if (stood) {
    if (!frameTimer) frameTimer = setTimeout(timerFrame, Math.max(0, wait + FRAME_MS / 2));
    return;
  }
  if (wait <= 0) queueFrame();
  else if (!frameTimer) frameTimer = setTimeout(queueFrame, wait);
}

// The browser path reads the newest block of its analysers, so where a block
// lasts less than the pause between drawn frames, the meters also read it
// between them (meterTick), before a block's worth of samples has passed.
let meterTimer = 0;
let meterTickMs = 0;
function followBlocks() {
  const blockMs = 1000 * fS / SR();
  const ms = !meterNativeRoute() && blockMs < 1.25 * pace.drawMs ? Math.min(pace.drawMs / 2, 0.8 * blockMs) : 0;
  if (ms === meterTickMs) return;
  if (meterTimer) clearInterval(meterTimer);
  meterTimer = ms ? setInterval(meterTick, ms) : 0;
  meterTickMs = ms;
}
function stopMeterTicks() {
  if (meterTimer) clearInterval(meterTimer);
  meterTimer = 0;
  meterTickMs = 0;
}

// A frame without an animation frame: a still picture that changes is drawn
// at once, and the loop goes back to animation frames.
function timerFrame() {
  frameTimer = 0;
  if (!frameQueued) draw();
}

// The meters alone, by the display frames passed since their last update.
function meterTick() {
  const now = performance.now();
  const frames = Math.max(1, (now - meterT) / FRAME_MS);
  meterT = now;
  AudioSource.timeL(tL);
  AudioSource.timeR(tR);
  updateMeters(frames);
}
const hiddenTick = meterTick;

// The browser path reads the newest block of its analysers, so its tick must
// come before a block's worth of samples has passed.
function hiddenTickMs() {
  return meterNativeRoute() ? HIDDEN_TICK_MS : Math.min(HIDDEN_TICK_MS, 800 * fS / SR());
}

function followVisibility() {
  if (state.power !== 'on') return;
  if (displayShown()) {
    if (hiddenTimer) clearInterval(hiddenTimer);
    hiddenTimer = 0;
    queueFrame();
  } else if (!hiddenTimer) {
    stopMeterTicks();
    meterT = performance.now();
    clock.at = -1;
    hiddenTimer = setInterval(hiddenTick, hiddenTickMs());
  }
}
document.addEventListener('visibilitychange', followVisibility);

export function setHostSeen(seen) {
  hostSeen = seen;
  followVisibility();
}
on('window-seen', setHostSeen);

// The view of state.mode; a mode that names none (a stored setting of
// another version) falls back to the default view, and the deck follows.
const DEFAULT_MODE = 'scope';
function viewOf() {
  if (!Object.hasOwn(VIEWS, state.mode)) {
    state.mode = DEFAULT_MODE;
    emit('settings-changed');
  }
  return VIEWS[state.mode];
}

// The drawn frames' clock: when the last one was drawn (animation-frame time,
// -1 before the first and after a pause), how many display frames it stood
// for (a whole number from 1 to MAX_FRAMES) and how many have been drawn.
export const clock = { at: -1, frames: 1, drawn: 0 };
function framesSince(now) {
  if (clock.at < 0) return 1;
  const n = Math.round((now - clock.at) / FRAME_MS);
  return n < 1 ? 1 : n > MAX_FRAMES ? MAX_FRAMES : n;
}

// The host's word on how the page is painted ('gpu' or 'software') and
// whether the desktop saves power. A faster pace applies at once.
export function setPace(rendering, powerSaver) {
  if (rendering === 'gpu' || rendering === 'software') pace.rendering = rendering;
  if (typeof powerSaver === 'boolean') pace.powerSaver = powerSaver;
  const ms = pace.powerSaver ? DRAW_MS.saver : DRAW_MS[pace.rendering];
  const sooner = ms < pace.drawMs;
  emit('draw-interval', ms);
  pace.drawMs = ms;
  if (sooner && frameTimer && state.power === 'on' && displayShown()) {
    clearTimeout(frameTimer);
    frameTimer = 0;
    queueFrame();
  }
}
on('display-pace', (p) => setPace(p.rendering, p.powerSaver));
emit('draw-interval', pace.drawMs);

// The screen's flicker: four levels of a faint tint over the picture, one
// step per drawn frame, so it never repaints the screen on its own; it holds
// while the picture stands still, for a user who asks for less motion and
// while the desktop saves power.
const FLICKER = ['rgba(180, 220, 190, 0.0065)', 'rgba(180, 220, 190, 0.00975)',
  'rgba(180, 220, 190, 0.013)', 'rgba(180, 220, 190, 0.0104)'];
const flickerEl = document.querySelector('.flicker');
const lessMotion = window.matchMedia ? window.matchMedia('(prefers-reduced-motion: reduce)') : { matches: false };
let flickerAt = 0;
function flickerStep() {
  if (!flickerEl || lessMotion.matches || pace.powerSaver) return;
  flickerAt = (flickerAt + 1) & 3;
  flickerEl.style.backgroundColor = FLICKER[flickerAt];
}

export function draw(start) {
  frameQueued = false;
  if (!displayShown()) {
    followVisibility();
    return;
  }
  if (!(start >= 0)) start = performance.now();
  queueNextFrame(start);
  const frames = framesSince(start);
  clock.at = start;
  clock.frames = frames;
  // with meter ticks between drawn frames the meters count from the last one
  const now = performance.now();
  const meterFrames = meterTimer ? Math.max(1, (now - meterT) / FRAME_MS) : frames;
  meterT = now;

  sweepStep(frames);

  AudioSource.timeL(tL);
  AudioSource.timeR(tR);
  updateMeters(meterFrames);
  const view = viewOf();
  // A view with .still() draws only while its picture changes (and the fade
  // of the last change settles).
  stood = false;
  if (view && view.still) {
    if (stillFrame(view)) { stood = true; return; }
  } else if (still.view) {
    still.view = null;
  }
  drawFrame(view, frames);
  clock.drawn++;
  flickerStep();
}

// Draws the view's picture and puts it on the screen as `frames` display
// frames would have.
export function drawFrame(view, frames) {
  layerBegin(!!(view && view.damage));
  // the last view's picture fades everywhere
  if (view !== lastView) {
    lastView = view;
    damageAll();
  }
  ctx.shadowBlur = 0;
  ctx.globalAlpha = 1;

  const col = tints[state.tint] || tints.white;
  ctx.strokeStyle = col;
  ctx.fillStyle = col;
  ctx.shadowColor = col;
  ctx.shadowBlur = glow.shadow ? GLOW_BLUR : 0;
  ctx.lineWidth = 1.5;
  glowBegin(col, !!(view && view.glowUnder));

  // views that draw through paint() carry .glowLayer; others get the shadow blur
  if (view && !view.glowLayer) ctx.shadowBlur = GLOW_BLUR;
  if (view) view();
  glowEnd();
  ctx.shadowBlur = 0;
  present(frames);
}

// Still pictures: view.still() says whether its picture differs from the one
// it drew last (and takes note of the new one). After a change the view is
// drawn until the fade has carried the old picture below one step of 255.
export const still = { view: null, left: 0, tint: '', persist: -1, w: -1, h: -1, dpr: -1 };
function stillFrame(view) {
  let changed = view.still() || view !== still.view;
  if (state.tint !== still.tint || state.persist !== still.persist || scr.W !== still.w || scr.H !== still.h || scr.DPR !== still.dpr) {
    still.tint = state.tint;
    still.persist = state.persist;
    still.w = scr.W;
    still.h = scr.H;
    still.dpr = scr.DPR;
    changed = true;
  }
  if (changed) {
    still.view = view;
    still.left = settleFrames();
  }
  if (still.left <= 0) return true;
  still.left--;
  return false;
}
