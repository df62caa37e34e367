// HOLD PEAKS of the spectrum: the largest level of every bin since it was
// switched on.
import { SPEC_FFT } from '../blocks.js';

export const specHold = { on: false };
export const specHeld = new Float32Array(SPEC_FFT / 2).fill(-Infinity);

export function setSpecHold(on) {
  specHold.on = !!on;
  specHeld.fill(-Infinity);
}

// Takes in one spectrum (dB per bin).
export function holdSpectrum(levels) {
  for (let b = 0; b < specHeld.length; b++) if (levels[b] > specHeld[b]) specHeld[b] = levels[b];
}
