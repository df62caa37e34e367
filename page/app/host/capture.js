// Native capture: what the helper captures (System or one input), its device
// list and its capture state, and the LIVE dot. Only with the host.
import { parseDeviceList, nativeDeviceOptions, parseChoice, parseCaptureFormat } from '../../lib/devices.js';
import { parseCaptureState, serverGone } from '../../lib/capstate.js';
import { state } from '../state.js';
import { emit } from '../events.js';
import { host, listenHost } from './bridge.js';
import { helperStream } from './stream.js';
import { followAudioUse } from '../audio/graph.js';
import { followServer } from '../audio/context.js';

// Asks the host without waiting; the answer and any later failure are
// ignored. Throws only if the bridge itself throws at once.
function ask(command, args) {
  Promise.resolve(host.invoke(command, args)).catch(() => {});
}

// Tells the helper, through the host, what to capture and turns the route to
// its samples on or off:
//   'system'        route on, system active
//   'input', uid    route on (nothing is asked for without a uid); `uid` may
//                   be a device list's choice (uid and pair, lib/devices.js);
//                   `channels`: [left, right] of the device, from 1 ([3, 3]:
//                   channel 3 as mono), or none for the choice's pair
//   anything else   route off; the helper records nothing
// False when nothing changed (no uid, or the bridge failed at once on a route).
export function setNativeSource(kind, uid, channels) {
  if (kind === 'input' && !channels) {
    const choice = parseChoice(uid);
    uid = choice.uid;
    channels = choice.channels;
  }
  let route = { kind: 'none' },
    routeOn = false,
    sys = false;
  if (kind === 'system') {
    route = { kind: 'system' };
    routeOn = true;
    sys = true;
  } else if (kind === 'input') {
    if (!uid) return false;
    route = { kind: 'input', device: uid };
    if (channels) route.channels = channels;
    routeOn = true;
  }
  try {
    ask('choose_route', route);
  } catch (e) {
    // A route that cannot be asked for is not shown; a stop that cannot be
    // sent still ends the reading of the host's samples.
    if (routeOn) return false;
  }
  state.route = routeOn;
  state.sysActive = sys;
  followAudioUse();
  return true;
}

// Capture state: the hint line names what is wrong, the page's audio
// context follows the sound server, and the source buttons show what the
// helper really captures.
function applyCaptureState(s) {
  state.capState = s;
  followServer(serverGone(s));
  followRoute(s);
  emit('capture-state', s);
}

// What the host's frames hold now, as the helper's format lines say: the
// rate (Hz), the channels they carry (1: one channel on both sides) and the
// device's channels picked, as a pair text ("3/4", "3" for mono; '' when not
// said). Followers get 'capture-format' events with it.
export const captureFormat = { rate: 0, channels: 0, pair: '' };

// Who else follows the helper: fn(state) for every capture state, fn() after
// every device list (controls/sources.js).
export const captureFollowers = { state: [], devices: [] };
function followRoute(s) {
  for (const fn of captureFollowers.state) fn(s);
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

  listenHost('helper-devices', (ev) => {
    const list = parseDeviceList(ev && ev.payload);
    if (!list) return;
    state.devicesKnown = true;
    emit('devices', nativeDeviceOptions(list));
    for (const fn of captureFollowers.devices) fn();
  });

  listenHost('helper-format', (ev) => {
    const f = parseCaptureFormat(ev && ev.payload);
    if (!f) return;
    Object.assign(captureFormat, f);
    // The pair a calibration belongs to (unit-state.js): '' reads as 1/2.
    state.channelPair = f.pair;
    emit('capture-format', captureFormat);
  });

  // The newest state is asked for once, in case it came before this page listened.
  listenHost('helper-state', (ev) => {
    const s = parseCaptureState(ev && ev.payload);
    if (s) applyCaptureState(s);
  });
  Promise.resolve(host.invoke('helper_state'))
    .then((p) => {
      const s = parseCaptureState(p);
      if (s && !state.capState) applyCaptureState(s);
    })
    .catch(() => {});

  // The LIVE dot is lit only while the helper's samples arrive.
  // While nothing arrives, the readers give silence (app/source.js).
  setInterval(() => {
    const stalled = state.route && performance.now() - helperStream.lastAt > 600;
    state.noFlow = !!stalled;
    document.body.classList.toggle('no-flow', !!stalled);
  }, 250);

  // The helper wrote a list at its own start, most likely before this page
  // listened; ask twice as the page settles.
  for (const ms of [400, 1500]) {
    setTimeout(() => {
      try {
        ask('list_devices', {});
      } catch (e) {
        /* ignored */
      }
    }, ms);
  }
}
