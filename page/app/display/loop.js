// The frame loop, the still picture and the display's visibility.
import { BLOCK_LENGTH, blockL, blockR, SPEC_FFT } from '../blocks.js';
import { state } from '../state.js';
import { ro } from '../status.js';
import { captureDown } from '../../lib/capstate.js';
import { AudioSource, sampleRate } from '../source.js';
import { meterReadings, meterBank, updateMeters, meterNativeRoute } from '../measure/meters.js';
import { harmAnalyse } from '../measure/harmonics.js';
import { specHold, specHeld, holdSpectrum } from '../measure/spectrum-hold.js';
import { resp } from '../measure/response.js';
import { sweepStep } from '../audio/generator.js';
import {
  scr,
  ctx,
  pointer,
  tints,
  glow,
  GLOW_BLUR,
  glowBegin,
  glowEnd,
  layerBegin,
  present,
  damageAll,
  settleFrames,
} from './screen.js';
import { scopeView } from './views/scope.js';
import { spectrumView } from './views/spectrum.js';
import { phaseView } from './views/phase.js';
import { levelsView } from './views/levels.js';
import { harmonicsView } from './views/harmonics.js';
import { responseView } from './views/response.js';
import { on, emit } from '../events.js';
import { levelFormatNow } from '../unit-state.js';
import { levelFormat } from '../../lib/units.js';

// The views by mode. What a view is and what it is given: docs/architecture.md
// ("The page's views").
export const VIEWS = {
  scope: scopeView,
  spectrum: spectrumView,
  phase: phaseView,
  levels: levelsView,
  harmonics: harmonicsView,
  response: responseView,
};

// What the views draw: filled in place before every frame (fillFrame), so
// that no frame allocates. Views read only this, never the page's state.
// (the spectrum as last drawn: also what Export spectrum saves)
export const spectrumNow = new Float32Array(SPEC_FFT / 2);
// run: the response measurement (measure/response.js: its phase, progress
// and last result); abs: the response in dBFS, else re 1 kHz; pct: the
// harmonics in %, else dB; level: the LEVEL a sweep plays at (dBFS).
const responseNow = { run: resp, abs: false, pct: false, level: 0 };
export const viewFrame = {
  left: blockL,
  right: blockR, // the newest block of each channel (full scale 1)
  length: BLOCK_LENGTH, // samples in a block
  rate: 48000, // sample rate (Hz)
  frames: 1, // display frames (1/60 s) this drawing stands for
  w: 0,
  h: 0,
  dpr: 1, // the screen: CSS pixels, device pixels per CSS pixel
  gain: 1,
  gainDb: 0, // display gain (scope, phase)
  grid: true,
  trigger: false,
  levelsPair: false, // levels as left/right pairs
  noFlow: false, // the host's stream has stopped: no level to name
  routeDown: false, // the helper's capture of the chosen route is down: levels unknown
  meters: meterReadings, // levels and loudness (measure/meters.js)
  held: false, // HOLD
  colour: '#eae6d8', // the tint the picture is drawn in
  units: levelFormat('dBFS', null), // levels in the unit shown, through the source's calibration (lib/units.js levelFormat)
  spectrum: null, // dB per bin (4096): for views with uses.spectrum
  spectrumHeld: null, // HOLD PEAKS' levels, or null while off
  harmonics: null, // the harmonic analysis: for views with uses.harmonics
  response: null, // the response run and the bar's choices: for views with uses.response
  cursorX: null, // the pointer over the screen (CSS px), null when away
};

// Fills the frame for `view`: what every view gets, and what it says it uses.
export function fillFrame(view, frames = clock.frames) {
  const f = viewFrame;
  f.rate = sampleRate();
  f.frames = frames;
  f.w = scr.W;
  f.h = scr.H;
  f.dpr = scr.DPR;
  f.gain = state.gain;
  f.gainDb = state.gainDb;
  f.grid = state.gridOn;
  f.trigger = state.trigOn;
  f.levelsPair = state.levelsPair;
  f.noFlow = state.noFlow;
  f.routeDown = state.route === true && captureDown(state.capState);
  f.held = meterBank.held;
  f.units = levelFormatNow();
  f.colour = tints[state.tint] || tints.white;
  f.cursorX = pointer.x;
  const uses = view && view.uses;
  f.spectrum = f.spectrumHeld = f.harmonics = f.response = null;
  if (uses && uses.spectrum) {
    AudioSource.spectrum(spectrumNow);
    f.spectrum = spectrumNow;
    if (specHold.on) {
      holdSpectrum(spectrumNow);
      f.spectrumHeld = specHeld;
    }
  }
  if (uses && uses.harmonics) f.harmonics = harmAnalyse();
  if (uses && uses.response) {
    responseNow.abs = state.respAbs;
    responseNow.pct = state.respPct;
    responseNow.level = state.genLevel;
    f.response = responseNow;
  }
  return f;
}

