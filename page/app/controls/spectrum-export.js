// Export spectrum: the trace the spectrum view draws (and its held peaks
// while HOLD PEAKS is on) and the left and right channels' levels as CSV,
// frequency and levels in the unit shown, saved as Export log saves the log.
import { spectrumCsv } from '../../lib/spectrumcsv.js';
import { SPEC_FFT } from '../blocks.js';
import { state, SOURCE_NAMES } from '../state.js';
import { hint, hintFile } from '../status.js';
import { AudioSource, sampleRate } from '../source.js';
import { unitNow, inputRatio, inputDevice, sourcePair, OUTPUT_KEY } from '../unit-state.js';
import { spectrumNow } from '../display/loop.js';
import { specHold, specHeld } from '../measure/spectrum-hold.js';
import { host } from '../host/bridge.js';
import { showInFolder } from '../host/folder.js';

const exportEl = document.getElementById('sexport');
const freqs = new Float64Array(SPEC_FFT / 2);
const levelsL = new Float32Array(SPEC_FFT / 2);
const levelsR = new Float32Array(SPEC_FFT / 2);
// The CSV of the trace as last drawn (mid, what the view and its peak
// readout show), then each channel transformed now in the same way.
export function spectrumText(now = new Date()) {
  const sr = sampleRate();
  for (let b = 0; b < freqs.length; b++) freqs[b] = (b * sr) / SPEC_FFT;
  AudioSource.channelSpectrum(0, levelsL);
  AudioSource.channelSpectrum(1, levelsR);
  const d = inputDevice();
  const u = unitNow();
  return spectrumCsv({
    freqHz: freqs,
    levelsDbfs: [spectrumNow, levelsL, levelsR],
    heldDbfs: specHold.on ? [specHeld] : null,
    unit: u,
    ratio: u === 'dBFS' ? null : inputRatio(),
    names: ['mid', 'L', 'R'],
    meta: {
      source: SOURCE_NAMES[state.src] || state.src,
      device: d.key === OUTPUT_KEY ? d.name : d.name + ' · ' + sourcePair(),
      rate: sr,
      date: now,
      fftSize: SPEC_FFT,
    },
  });
}

export async function exportSpectrum() {
  const csv = spectrumText();
  if (host && typeof host.invoke === 'function') {
    try {
      const r = await host.invoke('export_spectrum', { csv });
      hintFile('Spectrum saved: ', String(r && r.path), showInFolder);
      return r;
    } catch (e) {
      hint('Could not save the spectrum: ' + (typeof e === 'string' ? e : (e && e.message) || String(e)));
      return null;
    }
  }
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob([csv], { type: 'text/csv' }));
  a.download = 'TRACELUX-spectrum.csv';
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  return null;
}
export function startSpectrumExport() {
  exportEl.addEventListener('click', () => {
    exportSpectrum();
  });
}
