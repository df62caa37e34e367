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
export function hint(text) {
  hintText = text === MONITOR_WARNING ? '' : String(text);
  showHint();
}
export function setSounding(on) {
  if (sounding === !!on) return;
  sounding = !!on;
  showHint();
}

// The readout is rewritten every frame; skip the DOM write when nothing changed.
let roText = '';
export function ro(text) {
  if (text === roText) return;
  roText = text;
  roEl.textContent = text;
}
