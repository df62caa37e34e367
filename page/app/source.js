// The page's signal source: everything that analyses or draws reads the
// signal through AudioSource and the effective sample rate, sampleRate().
// While the route is on and the host's stream has delivered, the readers
// take the stream's rings; otherwise the analysers of the page's own graph.
import { SpectrumFFT, flatTopWindow } from '../lib/fft.js';
import { SPEC_FFT } from './blocks.js';
import { state } from './state.js';
import { audio, webReader } from './audio/graph.js';
import { helperRings } from './host/stream.js';

const scratch = new Float32Array(SPEC_FFT);
// The spectrum reads levels: a sine's peak bin says its level in dBFS.
const levelFFT = new SpectrumFFT(SPEC_FFT, flatTopWindow(SPEC_FFT));

function native() {
  return state.route && helperRings.active;
}
// While the stream has stopped delivering, the rings hold the last samples
// that came: the readers give silence instead, so that no view or meter
// shows a stale figure.
function stopped() {
  return state.noFlow;
}

export const AudioSource = {
  timeL(out) {
    if (!native()) webReader.timeL(out);
    else if (stopped()) out.fill(0);
    else helperRings.left(out);
  },
  timeR(out) {
    if (!native()) webReader.timeR(out);
    else if (stopped()) out.fill(0);
    else helperRings.right(out);
  },
  // 4096 values, dB: one calibrated transform of the newest 8192 mid samples
  // for every source, so a full-scale sine reads 0 dB whatever it comes from.
  spectrum(out) {
    if (!native()) webReader.mid(scratch);
    else if (stopped()) scratch.fill(0);
    else helperRings.mid(scratch);
    levelFFT.magDb(scratch, out);
  },
  // 4096 values, dB: the same transform of the newest 8192 samples of one
  // channel (0 left, 1 right); read at Export spectrum, not every frame.
  channelSpectrum(channel, out) {
    if (channel === 0) this.timeL(scratch);
    else this.timeR(scratch);
    levelFFT.magDb(scratch, out);
  },
  // The newest out.length mid samples (8192, or up to midLength() for the harmonics).
  mid(out) {
    if (!native()) webReader.mid(out);
    else if (stopped()) out.fill(0);
    else helperRings.mid(out);
  },
  midLength() {
    return native() ? helperRings.ringM.length : webReader.midLength();
  },
};

// Effective sample rate (Hz).
export function sampleRate() {
  if (state.route && state.rate) return state.rate;
  return audio.ac ? audio.ac.sampleRate : 48000;
}
