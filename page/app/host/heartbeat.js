// The host's watchdog: the page answers every heartbeat with what it would
// need to come back as it was (powered, source, input device). When the
// page stops answering, the host ends its web process and loads it again;
// the new page asks for that state, powers on by itself when the old one was
// on, and says that it was restarted.
import { state } from '../state.js';
import { hint, holdHint, heldHint } from '../status.js';
import { host, listenHost } from './bridge.js';
import { on } from '../events.js';
import { setMonitor } from '../audio/generator.js';

// The reason the host gave for loading the page again: 'hung' (it stopped
// answering), '1' (its web process ended), or '' on a normal start.
export function restartReason(search) {
  const m = /[?&]recovered=(\w+)/.exec(search || '');
  return m ? m[1] : '';
}

export const RESTARTED_HUNG = 'The display stopped responding and was restarted; the loudness measured before is lost.';
export const RESTARTED_CRASHED =
  'The display stopped unexpectedly and was restarted; the loudness measured before is lost.';
export const RESTARTED_STARTING =
  'The display stopped while starting its audio and was restarted. Press POWER ON to try again.';
export const RESTARTED_AUDIO =
  'The sound server restarted: the display and its audio were restarted; the loudness measured before is lost.';

// monitor: MONITOR is on (kept over a restart of the page within this run
// only); audioStuck: the page is closing an audio context whose output is
// stuck, which may block it.
function snapshot() {
  return {
    powered: state.power === 'on',
    powering: state.power === 'busy',
    src: state.src,
    device: state.deviceId || '',
    monitor: state.monOn,
    audioStuck: state.audioStuck,
  };
}

// Answers at once, unasked: before a step that may block the page (making
// its audio context), so that the host knows what it was doing.
export function answerNow() {
  if (host) answer('');
}

function answer(token) {
  try {
    Promise.resolve(host.invoke('page_alive', { token: String(token), state: snapshot() })).catch(() => {});
  } catch (e) {
    /* not answered: the host will restart the page */
  }
}

// What the kept state asks for: { power: true, src, device } to power on
// again; { power: false, starting: true } when the page stopped while it
// was powering on (trying again by itself could stop it again); null otherwise.
export function keptState(v) {
  if (!v || typeof v !== 'object') return null;
  if (v.powered === true) {
    return {
      power: true,
      src: typeof v.src === 'string' ? v.src : 'gen',
      device: typeof v.device === 'string' ? v.device : '',
      monitor: v.monitor === true,
      audioStuck: v.audioStuck === true,
    };
  }
  if (v.powering === true) return { power: false, starting: true };
  return null;
}

// powerOn(restore): the page's power-on, given { src, device } to choose.
export async function startHeartbeat(powerOn) {
  const why = restartReason(location.search);
  if (why) {
    // Asked before the first answer, which replaces the kept state.
    let kept = null;
    try {
      kept = keptState(await host.invoke('page_last_state', {}));
    } catch (e) {
      kept = null;
    }
    const said =
      kept && kept.starting
        ? RESTARTED_STARTING
        : kept && kept.audioStuck
          ? RESTARTED_AUDIO
          : why === 'hung'
            ? RESTARTED_HUNG
            : RESTARTED_CRASHED;
    holdHint(said);
    if (kept && kept.power) {
      await powerOn(kept);
      if (kept.monitor) setMonitor(true);
      // Over what the power-on said by itself, unless something new came.
      if (heldHint() === said) hint(said);
    }
  }
  on('audio-stuck', () => answerNow());
  listenHost('page-heartbeat', (ev) => answer(ev && ev.payload && ev.payload.token));
  answer('');
}
