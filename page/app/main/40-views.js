// Scope, spectrum and phase views. Each draws its grid (when on), its trace
// and one readout line. Drawing functions take the context they draw on, so
// that paint() can draw them on the surface and into the glow layer.

const GRID_FONT = '9px monospace';

function gridText(c) {
  c.font = GRID_FONT;
  c.textAlign = 'left';
  c.textBaseline = 'alphabetic';
}

function hLine(c, y) { c.beginPath(); c.moveTo(0, y); c.lineTo(W, y); c.stroke(); }
function vLine(c, x) { c.beginPath(); c.moveTo(x, 0); c.lineTo(x, H); c.stroke(); }

// Readout texts are rebuilt only when their numbers change (keys are finer
// than the shown digits), so a steady picture allocates nothing.
// build(v) makes the text of the value v; it runs only when the key changes.
function roKeyed(cache, key, build, v) {
  if (key !== cache.key) { cache.key = key; cache.text = build(v); }
  ro(cache.text);
}
const roScope = { key: NaN, text: '' };
const roSpec = { key: NaN, text: '' };
const roPhase = { key: NaN, text: '' };

// ---- scope

const SCOPE_AMPS = [1, 0.5, 0, -0.5, -1];
const SCOPE_LABELS = ['1.0 / 0dB', '0.5 / -6', '0', '-0.5', '-1.0'];
const scopeMs = { sr: 0, labels: [] };

function scopeGrid(c) {
  c.save();
  c.lineWidth = 1;
  gridText(c);
  for (let k = 0; k < 5; k++) {
    const y = H / 2 - SCOPE_AMPS[k] * (H / 2 * 0.9);
    c.globalAlpha = SCOPE_AMPS[k] === 0 ? 0.2 : 0.1;
    hLine(c, y);
    c.globalAlpha = 0.4;
    c.fillText(SCOPE_LABELS[k], 4, y - 3);
  }
  const sr = SR();
  if (sr !== scopeMs.sr) {
    scopeMs.sr = sr;
    const totalMs = fS / sr * 1000;
    for (let i = 1; i <= 7; i++) scopeMs.labels[i - 1] = (totalMs * i / 8).toFixed(0) + 'ms';
  }
  for (let i = 1; i <= 7; i++) {
    const x = W * i / 8;
    c.globalAlpha = 0.1;
    vLine(c, x);
    c.globalAlpha = 0.35;
    c.fillText(scopeMs.labels[i - 1], x + 2, H - 6);
  }
  c.restore();
}

let scopeStart = 0;
function scopeTrace(c) {
  const m = fS - scopeStart;
  const dx = W / m, cy = H / 2, a = gain * (H / 2 * 0.9);
  c.beginPath();
  c.moveTo(0, cy - tL[scopeStart] * a);
  for (let j = 1; j < m; j++) c.lineTo(j * dx, cy - tL[scopeStart + j] * a);
  c.stroke();
}

function scopeText(d) { return 'TIME · ' + (trigOn ? 'trig' : 'free') + ' · pk ' + d.toFixed(1) + ' dBFS'; }

function drawScope() {
  if (gridOn) paintGrid(scopeGrid);
  scopeStart = trigOn ? findTrigger(tL, fS / 2) : 0;
  paint(scopeTrace);
  let pk = 0;
  for (let i = 0; i < fS; i++) { const v = Math.abs(tL[i]); if (v > pk) pk = v; }
  const d = db(pk);
  roKeyed(roScope, (trigOn ? 1e7 : 0) + Math.round(d * 1000), scopeText, d);
}

// ---- spectrum

const SPEC_BINS = SPEC_FFT / 2;
const specX = new Float32Array(SPEC_BINS);   // x of bin b as a share of the width
for (let b = 0; b < SPEC_BINS; b++) specX[b] = Math.log10(b + 1) / Math.log10(SPEC_BINS);
const SPEC_FREQS = [20, 50, 100, 300, 1000, 3000, 10000];
const SPEC_FLABELS = ['20', '50', '100', '300', '1k', '3k', '10k'];
const SPEC_LEVELS = [0, -20, -40, -60, -80];
const SPEC_LLABELS = ['0dB', '-20dB', '-40dB', '-60dB', '-80dB'];

