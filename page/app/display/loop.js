// The frame loop, the still picture and the display's visibility.
import { fS, tL, tR } from '../blocks.js';
import { state } from '../state.js';
import { AudioSource, SR } from '../source.js';
import { updateMeters, meterNativeRoute } from '../measure/meters.js';
import { sweepStep } from '../audio/generator.js';
import { scr, ctx, tints, glow, GLOW_BLUR, glowBegin, glowEnd, fadeColour } from './screen.js';
import { drawScope } from './views/scope.js';
import { drawSpectrum } from './views/spectrum.js';
import { drawPhase } from './views/phase.js';
import { drawLevels } from './views/levels.js';
import { drawHarmonics } from './views/harmonics.js';

// The views by mode.
export const VIEWS = { scope: drawScope, spectrum: drawSpectrum, phase: drawPhase, levels: drawLevels,
  harmonics: drawHarmonics };

// The frame loop: one animation frame queued at a time, and none while the
// window cannot be seen (hidden, minimised or fully covered). Meanwhile a slow
// tick keeps the meters' peaks, holds and smoothing moving with time (loudness
// integrates from every stream block as it arrives); on show the display
// resumes at once with current readings.
const FRAME_MS = 1000 / 60;
const HIDDEN_TICK_MS = 100;
let hostSeen = true;       // the host's word: some of the window can be seen
let frameQueued = false;
let hiddenTimer = 0;
let meterT = 0;            // performance.now() of the last meter update

export function displayShown() { return hostSeen && document.visibilityState !== 'hidden'; }

function queueFrame() {
  if (frameQueued) return;
  frameQueued = true;
  requestAnimationFrame(draw);
}

function hiddenTick() {
  const now = performance.now();
  const frames = Math.max(1, (now - meterT) / FRAME_MS);
  meterT = now;
  AudioSource.timeL(tL);
  AudioSource.timeR(tR);
  updateMeters(frames);
}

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
    meterT = performance.now();
    hiddenTimer = setInterval(hiddenTick, hiddenTickMs());
  }
}
document.addEventListener('visibilitychange', followVisibility);

export function setHostSeen(seen) {
  hostSeen = seen;
  followVisibility();
}

export function draw() {
  frameQueued = false;
  if (!displayShown()) {
    followVisibility();
    return;
  }
  queueFrame();
  meterT = performance.now();

  sweepStep();

  AudioSource.timeL(tL);
  AudioSource.timeR(tR);
  updateMeters();
  const view = VIEWS[state.mode] || VIEWS.harmonics;
  // A view with .still() draws only while its picture changes (and the fade
  // of the last change settles).
  if (view && view.still) {
    if (stillFrame(view)) return;
  } else if (still.view) {
    still.view = null;
    setStill(false);
  }

  ctx.shadowBlur = 0;
  ctx.globalAlpha = 1;
  ctx.fillStyle = fadeColour();
  ctx.fillRect(0, 0, scr.W, scr.H);

  const col = tints[state.tint] || tints.white;
  ctx.strokeStyle = col;
  ctx.fillStyle = col;
  ctx.shadowColor = col;
  ctx.shadowBlur = glow.shadow ? GLOW_BLUR : 0;
  ctx.lineWidth = 1.5;
  glowBegin(col);

  // views that draw through paint() carry .glowLayer; others get the shadow blur
  if (view && !view.glowLayer) ctx.shadowBlur = GLOW_BLUR;
  if (view) view();
  glowEnd();
  ctx.shadowBlur = 0;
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
    still.left = state.persist > 0 ? Math.ceil(Math.log(1 / 510) / Math.log(state.persist)) + 1 : 1;
    setStill(false);
  }
  if (still.left <= 0) {
    setStill(true);
    return true;
  }
  still.left--;
  return false;
}

// While the picture stands still the screen's flicker holds too (body.still).
let stillShown = false;
function setStill(on) {
  if (on === stillShown) return;
  stillShown = on;
  document.body.classList.toggle('still', on);
}

