// The page's audio context over its life: made at POWER ON, closed while the
// sound server is gone and made anew when it is back. A context whose server
// went away can block the web engine's audio thread, and with it the page,
// at its next start or stop; a closed one cannot.
import { state } from '../state.js';
import { audio, buildGraph, dropGraph, followAudioUse } from './graph.js';
import { buildGenGraph, dropGenGraph, applyGen } from './generator.js';
import { emit } from '../events.js';

// An answer the context never gives (a stuck resume) counts as a failure.
const RESUME_TIMEOUT_MS = 5000;

function resumeContext(ac) {
  if (ac.state === 'running') return Promise.resolve();
  return new Promise((resolve, reject) => {
    const t = setTimeout(() => reject(new Error('audio context did not resume')), RESUME_TIMEOUT_MS);
    ac.resume().then(() => {
      clearTimeout(t);
      if (ac.state === 'running') resolve(); else reject(new Error('audio context ' + ac.state));
    }, (e) => { clearTimeout(t); reject(e); });
  });
}

// Makes and resumes a context; it becomes audio.ac only once it runs. Throws
// when it cannot be made or does not run.
export async function openContext() {
  let ac = null;
  try {
    ac = new (window.AudioContext || window.webkitAudioContext)();
    await resumeContext(ac);
  } catch (e) {
    if (ac) ac.close().catch(() => {});
    throw e;
  }
  audio.ac = ac;
  audio.generation++;
  return ac;
}

// The analysis, generator and meter graphs on audio.ac.
export function buildAudioGraphs() {
  buildGraph();
  buildGenGraph();
  emit('audio-graphs');  // the meters build theirs (measure/meters.js)
}

// serverGone: whether the sound server is away (the helper's word). The
// context follows it: closed while the server is gone, made anew with its
// graphs when it is back. Only once the page is powered on.
let reopening = false;
export function followServer(serverGone) {
  state.serverGone = !!serverGone;
  if (state.power !== 'on') return;
  if (serverGone && audio.ac) {
    const ac = audio.ac;
    audio.ac = null;
    dropGenGraph();
    dropGraph();
    ac.close().catch(() => {});
    return;
  }
  if (!serverGone && !audio.ac && !reopening) reopen();
}

async function reopen() {
  reopening = true;
  try {
    await openContext();
  } catch (e) {
    reopening = false;
    // tried again at the next state from the helper
    return;
  }
  reopening = false;
  if (state.serverGone) { followServer(true); return; }
  buildAudioGraphs();
  applyGen();
  followAudioUse();
  for (const fn of audioReopened) fn();
}

// A page that powered on by itself (restarted by the host) may not be
// allowed a running context before the user's first gesture: it powers on
// without one, and the first click or key makes it.
export function openOnGesture() {
  const again = () => {
    window.removeEventListener('pointerdown', again, true);
    window.removeEventListener('keydown', again, true);
    if (!audio.ac && !state.serverGone && !reopening) reopen();
  };
  window.addEventListener('pointerdown', again, true);
  window.addEventListener('keydown', again, true);
}

// Called after a context was made anew (a browser stream reconnects, say).
export const audioReopened = [];
