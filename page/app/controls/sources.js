// Source selection: the source buttons and the device list's choice.
//
// Inside the host System and Live Input are captured by the helper and the
// page's signal source reads its samples. Otherwise Live Input and Capture are
// media streams of the browser feeding the analysis input, and the device
// list comes from enumerateDevices.
import { webDeviceOptions } from '../../lib/devices.js';
import { PLATFORM_TEXT } from '../../config.js';
import { state, store, SOURCES } from '../state.js';
import { hint } from '../status.js';
import { audio } from '../audio/graph.js';
import { gen } from '../audio/generator.js';
import { resetLoudness } from '../measure/meters.js';
import { host } from '../host/bridge.js';
import { emit } from '../events.js';
import { setNativeSource, captureFollowers } from '../host/capture.js';
import {
  deviceEl,
  showDeviceList,
  selectedDeviceText,
  selectedDeviceFull,
  fillDevices,
  preferDevice,
} from './device-list.js';
import { shortName } from '../../lib/fmt.js';
import { showRouteHint } from './route-hint.js';

let webStreamNode = null; // media-stream source node of a browser Live Input or Capture
let webStream = null; // its stream; its tracks are stopped along with the node
let webStreamRequest = 0; // bumped by stopWebStream: a stream requested earlier is stale

// A browser stream (Live Input or Capture) feeds the analysis.
export function webStreamConnected() {
  return webStreamNode !== null;
}
const srcEl = document.getElementById('src');

const WEB_INPUT_TIMEOUT_MS = 3000;
const HINT_GEN_NATIVE = 'GEN - generator output. Pick SYSTEM or LIVE INPUT above.';
const HINT_GEN_WEB = 'GEN - generator output. Pick an input above, then LIVE INPUT.';
const HINT_NO_INPUT = 'No input device found. Connect one and it will appear here.';

function stopTracks(stream) {
  try {
    for (const t of stream.getTracks()) t.stop();
  } catch (e) {
    /* not a stream */
  }
}

// The source buttons and the device list show `s` as the source, without
// changing what is captured: the helper fell back to System, or went back to
// the input it had lost.
export function showSource(s) {
  state.src = s;
  for (const b of srcEl.querySelectorAll('button')) b.classList.toggle('on', b.dataset.src === s);
  showDeviceList();
}

// The source of the last run (or of the page before the host restarted it)
// at POWER ON: its input device is preferred in the list whenever listed.
export function chooseSource(s, uid) {
  if (uid) preferDevice(uid);
  setSrc(startSource(s));
}
// The source a stored choice starts as: Capture would ask to share a screen
// at once, and System needs the host.
function startSource(s) {
  return !SOURCES.includes(s) || s === 'cap' || (!host && s === 'system') ? 'gen' : s;
}

// Before POWER ON the buttons light the source the page will power on with.
export function showStartSource(s) {
  const start = startSource(s);
  for (const b of srcEl.querySelectorAll('button')) b.classList.toggle('on', b.dataset.src === start);
}

// s: 'system' | 'gen' | 'mic' | 'cap'. byUser: the user chose it (buttons,
// device list), which starts integrated loudness afresh and is remembered
// for the next run (Capture is not: it would ask to share a screen at start).
export function setSrc(s, byUser) {
  const prev = state.src === 'cap' ? 'gen' : state.src;
  showSource(s);
  emit('source-chosen', s);
  if (byUser && s !== 'cap') store('src', s);
  if (byUser && s === 'mic' && deviceEl.value) {
    store('device', deviceEl.value);
    preferDevice(deviceEl.value);
  }
  // Any new choice ends a browser stream; a browser Live Input or Capture
  // starts its own afresh.
  stopWebStream();
  if (gen.toAn) gen.toAn.gain.value = state.genOn && s === 'gen' ? 1 : 0;
  // A source the helper captures is measured from its first frame on.
  if (byUser) resetLoudness(!!host && (s === 'system' || (s === 'mic' && !!deviceEl.value)));

  if (host) {
    if (s === 'system') {
      setNativeSource('system');
      showRouteHint(PLATFORM_TEXT.system);
    } else if (s === 'mic') {
      const uid = deviceEl.value;
      const name = selectedDeviceText() || 'input';
      if (uid) {
        setNativeSource('input', uid);
        showRouteHint('LIVE INPUT - ' + name, 'LIVE INPUT - ' + (selectedDeviceFull() || name));
      } else {
        setNativeSource('off');
        // "No device" only when the server has answered with none.
        showRouteHint(state.devicesKnown ? HINT_NO_INPUT : 'Looking for input devices…');
      }
    } else if (s === 'cap') {
      setNativeSource('off');
      startCap(prev);
    } else {
      setNativeSource('off');
      hint(HINT_GEN_NATIVE);
    }
    return;
  }
  if (s === 'mic') startWebInput(deviceEl.value || undefined);
  else if (s === 'cap') startCap(prev);
  else hint(HINT_GEN_WEB);
}