function specY(v) {
  const d = v < SPEC_MIN ? SPEC_MIN : v > SPEC_MAX ? SPEC_MAX : v;
  return H - (d - SPEC_MIN) / (SPEC_MAX - SPEC_MIN) * H;
}

function specGrid(c) {
  c.save();
  c.lineWidth = 1;
  gridText(c);
  c.globalAlpha = 0.42;
  c.fillText('0', 2, H - 6);
  const sr = SR();
  for (let k = 0; k < SPEC_FREQS.length; k++) {
    const b = SPEC_FREQS[k] * SPEC_FFT / sr;
    const x = Math.log10(b + 1) / Math.log10(SPEC_BINS) * W;
    c.globalAlpha = 0.12;
    vLine(c, x);
    c.globalAlpha = 0.42;
    c.fillText(SPEC_FLABELS[k], x + 2, H - 6);
  }
  for (let k = 0; k < SPEC_LEVELS.length; k++) {
    const y = specY(SPEC_LEVELS[k]);
    c.globalAlpha = 0.1;
    hLine(c, y);
    c.globalAlpha = 0.4;
    c.fillText(SPEC_LLABELS[k], 4, y < 12 ? y + 11 : y - 3);
  }
  c.restore();
}

function specLine(c, v) {
  c.beginPath();
  c.moveTo(0, specY(v[0]));
  for (let b = 1; b < SPEC_BINS; b++) c.lineTo(specX[b] * W, specY(v[b]));
  c.stroke();
}
function specTrace(c) { specLine(c, ff); }

// HOLD PEAKS: the largest level of every bin since it was switched on, drawn
// dimmer behind the live trace.
let specHoldOn = false;
const specHeld = new Float32Array(SPEC_BINS).fill(-Infinity);
function setSpecHold(on) {
  specHoldOn = !!on;
  specHeld.fill(-Infinity);
}
function specHeldTrace(c) {
  c.globalAlpha = 0.35;
  specLine(c, specHeld);
  c.globalAlpha = 1;
}

// Cursor: the pointer's x over the screen (CSS px), null when it is away.
let specCursorX = null;
// Bin under x: the inverse of the log-frequency axis.
function specBinAt(x) {
  const b = Math.round(Math.pow(SPEC_BINS, x / W) - 1);
  return b < 0 ? 0 : b >= SPEC_BINS ? SPEC_BINS - 1 : b;
}
function specCursorLine(c) {
  c.globalAlpha = 0.5;
  vLine(c, specCursorX);
  c.globalAlpha = 1;
}
// Readout text of the cursor: frequency, live and held level.
function specCursorText(b) {
  const lv = (v) => (v > -999 && Number.isFinite(v) ? v.toFixed(1) + ' dB' : '—');
  return 'FFT · cursor ' + fmtPeakHz(binHz(b, SR(), SPEC_FFT)) + ' Hz · live ' + lv(ff[b]) +
    (specHoldOn ? ' · held ' + lv(specHeld[b]) : '');
}

const specRo = { hz: 0 };
function specText(v) { return 'FFT · peak ' + fmtPeakHz(specRo.hz) + ' Hz · ' + v.toFixed(0) + ' dB'; }

function drawSpectrum() {
  AudioSource.spectrum(ff);
  if (gridOn) paintGrid(specGrid);
  if (specHoldOn) {
    for (let b = 0; b < SPEC_BINS; b++) if (ff[b] > specHeld[b]) specHeld[b] = ff[b];
    paint(specHeldTrace);
  }
  paint(specTrace);
  if (specCursorX !== null && specCursorX >= 0 && specCursorX <= W) {
    const b = specBinAt(specCursorX);
    paint(specCursorLine);
    roSpec.key = NaN;
    ro(specCursorText(b));
    return;
  }
  const bin = specPeak(ff);
  const v = bin ? ff[bin] : -999;
  const hz = binHz(bin, SR(), SPEC_FFT);
  specRo.hz = hz;
  roKeyed(roSpec, hz * 1e7 + Math.round(v * 1000), specText, v);
}

