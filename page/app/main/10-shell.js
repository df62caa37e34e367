// Page shell: state, status lines, drawing surface, power-on and the frame loop.

const fS = 2048;        // time-block length (samples)
const SPEC_FFT = 8192;  // spectrum transform length (4096 bins)
const SPEC_MIN = -90;   // dB range the views draw
const SPEC_MAX = 0;

// Frame buffers, filled in place every frame.
const tL = new Float32Array(fS);
const tR = new Float32Array(fS);
const tK = new Float32Array(fS);
const ff = new Float32Array(SPEC_FFT / 2);

let AC = null;          // the page's AudioContext, created at power-on
let mode = 'scope';
let tint = 'white';
let persist = 0.22;     // 0..0.6, share of the previous frame kept
let gainDb = 0, gain = 1;
let gridOn = true;
let trigOn = false;
let sweepF = 1.30;      // sweep position, log10(Hz)

const tints = { white: '#eae6d8', green: '#8df0b0', amber: '#f2c24a' };
const VIEWS = {};

const cv = document.getElementById('c');
const ctx = cv.getContext('2d');
let W = 0, H = 0, DPR = 1;

// Glow. Drawing the glow as a shadow blur on the full-size surface costs far
// more than a frame allows in software rendering, so everything a frame draws
// is drawn twice: sharp on the surface, and into a small layer (one pixel per
// GLOW_SCALE device pixels) whose only content is the blurred shadow of what
// was drawn (the shapes themselves land outside the layer and their shadow is
// offset back in). At the end of the frame the layer is scaled up over the
// surface. The blur matches a shadow blur of 8 device pixels.
// glowShadow = true draws with the plain shadow blur instead (for comparison).
// A view function marked .glowLayer = true draws through paint(); any other
// view is drawn with the plain shadow blur.
const GLOW_SCALE = 4;
const GLOW_BLUR = 8;
let glowShadow = false;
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

function glowBegin(col) {
  if (glowShadow) return;
  gctx.setTransform(1, 0, 0, 1, 0, 0);
  gctx.globalAlpha = 1;
  gctx.clearRect(0, 0, gw, gh);
  const k = DPR / GLOW_SCALE;
  gctx.setTransform(k, 0, 0, k, -gOff, 0);
  gctx.strokeStyle = col;
  gctx.fillStyle = col;
  gctx.shadowColor = col;
  gctx.shadowBlur = GLOW_BLUR / GLOW_SCALE;
  gctx.shadowOffsetX = gOff;
  gctx.lineWidth = 1.5;
}

function glowEnd() {
  if (glowShadow) return;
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
function paint(fn) {
  fn(ctx);
  if (!glowShadow) fn(gctx);
}

const hintEl = document.getElementById('hint');
const roEl = document.getElementById('readout');
const powerEl = document.getElementById('power');

function hint(text) { hintEl.textContent = text; }

// The readout is rewritten every frame; skip the DOM write when nothing changed.
let roText = '';
function ro(text) {
  if (text === roText) return;
  roText = text;
  roEl.textContent = text;
}

// Level in dB of an amplitude, floored at 1e-7 (-140 dB).
function db(x) { return 20 * Math.log10(Math.max(x, 1e-7)); }

function resize() {
  DPR = Math.min(window.devicePixelRatio || 1, 2);
  W = cv.clientWidth;
  H = cv.clientHeight;
  cv.width = Math.round(W * DPR);
  cv.height = Math.round(H * DPR);
  ctx.setTransform(DPR, 0, 0, DPR, 0, 0);
  glowResize();
}
window.addEventListener('resize', resize);
// The screen also changes size without a window resize (the deck or the hint
// line wrapping differently); follow it so the bitmap never stretches.
if (window.ResizeObserver) {
  new ResizeObserver(() => {
    if (powerState === 'on' && (cv.clientWidth !== W || cv.clientHeight !== H)) resize();
  }).observe(cv);
}

// Fade colour, rebuilt only when the persistence changes.
let fadeFor = NaN, fadeStyle = '';
function fadeColour() {
  if (persist !== fadeFor) {
    fadeFor = persist;
    fadeStyle = 'rgba(5,6,5,' + (1 - persist) + ')';
  }
  return fadeStyle;
}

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

function displayShown() { return hostSeen && document.visibilityState !== 'hidden'; }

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
  if (powerState !== 'on') return;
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

function setHostSeen(seen) {
  hostSeen = seen;
  followVisibility();
}

function draw() {
  frameQueued = false;
  if (!displayShown()) {
    followVisibility();
    return;
  }
  queueFrame();
  meterT = performance.now();

  if (genOn && genType === 'sweep' && genNode) {
    sweepF += 0.01;
    if (sweepF > 4.30) sweepF = 1.30;
    genNode.frequency.setValueAtTime(Math.pow(10, sweepF), AC.currentTime);
  }

  AudioSource.timeL(tL);
  AudioSource.timeR(tR);
  updateMeters();
  const view = VIEWS[mode] || VIEWS.harmonics;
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
  ctx.fillRect(0, 0, W, H);

  const col = tints[tint] || tints.white;
  ctx.strokeStyle = col;
  ctx.fillStyle = col;
  ctx.shadowColor = col;
  ctx.shadowBlur = glowShadow ? GLOW_BLUR : 0;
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
const still = { view: null, left: 0, tint: '', persist: -1, w: -1, h: -1, dpr: -1 };
function stillFrame(view) {
  let changed = view.still() || view !== still.view;
  if (tint !== still.tint || persist !== still.persist || W !== still.w || H !== still.h || DPR !== still.dpr) {
    still.tint = tint;
    still.persist = persist;
    still.w = W;
    still.h = H;
    still.dpr = DPR;
    changed = true;
  }
  if (changed) {
    still.view = view;
    still.left = persist > 0 ? Math.ceil(Math.log(1 / 510) / Math.log(persist)) + 1 : 1;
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

// Power-on runs once per page life: 'off' -> 'busy' -> 'on'. A context that
// cannot be created or resumed (or never answers) puts the page back to 'off'.
let powerState = 'off';
const RESUME_TIMEOUT_MS = 5000;

function resumeContext(ac) {
  if (ac.state === 'running') return Promise.resolve();
  return new Promise((resolve, reject) => {
    const t = setTimeout(() => reject(new Error('audio context did not resume')), RESUME_TIMEOUT_MS);
    ac.resume().then(() => {
      clearTimeout(t);
      if (ac.state === 'running') resolve(); else reject(new Error('audio context ' + ac.state));
    }, (e) => { clearTimeout(t); reject(e); });
  });
}

async function powerOn() {
  if (powerState !== 'off') return;
  powerState = 'busy';
  let ac = null;
  try {
    ac = new (window.AudioContext || window.webkitAudioContext)();
    await resumeContext(ac);
  } catch (e) {
    if (ac) ac.close().catch(() => {});
    powerState = 'off';
    return;
  }
  AC = ac;
  // Later steps report a failure on the hint line and go on, so the display still starts.
  const step = (fn) => {
    try { fn(); } catch (e) { hint('Power-on: ' + ((e && e.message) || e)); }
  };
  step(() => restoreSettings());
  step(() => buildGraph());
  resize();
  powerEl.hidden = true;
  step(() => syncUI());
  step(() => setSrc('gen'));
  if (!window.__nativeTap) {
    step(() => { Promise.resolve(primeDevices()).catch(() => {}); });
  }
  powerState = 'on';
  try { draw(); } catch (e) { /* the next frame starts afresh */ }
  document.body.classList.add('powered');
}

powerEl.addEventListener('click', powerOn);
