// The page's audio graph (browser path): an analysis input feeding the left
// and right analysers, the spectrum and harmonics analysers, and a muted
// path to the destination that keeps it pulled. Its readers are the web
// side of the page's signal source.
import { BLOCK_LENGTH, SPEC_FFT } from '../blocks.js';
import { state } from '../state.js';

// ac: the page's AudioContext, set at power-on; input: the analysis input
// (the generator and browser streams connect to it); splitter: its channels.
// generation: counts the contexts made; resumeAskedAt: performance.now()
// when a resume of the suspended context was asked for (0: none pending);
// failure: why the last context could not be made to run ('' for none).
// sweeping: a response sweep plays or records (measure/response.js).
export const audio = {
  ac: null,
  input: null,
  splitter: null,
  generation: 0,
  resumeAskedAt: 0,
  failure: '',
  sweeping: false,
};

let anL = null,
  anR = null,
  anSpecL = null,
  anSpecR = null,
  anSpec = null,
  anHarm = null;
const HARM_WEB_MAX = 32768; // longest block an analyser node gives

export const webReader = {
  // Without a context (the sound server is gone) they read silence. The
  // newest out.length samples of a channel: a block (2048), or a spectrum's
  // length (8192) for Export spectrum.
  timeL(out) {
    const an = out.length > BLOCK_LENGTH ? anSpecL : anL;
    if (an) an.getFloatTimeDomainData(out);
    else out.fill(0);
  },
  timeR(out) {
    const an = out.length > BLOCK_LENGTH ? anSpecR : anR;
    if (an) an.getFloatTimeDomainData(out);
    else out.fill(0);
  },
  // The newest out.length mid samples (8192, or up to midLength() for the harmonics).
  mid(out) {
    const an = out.length > SPEC_FFT ? anHarm : anSpec;
    if (an) an.getFloatTimeDomainData(out);
    else out.fill(0);
  },
  midLength() {
    return HARM_WEB_MAX;
  },
};

// The context runs only while the page's own graph is of use: a source read
// through its analysers, or the generator sent to the output. On the host's
// sample route with the generator unheard it is suspended, so that no audio
// thread renders silence all day; the meters then read the host's samples.
export function audioWanted() {
  return !state.route || (state.genOn && state.monOn) || audio.sweeping;
}
export function followAudioUse() {
  const ac = audio.ac;
  if (!ac || state.power !== 'on') return;
  const want = audioWanted();
  if (want && ac.state === 'suspended') {
    if (!audio.resumeAskedAt) audio.resumeAskedAt = performance.now();
    ac.resume().catch(() => {});
  } else if (!want && ac.state === 'running') ac.suspend().catch(() => {});
}

// The graph of a context being closed: the readers read nothing until the next.
export function dropGraph() {
  anL = anR = anSpecL = anSpecR = anSpec = anHarm = null;
  audio.input = null;
  audio.splitter = null;
}

// Built at power-on, once audio.ac runs.
export function buildGraph() {
  const AC = audio.ac;
  const gainNode = AC.createGain();
  gainNode.gain.value = 1;
  audio.input = gainNode;

  const splitter = AC.createChannelSplitter(2);
  audio.splitter = splitter;
  gainNode.connect(splitter);
  anL = AC.createAnalyser();
  anR = AC.createAnalyser();
  for (const an of [anL, anR]) {
    an.fftSize = BLOCK_LENGTH;
    an.smoothingTimeConstant = 0.5;
  }
  splitter.connect(anL, 0);
  splitter.connect(anR, 1);
  // each channel at a spectrum's length, read only by Export spectrum (an
  // analyser reads its oldest samples first, so the block analysers above
  // cannot be made longer)
  anSpecL = AC.createAnalyser();
  anSpecR = AC.createAnalyser();
  for (const an of [anSpecL, anSpecR]) {
    an.fftSize = SPEC_FFT;
    an.smoothingTimeConstant = 0;
  }
  splitter.connect(anSpecL, 0);
  splitter.connect(anSpecR, 1);

  // pulled by the destination without being heard
  const mute = AC.createGain();
  mute.gain.value = 0;
  gainNode.connect(mute);
  mute.connect(AC.destination);

  anSpec = AC.createAnalyser();
  anSpec.fftSize = SPEC_FFT;
  anSpec.smoothingTimeConstant = 0;
  gainNode.connect(anSpec);
  anHarm = AC.createAnalyser();
  anHarm.fftSize = HARM_WEB_MAX;
  anHarm.smoothingTimeConstant = 0;
  gainNode.connect(anHarm);
}
