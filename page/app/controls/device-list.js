// The device list: the helper's inputs inside the host, the browser's
// otherwise (both built by lib/devices.js).
import { pickDevice } from '../../lib/devices.js';
import { state } from '../state.js';
import { on } from '../events.js';

export const deviceEl = document.getElementById('device');
// The chosen entry's text and uid are kept in the state for the modules below.
const followChoice = () => {
  state.deviceText = selectedDeviceText();
  state.deviceId = deviceEl.value || '';
};
deviceEl.addEventListener('change', followChoice);

export function showDeviceList() { deviceEl.hidden = deviceEl.options.length === 0; }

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
function titleSelected() { deviceEl.title = selectedDeviceFull(); }
deviceEl.addEventListener('change', titleSelected);

// The input device chosen last: selected whenever the list holds it.
let preferred = '';
export function preferDevice(uid) { preferred = String(uid || ''); }

// Refills the device select from options built by lib/devices.js; the
// selection follows pickDevice. Never a user change: the source is not re-applied.
export function fillDevices(options) {
  const keep = preferred && options.some((o) => o.value === preferred) ? preferred : deviceEl.value;
  deviceEl.textContent = '';
  for (const o of options) {
    const opt = new Option(o.text, o.value);
    opt.title = o.full || o.text;
    deviceEl.add(opt);
  }
  const pick = pickDevice(options, keep);
  if (pick !== null) deviceEl.value = pick;
  followChoice();
  titleSelected();
  showDeviceList();
}

// The helper's device list, as options (see host/capture.js).
on('devices', fillDevices);
