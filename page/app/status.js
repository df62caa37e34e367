// The hint line under the deck and the readout line on the screen.
const hintEl = document.getElementById('hint');
const roEl = document.getElementById('readout');

// `full`: a longer text for the tooltip (a shortened device name in full).
export function hint(text, full) {
  hintEl.textContent = text;
  hintEl.title = full || '';
}

// The readout is rewritten every frame; skip the DOM write when nothing changed.
let roText = '';
export function ro(text) {
  if (text === roText) return;
  roText = text;
  roEl.textContent = text;
}