cv.addEventListener('pointermove', (e) => {
  const r = cv.getBoundingClientRect();
  specCursorX = e.clientX - r.left;
});
cv.addEventListener('pointerleave', () => { specCursorX = null; });

// ---- phase

const ph = { cx: 0, cy: 0, rad: 0, corr: 0 };

function phaseGeom() {
  ph.cx = W / 2;
  ph.cy = H / 2 - 12;
  ph.rad = Math.min(W, H - 46) / 2 * 0.82;
}

function phaseGrid(c) {
  const { cx, cy, rad } = ph;
  const d = rad * 0.707;
  c.save();
  gridText(c);
  c.globalAlpha = 0.14;
  c.beginPath(); c.arc(cx, cy, rad, 0, 2 * Math.PI); c.stroke();
  c.beginPath(); c.arc(cx, cy, rad / 2, 0, 2 * Math.PI); c.stroke();
  c.beginPath(); c.moveTo(cx, cy - rad); c.lineTo(cx, cy + rad); c.stroke();
  c.beginPath(); c.moveTo(cx - rad, cy); c.lineTo(cx + rad, cy); c.stroke();
  c.beginPath(); c.moveTo(cx - d, cy - d); c.lineTo(cx + d, cy + d); c.stroke();
  c.beginPath(); c.moveTo(cx + d, cy - d); c.lineTo(cx - d, cy + d); c.stroke();
  c.globalAlpha = 0.45;
  c.fillText('M', cx - 4, cy - rad - 3);
  c.fillText('S', cx + rad + 3, cy + 3);
  c.fillText('L', cx - d - 10, cy - d - 2);
  c.fillText('R', cx + d + 4, cy - d - 2);
  c.globalAlpha = 0.25;
  c.fillText('0dB', cx + 4, cy - rad + 11);
  c.fillText('-6dB', cx + 4, cy - rad / 2 + 11);
  c.restore();
}

// Mid up, side across; left-only signal runs up the "L" diagonal (up-left),
// right-only up the "R" diagonal (up-right).
function phaseTrace(c) {
  const { cx, cy } = ph;
  const s = ph.rad * 0.707 * gain;
  c.beginPath();
  for (let i = 0; i < fS; i++) {
    const m = (tL[i] + tR[i]) * 0.707;
    const sd = (tL[i] - tR[i]) * 0.707;
    const x = cx - sd * s, y = cy - m * s;
    if (i) c.lineTo(x, y); else c.moveTo(x, y);
  }
  c.stroke();
}

function corrBarDraw(c) {
  const y = H - 22, bx = 44, bw = W - 88, mid = bx + bw / 2;
  c.globalAlpha = 0.22;
  c.fillRect(bx, y - 4, bw, 8);
  c.globalAlpha = 1;
  c.fillRect(mid - 1, y - 9, 2, 18);
  c.beginPath();
  c.arc(mid + ph.corr * bw / 2, y, 5, 0, 2 * Math.PI);
  c.fill();
  gridText(c);
  c.globalAlpha = 0.5;
  c.fillText('-1', bx - 4, y - 13);
  c.fillText('0', mid - 3, y - 13);
  c.fillText('+1', bx + bw - 6, y - 13);
  c.globalAlpha = 1;
}

function corrBar(cr) {
  ph.corr = cr;
  paint(corrBarDraw);
}

function phaseText(cr) { return 'PHASE · corr ' + cr.toFixed(2); }

function drawPhase() {
  phaseGeom();
  // a screen too low for the circle (46 px or less) keeps only the bar and readout
  const room = ph.rad >= 1;
  if (gridOn && room) paintGrid(phaseGrid);
  if (room) paint(phaseTrace);
  const cr = correlation(tL, tR);
  corrBar(cr);
  roKeyed(roPhase, Math.round(cr * 1e5), phaseText, cr);
}

for (const f of [drawScope, drawSpectrum, drawPhase]) f.glowLayer = true;
VIEWS.scope = drawScope;
VIEWS.spectrum = drawSpectrum;
VIEWS.phase = drawPhase;
