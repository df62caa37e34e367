// The device list: the helper's inputs inside the host (a multichannel
// input as its channel pairs and single channels), the browser's otherwise
// (both built by lib/devices.js).
import {
  pickDevice,
  parseChoice,
  FIRST_PAIR,
  readPairMemory,
  rememberPair,
  pairMemoryText,
} from '../../lib/devices.js';
import { state, store, loadChecked } from '../state.js';
import { on } from '../events.js';

export const deviceEl = document.getElementById('device');
// The chosen entry's text and uid are kept in the state for the modules below.
const followChoice = () => {
  state.deviceText = selectedDeviceText();
  state.deviceId = deviceEl.value || '';
};

export function showDeviceList() {
  deviceEl.hidden = deviceEl.options.length === 0;
}

// The chosen device as shown (shortened) and in full (its tooltip).
export function selectedDeviceText() {
  const o = deviceEl.selectedIndex >= 0 ? deviceEl.options[deviceEl.selectedIndex] : null;
  return o ? o.text : '';
}
export function selectedDeviceFull() {
  const o = deviceEl.selectedIndex >= 0 ? deviceEl.options[deviceEl.selectedIndex] : null;
  return o ? o.title || o.text : '';
}
// The select's own tooltip names the chosen device in full.
function titleSelected() {
  deviceEl.title = selectedDeviceFull();
}

// The input device chosen last (an option value: the uid, and its pair):
// selected whenever the list holds it.
let preferred = '';
export function preferDevice(uid) {
  preferred = String(uid || '');
}

// The pair chosen last on each device, kept across runs: a device that comes
// back (plugged in again, or listed after a restart) is taken the same way.
let pairMemory = new Map();
function rememberChoice() {
  const { uid, pair } = parseChoice(deviceEl.value);
  // The first pair needs no memory unless it replaces another choice.
  if (!uid || (pair === FIRST_PAIR && !pairMemory.has(uid))) return;
  pairMemory = rememberPair(pairMemory, uid, pair);
  store('pairs', pairMemoryText(pairMemory));
}

// Refills the device select from options built by lib/devices.js; the
// selection follows pickDevice. Never a user change: the source is not re-applied.
export function fillDevices(options) {
  const keep = [preferred, deviceEl.value];
  deviceEl.textContent = '';
  for (const o of options) {
    const opt = new Option(o.text, o.value);
    opt.title = o.full || o.text;
    deviceEl.add(opt);
  }
  const pick = pickDevice(options, keep, pairMemory);
  if (pick !== null) deviceEl.value = pick;
  followChoice();
  titleSelected();
  showDeviceList();
}

// At the page's start (after the stored settings are migrated, before the
// source buttons follow the list's choice): the remembered pairs, the
// choice followed into the state, and the helper's device list (see
// host/capture.js) filled in as options.
export function startDeviceList() {
  try {
    pairMemory = readPairMemory(loadChecked('pairs'));
  } catch (e) {
    /* none remembered */
  }
  deviceEl.addEventListener('change', followChoice);
  deviceEl.addEventListener('change', titleSelected);
  deviceEl.addEventListener('change', rememberChoice);
  on('devices', fillDevices);
}
