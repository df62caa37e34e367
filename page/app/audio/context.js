// The page's audio context over its life: made at POWER ON, closed while the
// sound server is gone and made anew when it is back. A context whose server
// went away can block the web engine's audio thread, and with it the page,
// at its next start or stop; a closed one cannot.
import { state } from '../state.js';
import { audio, buildGraph, dropGraph, followAudioUse, audioWanted } from './graph.js';
import { buildGenGraph, dropGenGraph, applyGen } from './generator.js';
import { emit } from '../events.js';

// An answer the context never gives (a stuck resume) counts as a failure.
const RESUME_TIMEOUT_MS = 5000;

function resumeContext(ac) {
  if (ac.state === 'running') return Promise.resolve();
  return new Promise((resolve, reject) => {
    const t = setTimeout(
      () => reject(Object.assign(new Error('audio context did not resume'), { stuck: true })),
      RESUME_TIMEOUT_MS
    );
    ac.resume().then(
      () => {
        clearTimeout(t);
        if (ac.state === 'running') resolve();
        else reject(new Error('audio context ' + ac.state));
      },
      (e) => {
        clearTimeout(t);
        reject(e);
      }
    );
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
    if (ac) letGo(ac, !!(e && e.stuck));
    audio.failure = String((e && e.message) || e) + (ac ? ' (' + ac.state + ')' : '');
    throw e;
  }
  audio.ac = ac;
  audio.generation++;
  audio.resumeAskedAt = 0;
  audio.failure = '';
  watch.clockAt = -1;
  watch.retryMs = RETRY_MS;
  return ac;
}

// The analysis, generator and meter graphs on audio.ac.
export function buildAudioGraphs() {
  buildGraph();
  buildGenGraph();
  emit('audio-graphs'); // the meters build theirs (measure/meters.js)
}

// serverGone: whether the sound server is away (the helper's word). The
// context follows it: closed while the server is gone, made anew with its
// graphs when it is back. Only once the page is powered on.
let reopening = false;
export function followServer(serverGone) {
  state.serverGone = !!serverGone;
  if (state.power !== 'on') return;
  if (serverGone && audio.ac) {
    dropContext();
    return;
  }
  if (!serverGone && !audio.ac && !reopening) reopen();
}

// A context whose output is stuck in a server that went away cannot be
// replaced inside this web process: the engine's sound output keeps the
// dead connection for every new context while the old one lives, and
// closing the old one waits on its stuck audio thread, which blocks the
// page. So the page says so first (the host keeps it, with MONITOR, for the
// page it loads next: host/heartbeat.js), then closes it: where the close
// returns, a new context is made here; where it blocks, the host's watchdog
// loads the page afresh in a new web process, which powers on as it was.
function letGo(ac, dead) {
  if (dead) {
    state.audioStuck = true;
    emit('audio-stuck');
  }
  try {
    ac.close().catch(() => {});
  } catch (e) {
    /* closed already */
  }
  if (dead) state.audioStuck = false;
}

// The context and its graphs go; the readers read silence until the next.
// dead: its output is stuck (see letGo).
function dropContext(dead = false) {
  const ac = audio.ac;
  audio.ac = null;
  audio.resumeAskedAt = 0;
  dropGenGraph(dead);
  dropGraph();
  letGo(ac, dead);
}

// The sound server can go away and come back while the helper captures
// nothing (on Gen), and nothing then tells the page: its context just stops
// rendering, silent on the output, its analysers holding the last trace. So
// the page watches its own audio: a context that should run but whose clock
// stands still (or that does not resume when asked) for DEAD_MS is dropped,
// and a new one is tried (after RETRY_MS, then less often, up to
// RETRY_MAX_MS) until one runs, with its graphs built afresh, whatever the
// source. A page that powered on by itself without a context tries as well:
// the server may have been away.
const WATCH_MS = 250;
const DEAD_MS = 1500;
const RETRY_MS = 2000;
const RETRY_MAX_MS = 8000;
const watch = { clock: -1, clockAt: -1, triedAt: -Infinity, retryMs: RETRY_MS, timer: 0 };

function watchAudio() {
  // A hidden page's audio may be held by the engine: judged once it is seen.
  if (state.power !== 'on' || reopening || state.serverGone || document.hidden) {
    watch.clockAt = -1;
    return;
  }
  const now = performance.now();
  const ac = audio.ac;
  if (!ac) {
    if (now - watch.triedAt >= watch.retryMs) {
      watch.triedAt = now;
      watch.retryMs = Math.min(RETRY_MAX_MS, watch.retryMs * 1.5);
      reopen();
    }
    return;
  }
  if (ac.state === 'closed') {
    dropContext();
    return;
  }
  if (ac.state !== 'running') {
    // Suspended on purpose (the host's route, the generator unheard), or
    // asked to resume: a resume that never comes is a dead context.
    watch.clockAt = -1;
    if (audioWanted() && audio.resumeAskedAt && now - audio.resumeAskedAt > DEAD_MS) dropContext(true);
    return;
  }
  audio.resumeAskedAt = 0;
  const t = ac.currentTime;
  if (watch.clockAt < 0 || t !== watch.clock) {
    watch.clock = t;
    watch.clockAt = now;
  } else if (now - watch.clockAt > DEAD_MS) {
    dropContext(true);
  }
}

// From POWER ON on, for the page's life.
export function startAudioWatch() {
  if (!watch.timer) watch.timer = setInterval(watchAudio, WATCH_MS);
}

async function reopen() {
  reopening = true;
  try {
    await openContext();
  } catch (e) {
    reopening = false;
    watch.triedAt = performance.now();
    // tried again at the next state from the helper, or by the watch
    return;
  }
  reopening = false;
  if (state.serverGone) {
    followServer(true);
    return;
  }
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