// The frame loop: one scheduler, one timer. It wakes the loop for whatever
// comes first: the next drawn frame or the next meter tick. A drawn frame
// comes from an animation frame, asked for half a display frame before it is
// due so that it lands on time; none is asked for while the window cannot be
// seen (hidden, minimised or fully covered). Meanwhile meter ticks keep the
// meters' peaks, holds and smoothing moving with time (loudness integrates
// from every stream block as it arrives); on show the display resumes at once
// with current readings. While a still picture stands (see stillFrame) the
// next frame comes from the timer itself: an animation frame has the browser
// run a rendering update, and the host take part in it, even when nothing on
// the page has changed.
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
const MAX_FRAMES = 8; // a longer pause (a busy page) counts as this many
const HIDDEN_TICK_MS = 100;
const EARLY_MS = 1; // a timer this early still counts as on time
// How the host paints and whether the desktop asks to save power.
export const pace = { rendering: 'software', powerSaver: false, drawMs: DRAW_MS.software };
let hostSeen = true; // the host's word: some of the window can be seen
let meterT = 0; // performance.now() of the last meter update
let lastView = null; // the view the last frame drew
let stood = false; // the last frame found its still picture unchanged: the next comes from the timer

// The scheduler's plan: the timer (and when it fires), whether an animation
// frame is asked for, when the next frame is due, and the meter ticks'
// period (0: none) and next time. shown: what the loop last knew of the
// window (null before power-on).
const sched = { timer: 0, timerAt: Infinity, frameAsked: false, drawAt: 0, tickMs: 0, tickAt: Infinity, shown: null };

export function displayShown() {
  return hostSeen && document.visibilityState !== 'hidden';
}

function askFrame() {
  if (sched.frameAsked) return;
  sched.frameAsked = true;
  requestAnimationFrame(draw);
}

// How often the meters read between drawn frames. Hidden: often enough for
// every block (the browser path reads the newest block of its analysers, so
// its tick must come before a block's worth of samples has passed). Shown:
// only where a block lasts less than the pause between drawn frames.
function tickMs(shown) {
  const blockMs = (1000 * BLOCK_LENGTH) / sampleRate();
  if (!shown) return meterNativeRoute() ? HIDDEN_TICK_MS : Math.min(HIDDEN_TICK_MS, 0.8 * blockMs);
  return !meterNativeRoute() && blockMs < 1.25 * pace.drawMs ? Math.min(pace.drawMs / 2, 0.8 * blockMs) : 0;
}

// Sets the one timer for what comes next; asks for the animation frame of a
// frame due now.
function plan() {
  if (state.power !== 'on') return;
  const now = performance.now();
  const shown = displayShown();
  const ms = tickMs(shown);
  if (ms !== sched.tickMs) {
    sched.tickMs = ms;
    sched.tickAt = ms ? now + ms : Infinity;
  }
  let next = sched.tickAt;
  if (shown && !sched.frameAsked) {
    const ask = stood ? sched.drawAt : sched.drawAt - FRAME_MS / 2;
    if (!stood && ask <= now) askFrame();
    else if (ask < next) next = ask;
  }
  if (next === sched.timerAt && sched.timer) return;
  clearTimeout(sched.timer);
  sched.timerAt = next;
  sched.timer = next < Infinity ? setTimeout(wake, Math.max(0, next - now)) : 0;
}

function wake() {
  sched.timer = 0;
  sched.timerAt = Infinity;
  const now = performance.now();
  if (now >= sched.tickAt - EARLY_MS) {
    meterTick(now);
    sched.tickAt = Math.max(sched.tickAt + sched.tickMs, now + EARLY_MS);
  }
  if (displayShown() && !sched.frameAsked) {
    // a still picture's next frame is drawn here; a moving one's is asked for
    if (stood && now >= sched.drawAt - EARLY_MS) {
      draw();
      return;
    }
    if (!stood && now >= sched.drawAt - FRAME_MS / 2 - EARLY_MS) askFrame();
  }
  plan();
}

// The meters alone, by the display frames passed since their last update.
function meterTick(now) {
  const frames = Math.max(1, (now - meterT) / FRAME_MS);
  meterT = now;
  AudioSource.timeL(blockL);
  AudioSource.timeR(blockR);
  updateMeters(frames);
}

// Shown: the next frame at once. Hidden: the meters tick from now on, and
// the clock starts afresh on show.
function followVisibility() {
  if (state.power !== 'on') return;
  const shown = displayShown();
  if (shown) {
    sched.drawAt = performance.now();
  } else if (sched.shown !== false) {
    meterT = performance.now();
    clock.at = -1;
  }
  sched.shown = shown;
  plan();
}

