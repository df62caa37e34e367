// Signal source seam: everything that analyses or draws reads the signal
// through AudioSource and the effective sample rate SR(). This file holds the
// browser implementation (analysers of the page's own graph); the native
// bridge of the second script replaces the readers when it loads.

let gainNode = null, splitter = null;
let anL = null, anR = null, anK = null, anSpec = null, anHarm = null;
const HARM_WEB_MAX = 32768;   // longest block an analyser node gives

window.__tapRoute = false;  // true while the seam reads the host's samples
window.__tapRate = 0;       // measured, snapped rate of the host's stream (Hz), 0 = none yet

const AudioSource = {
  timeL(out) { if (anL) anL.getFloatTimeDomainData(out); },
  timeR(out) { if (anR) anR.getFloatTimeDomainData(out); },
  kWeighted(out) { if (anK) anK.getFloatTimeDomainData(out); },
  spectrum(out) { if (anSpec) anSpec.getFloatFrequencyData(out); },  // 4096 values, dB
  // The newest out.length mid samples (8192, or up to midLength() for the harmonics).
  mid(out) {
    const an = out.length > SPEC_FFT ? anHarm : anSpec;
    if (an) an.getFloatTimeDomainData(out);
  },
  midLength() { return HARM_WEB_MAX; },
  ready() { return !!anL; },
};

// Effective sample rate (Hz).
function SR() {
  if (window.__tapRoute && window.__tapRate) return window.__tapRate;
  return AC ? AC.sampleRate : 48000;
}

function buildGraph() {
  gainNode = AC.createGain();
  gainNode.gain.value = 1;

  splitter = AC.createChannelSplitter(2);
  gainNode.connect(splitter);
  anL = AC.createAnalyser();
  anR = AC.createAnalyser();
  for (const an of [anL, anR]) { an.fftSize = fS; an.smoothingTimeConstant = 0.5; }
  splitter.connect(anL, 0);
  splitter.connect(anR, 1);

  // pulled by the destination without being heard
  const mute = AC.createGain();
  mute.gain.value = 0;
  gainNode.connect(mute);
  mute.connect(AC.destination);

  // approximate K-weighting for the browser path
  const hp = AC.createBiquadFilter();
  hp.type = 'highpass'; hp.frequency.value = 38; hp.Q.value = 0.5;
  const shelf = AC.createBiquadFilter();
  shelf.type = 'highshelf'; shelf.frequency.value = 1500; shelf.gain.value = 4;
  anK = AC.createAnalyser();
  anK.fftSize = fS; anK.smoothingTimeConstant = 0;
  gainNode.connect(hp);
  hp.connect(shelf);
  shelf.connect(anK);

  anSpec = AC.createAnalyser();
  anSpec.fftSize = SPEC_FFT;
  anSpec.smoothingTimeConstant = 0.6;
  anSpec.minDecibels = SPEC_MIN;
  anSpec.maxDecibels = SPEC_MAX;
  gainNode.connect(anSpec);
  anHarm = AC.createAnalyser();
  anHarm.fftSize = HARM_WEB_MAX;
  anHarm.smoothingTimeConstant = 0;
  gainNode.connect(anHarm);

  buildGenGraph();
  if (typeof buildMeterGraph === 'function') buildMeterGraph();
}
