// Native capture: what the helper captures (System or one input), its device
// list and its capture state, and the LIVE dot. Only with the host.
import { parseDeviceList, nativeDeviceOptions } from '../../lib/devices.js';
import { parseCaptureState } from '../../lib/capstate.js';
import { state } from '../state.js';
import { hint } from '../status.js';
import { fillDevices } from '../controls/device-list.js';
import { refreshRouteHint } from '../controls/route-hint.js';
import { host, listenHost } from './bridge.js';
import { tapStream } from './stream.js';
import { followAudioUse } from '../audio/graph.js';

// Sends one helper command without waiting; its answer and any later failure
// are ignored. Throws only if the bridge itself throws at once.
function sendTap(line) {
  Promise.resolve(host.invoke('tap_cmd', { line })).catch(() => {});
}

// Tells the helper what to capture and turns the route to its samples on or off:
//   'system'         "SYSTEM"       route on, system active
//   'input', uid     "INPUT <uid>"  route on (nothing is sent without a uid)
//   anything else    nothing        route off; the helper goes on streaming
// False when nothing changed (no uid, or the bridge failed at once).
export function setNativeSource(kind, uid) {
  let line = null, route = false, sys = false;
  if (kind === 'system') {
    line = 'SYSTEM';
    route = true;
    sys = true;
  } else if (kind === 'input') {
    if (!uid) return false;
    line = 'INPUT ' + uid;
    route = true;
  }
  if (line !== null) {
    try {
      sendTap(line);
    } catch (e) {
      return false;
    }
  }
  state.route = route;
  state.sysActive = sys;
  followAudioUse();
  return true;
}

// Capture state: the hint line names what is wrong.
function applyCaptureState(s) {
  state.capState = s;
  refreshRouteHint();
}

// At the page's start, with the host.
export function startCapture() {
  // System goes in front of Gen.
  const group = document.getElementById('src');
  const b = document.createElement('button');
  b.dataset.src = 'system';
  b.textContent = 'System';
  b.title = 'analyse what this computer is playing';
  group.insertBefore(b, group.firstElementChild);

  listenHost('tap-devices', (ev) => {
    const list = parseDeviceList(ev && ev.payload);
    if (!list) return;
    state.devicesKnown = true;
    fillDevices(nativeDeviceOptions(list));
  });

  // The newest state is asked for once, in case it came before this page listened.
  listenHost('tap-state', (ev) => {
    const s = parseCaptureState(ev && ev.payload);
    if (s) applyCaptureState(s);
  });
  Promise.resolve(host.invoke('tap_state')).then((p) => {
    const s = parseCaptureState(p);
    if (s && !state.capState) applyCaptureState(s);
  }).catch(() => {});

  // The LIVE dot is lit only while the helper's samples arrive.
  // While nothing arrives, the readers give silence (app/source.js).
  setInterval(() => {
    const stalled = state.route && performance.now() - tapStream.lastAt > 600;
    state.noFlow = !!stalled;
    document.body.classList.toggle('no-flow', !!stalled);
  }, 250);

  // The host reloaded the page after its web process ended.
  if (/[?&]recovered=1\b/.test(location.search)) {
    hint('The display stopped unexpectedly and was restarted.');
  }

  // The helper wrote a list at its own start, most likely before this page
  // listened; ask twice as the page settles.
  for (const ms of [400, 1500]) {
    setTimeout(() => {
      try { sendTap('LIST'); } catch (e) { /* ignored */ }
    }, ms);
  }
}
