// The hint line under the deck and the readout line on the screen.
const hintEl = document.getElementById('hint');
const roEl = document.getElementById('readout');

export function hint(text) { hintEl.textContent = text; }

// The readout is rewritten every frame; skip the DOM write when nothing changed.
let roText = '';
export function ro(text) {
  if (text === roText) return;
  roText = text;
  roEl.textContent = text;
}