export function setHostSeen(seen) {
  hostSeen = seen;
  followVisibility();
}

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
  if (sooner && state.power === 'on' && displayShown()) {
    sched.drawAt = performance.now();
    plan();
  }
}

// At the page's start: the loop follows the window's visibility and the
// host's pace, and says how often it draws.
export function startLoop() {
  document.addEventListener('visibilitychange', followVisibility);
  on('window-seen', setHostSeen);
  on('display-pace', (p) => setPace(p.rendering, p.powerSaver));
  emit('draw-interval', pace.drawMs);
}

// The screen's flicker: four levels of a faint tint over the picture, one
// step per drawn frame, so it never repaints the screen on its own; it holds
// while the picture stands still, for a user who asks for less motion and
// while the desktop saves power.
const FLICKER = [
  'rgba(180, 220, 190, 0.0065)',
  'rgba(180, 220, 190, 0.00975)',
  'rgba(180, 220, 190, 0.013)',
  'rgba(180, 220, 190, 0.0104)',
];
const flickerEl = document.querySelector('.flicker');
const lessMotion = window.matchMedia ? window.matchMedia('(prefers-reduced-motion: reduce)') : { matches: false };
let flickerAt = 0;
function flickerStep() {
  if (!flickerEl || lessMotion.matches || pace.powerSaver) return;
  flickerAt = (flickerAt + 1) & 3;
  flickerEl.style.backgroundColor = FLICKER[flickerAt];
}

export function draw(start) {
  sched.frameAsked = false;
  if (!displayShown()) {
    followVisibility();
    return;
  }
  if (!(start >= 0)) start = performance.now();
  sched.shown = true;
  sched.drawAt = start + pace.drawMs;
  try {
    drawNow(start);
  } finally {
    plan();
  }
}

function drawNow(start) {
  const frames = framesSince(start);
  clock.at = start;
  clock.frames = frames;
  // with meter ticks between drawn frames the meters count from the last one
  const now = performance.now();
  const meterFrames = sched.tickMs ? Math.max(1, (now - meterT) / FRAME_MS) : frames;
  meterT = now;

  sweepStep(frames);

  AudioSource.timeL(blockL);
  AudioSource.timeR(blockR);
  updateMeters(meterFrames);
  const view = viewOf();
  // A view with .still() draws only while its picture changes (and the fade
  // of the last change settles).
  stood = false;
  fillFrame(view, frames);
  if (view && view.still) {
    if (stillFrame(view)) {
      stood = true;
      ro(view.readout(viewFrame));
      return;
    }
  } else if (still.view) {
    still.view = null;
  }
  // A view that draws straight on the screen (.screen) has no layer, fade,
  // glow pass or flicker step: with bars, the fall is the meters' own, and the
  // flicker's tint would have the engine paint the whole screen every frame
  // where the view changed a few rows.
  if (view && view.screen && !glow.shadow) {
    lastView = view;
    ro(view.draw(viewFrame) || '');
    clock.drawn++;
    return;
  }
  drawFilled(view, frames);
  clock.drawn++;
  flickerStep();
}

// Draws the view's picture and puts it on the screen as `frames` display
// frames would have.
export function drawFrame(view, frames) {
  fillFrame(view, frames);
  drawFilled(view, frames);
}

// The same, with the frame filled for the view.
function drawFilled(view, frames) {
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
  glowBegin(col, !!view && view.glow === 'under');

  // views that draw straight on the layer get the shadow blur
  if (view && view.glow === 'shadow') ctx.shadowBlur = GLOW_BLUR;
  if (view) ro(view.draw(viewFrame) || '');
  glowEnd();
  ctx.shadowBlur = 0;
  present(frames);
}

// Still pictures: view.still(frame) says whether its picture is the one it
// drew last (and takes note of the new one). After a change the view is
// drawn until the fade has carried the old picture below one step of 255.
export const still = { view: null, left: 0, tint: '', persist: -1, w: -1, h: -1, dpr: -1 };
function stillFrame(view) {
  let changed = !view.still(viewFrame) || view !== still.view;
  if (
    state.tint !== still.tint ||
    state.persist !== still.persist ||
    scr.W !== still.w ||
    scr.H !== still.h ||
    scr.DPR !== still.dpr
  ) {
    still.tint = state.tint;
    still.persist = state.persist;
    still.w = scr.W;
    still.h = scr.H;
    still.dpr = scr.DPR;
    changed = true;
  }
  if (changed) {
    still.view = view;
    // (without a fade to settle a view on the screen draws its change once)
    still.left = view.screen && !glow.shadow ? 1 : settleFrames();
  }
  if (still.left <= 0) return true;
  still.left--;
  return false;
}
