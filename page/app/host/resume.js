// Coming back after a reload. The host keeps the page's last state for the
// whole run (page_state_put / page_state_get); a page loaded again in the
// same run, after its web process ended or after it stopped answering and
// was reloaded, finds that state and returns to it: powered on, on the same
// source and device, on the same view. What the meters gathered is gone,
// integrated loudness with it, and the hint says so.
import { state } from '../state.js';
import { hint } from '../status.js';
import { host } from './bridge.js';
import { deviceEl, selectedDeviceFull } from '../controls/device-list.js';
import { setSrc } from '../controls/sources.js';
import { syncUI } from '../controls/deck.js';

export const HINT_RESUMED = 'The display restarted and is back where it was; the loudness measured before is lost.';
const VIEWS = ['scope', 'spectrum', 'phase', 'levels', 'harmonics'];
const SOURCES = ['system', 'gen', 'mic'];

// What is kept: small, and only what the user chose.
function snapshot() {
  return {
    power: state.power === 'on',
    src: state.src,
    mode: state.mode,
    device: state.src === 'mic' ? deviceEl.value : '',
    deviceName: state.src === 'mic' ? selectedDeviceFull() : '',
  };
}

// The kept state, checked; null when there is none or it is not usable.
export function parseKept(text) {
  let v;
  try {
    v = JSON.parse(text);
  } catch (e) {
    return null;
  }
  if (!v || typeof v !== 'object' || v.power !== true) return null;
  return {
    src: SOURCES.includes(v.src) ? v.src : 'gen',
    mode: VIEWS.includes(v.mode) ? v.mode : null,
    device: typeof v.device === 'string' ? v.device : '',
    deviceName: typeof v.deviceName === 'string' ? v.deviceName : '',
  };
}

async function resume(kept, powerOn) {
  // Until the helper's list arrives, the device stands in the list alone, so
  // that the refill keeps it selected.
  if (kept.src === 'mic' && kept.device && deviceEl.options.length === 0) {
    const o = new Option(kept.deviceName || kept.device, kept.device);
    o.title = kept.deviceName || kept.device;
    deviceEl.add(o);
    deviceEl.value = kept.device;
  }
  await powerOn();
  if (state.power !== 'on') {
    hint('The display restarted; press POWER ON to go on.');
    return;
  }
  if (kept.mode) {
    state.mode = kept.mode;
    syncUI();
  }
  if (kept.src !== 'gen') setSrc(kept.src, false);
  hint(HINT_RESUMED);
}

// At the page's start, with the host. `powerOn` is the POWER ON action.
export function startResume(powerOn) {
  Promise.resolve(host.invoke('page_state_get')).then((text) => {
    const kept = typeof text === 'string' ? parseKept(text) : null;
    if (kept && state.power === 'off') return resume(kept, powerOn);
    return null;
  }).catch(() => {}).finally(() => {
    let last = '';
    setInterval(() => {
      const now = JSON.stringify(snapshot());
      if (now === last) return;
      last = now;
      try {
        Promise.resolve(host.invoke('page_state_put', { state: now })).catch(() => {});
      } catch (e) { /* kept at the next change */ }
    }, 500);
  });
}
