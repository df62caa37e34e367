// The hint line under the deck and the readout line on the screen.
const hintEl = document.getElementById('hint');
const roEl = document.getElementById('readout');

// While sound goes to the output device (tone on and MONITOR on) the hint
// line leads with the warning, whatever else it says.
export const MONITOR_WARNING = 'MONITOR ON: the tone plays on your output device.';
let hintText = '';
let sounding = false;
function showHint() {
  hintEl.textContent = sounding ? (hintText ? MONITOR_WARNING + ' ' + hintText : MONITOR_WARNING) : hintText;
  hintEl.classList.toggle('warn', sounding);
}
let hintSeq = 0; // bumped by every message
let hintTimer = 0;

// The message on the hint line (without the monitor warning).
export function hintShown() {
  return hintText;
}

// `full`: a longer text for the tooltip (a shortened device name in full).
export function hint(text, full) {
  hintSeq++;
  clearTimeout(hintTimer);
  hintText = text === MONITOR_WARNING ? '' : String(text);
  hintEl.title = full || '';
  showHint();
}
// A message held over the hints that follow by themselves (a route's hint
// repeated, a capture state the helper says again) until something new
// happens: the user acts, or the capture state really changes.
let heldText = '';
export function holdHint(text) {
  heldText = String(text);
  hint(text);
}
export function heldHint() {
  return heldText;
}
export function releaseHint() {
  heldText = '';
}
// At the page's start: the user's own acts release a held message.
export function startStatus() {
  for (const type of ['pointerdown', 'keydown']) addEventListener(type, releaseHint, true);
}

export function setSounding(on) {
  if (sounding === !!on) return;
  sounding = !!on;
  showHint();
}

// A message about a saved file: text, then the file's path as it is written
// (not in capitals), then a "Show in folder" action when show is given. It
// gives way to the message before it after ms, unless another came since.
export const FILE_HINT_MS = 15000;
export function hintFile(text, path, show, ms = FILE_HINT_MS) {
  const before = hintText;
  hint(text);
  const p = document.createElement('span');
  p.className = 'path';
  p.textContent = path;
  hintEl.append(p);
  if (show) {
    const b = document.createElement('button');
    b.className = 'act';
    b.textContent = 'Show in folder';
    b.title = 'open the folder that holds this file';
    b.addEventListener('click', () => show(path));
    hintEl.append(b);
  }
  const seq = hintSeq;
  hintTimer = setTimeout(() => {
    if (hintSeq === seq) hint(before);
  }, ms);
}

// The readout is rewritten every frame; skip the DOM write when nothing changed.
let roText = '';
export function ro(text) {
  if (text === roText) return;
  roText = text;
  roEl.textContent = text;
}