function stopWebStream() {
  webStreamRequest++;
  if (webStreamNode) {
    try {
      webStreamNode.disconnect();
    } catch (e) {
      /* not connected */
    }
  }
  webStreamNode = null;
  if (webStream) stopTracks(webStream);
  webStream = null;
}

// Resolves with p's stream, or rejects with Error(msg) after ms. A stream
// that comes after the deadline is stopped at once.
function mediaWithin(p, ms, msg) {
  return new Promise((resolve, reject) => {
    let late = false;
    const t = setTimeout(() => {
      late = true;
      reject(new Error(msg));
    }, ms);
    p.then(
      (s) => {
        if (late) {
          stopTracks(s);
          return;
        }
        clearTimeout(t);
        resolve(s);
      },
      (e) => {
        if (late) return;
        clearTimeout(t);
        reject(e);
      }
    );
  });
}

// Connects a stream to the analysis input, unless its request is stale (a
// later choice was made meanwhile): then its tracks are stopped at once.
function connectStream(stream, req) {
  if (req !== webStreamRequest) {
    stopTracks(stream);
    return false;
  }
  let node;
  try {
    node = audio.ac.createMediaStreamSource(stream);
    node.connect(audio.input);
  } catch (e) {
    stopTracks(stream);
    throw e;
  }
  webStreamNode = node;
  webStream = stream;
  return true;
}

async function startWebInput(id) {
  stopWebStream();
  const req = webStreamRequest;
  const md = navigator.mediaDevices;
  if (!md || !md.getUserMedia) {
    setSrc('gen');
    hint(PLATFORM_TEXT.noMediaDevices);
    return;
  }
  const audio = {
    echoCancellation: false,
    noiseSuppression: false,
    autoGainControl: false,
    channelCount: { ideal: 2 },
  };
  if (id) audio.deviceId = { ideal: id };
  try {
    const stream = await mediaWithin(md.getUserMedia({ audio }), WEB_INPUT_TIMEOUT_MS, PLATFORM_TEXT.micTimeout);
    if (!connectStream(stream, req)) return;
    await listDevices();
    if (req !== webStreamRequest) return;
    const track = stream.getAudioTracks()[0];
    const label = (track && track.label) || selectedDeviceFull() || 'input';
    hint('LIVE IN — ' + shortName(label), 'LIVE IN — ' + label);
  } catch (e) {
    if (req !== webStreamRequest) return; // a later choice stands
    setSrc('gen');
    hint(
      'LIVE IN failed: ' +
        ((e && e.name) || '?') +
        ' / ' +
        ((e && e.message) || '') +
        ' | mediaDevices=' +
        (navigator.mediaDevices ? 'yes' : 'NO')
    );
  }
}

