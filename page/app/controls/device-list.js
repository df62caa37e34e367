// The device list: the helper's inputs inside the host, the browser's
// otherwise (both built by lib/devices.js).
import { pickDevice } from '../../lib/devices.js';

export const deviceEl = document.getElementById('device');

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

// Refills the device select from options built by lib/devices.js; the
// selection follows pickDevice. Never a user change: the source is not re-applied.
export function fillDevices(options) {
  const keep = deviceEl.value;
  deviceEl.textContent = '';
  for (const o of options) {
    const opt = new Option(o.text, o.value);
    opt.title = o.full || o.text;
    deviceEl.add(opt);
  }
  const pick = pickDevice(options, keep);
  if (pick !== null) deviceEl.value = pick;
  titleSelected();
  showDeviceList();
}