// Capture: the screen-sharing prompt. When it fails or is cancelled the
// previous source comes back, with the reason on the hint line.
async function startCap(prev) {
  stopWebStream();
  const req = webStreamRequest;
  const back = () => setSrc(prev && prev !== 'cap' ? prev : 'gen');
  const md = navigator.mediaDevices;
  if (!md || typeof md.getDisplayMedia !== 'function') {
    back();
    hint(CAPTURE_NO_SERVICE);
    return;
  }
  // The desktop's sharing dialog may take its time, or never come: a portal
  // that cannot share a screen can leave the request unanswered. The hint line
  // says what is asked at once, and says so when no answer has come.
  hint(CAPTURE_ASKING);
  const unanswered = setTimeout(() => {
    if (req === webStreamRequest && state.src === 'cap') hint(CAPTURE_NO_ANSWER);
  }, CAPTURE_ANSWER_MS);
  try {
    const stream = await md.getDisplayMedia({ video: true, audio: true });
    clearTimeout(unanswered);
    if (req !== webStreamRequest) {
      stopTracks(stream);
      return;
    }
    if (!stream.getAudioTracks().length) {
      stopTracks(stream);
      back();
      hint('No audio shared — tick “Share audio”.');
      return;
    }
    if (!connectStream(stream, req)) return;
    hint('CAPTURE — analyzing shared audio.');
  } catch (e) {
    clearTimeout(unanswered);
    if (req !== webStreamRequest) return;
    back();
    hint(captureFailedText(e));
  }
}

export const CAPTURE_ASKING = 'Capture: asking the desktop to share a screen and its audio…';
export const CAPTURE_NO_ANSWER =
  'Capture: the desktop has not answered. If no sharing dialog opened, this desktop cannot share a screen here.';
export const CAPTURE_ANSWER_MS = 10000;
export const CAPTURE_NO_SERVICE = 'Capture: no screen-sharing service is available on this desktop.';
// A refusal by the user reads as cancelled; anything else (no portal, no
// screen-sharing backend) as the service missing.
export function captureFailedText(e) {
  const name = (e && e.name) || '';
  const msg = String((e && e.message) || '');
  if (name === 'NotAllowedError' && !/portal|not supported|unavailable|failed/i.test(msg)) return 'Capture cancelled.';
  return CAPTURE_NO_SERVICE + (msg ? ' (' + msg + ')' : '');
}

// Refills the list from the browser's audio inputs; their number, or 0 when
// enumeration fails (the list then stays as it was).
async function listDevices() {
  let inputs;
  try {
    inputs = (await navigator.mediaDevices.enumerateDevices()).filter((d) => d.kind === 'audioinput');
  } catch (e) {
    return 0;
  }
  fillDevices(webDeviceOptions(inputs));
  return inputs.length;
}

// Browser path at POWER ON: microphone permission (so inputs have names),
// then the list, then follow device changes.
export async function primeDevices() {
  try {
    const s = await navigator.mediaDevices.getUserMedia({ audio: true });
    stopTracks(s);
  } catch (e) {
    hint('Grant mic access to name/select inputs (click LIVE IN).');
  }
  await listDevices();
  try {
    navigator.mediaDevices.addEventListener('devicechange', () => {
      listDevices();
    });
  } catch (e) {
    /* the list is not followed */
  }
}

let fellBack = false;

// At the page's start: the source buttons, the device list's choice and
// what the helper says it captures.
export function startSources() {
  // Source buttons and the device list act only once the page is powered.
  srcEl.addEventListener('click', (e) => {
    const b = e.target.closest('button');
    if (!b || !srcEl.contains(b) || !b.dataset.src || state.power !== 'on') return;
    setSrc(b.dataset.src, true);
  });

  deviceEl.addEventListener('change', () => {
    if (state.power === 'on') setSrc('mic', true);
  });

  // The helper fell back to System from the chosen input: the buttons show
  // System (which is what is analysed, and what the readings name) until it
  // captures that input again.
  captureFollowers.state.push((s) => {
    if (state.power !== 'on') return;
    if (s.state === 'fallback' && state.src === 'mic') {
      fellBack = true;
      state.sysActive = true;
      showSource('system');
    } else if (s.state === 'running' && s.route === 'input' && state.src === 'system' && fellBack) {
      fellBack = false;
      state.sysActive = false;
      showSource('mic');
    } else if (s.state === 'running' && s.route === 'system') {
      fellBack = false;
    }
  });
  // Live Input chosen before any input was listed starts once one is.
  captureFollowers.devices.push(() => {
    if (state.power === 'on' && state.src === 'mic' && !state.route && deviceEl.value) setSrc('mic');
  });
}
