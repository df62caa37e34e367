import { shortName, NAME_MAX } from './fmt.js';

// Device list: the helper's device records and the browser's input devices
// as options of the device select, and which option a refill selects.
//
// An option is { value, text, full, isDefault }: `text` is shown (the name
// shortened to NAME_MAX characters), `full` is the whole text for a tooltip.
// The page builds the select from these as text only.

// The payload of a `helper-devices` event (JSON text of an array of device
// records). Returns the array, or null when the text is not a JSON array.
export function parseDeviceList(payload) {
  let list;
  try {
    list = JSON.parse(payload);
  } catch (e) {
    return null;
  }
  return Array.isArray(list) ? list : null;
}

// Text shown for a device record: its name ("input" without one), then
// " (<ch>ch)" when it has a channel count other than zero. `max`: the name's
// length limit (see shortName); none gives the whole name.
export function deviceText(d, max = Infinity) {
  const name = d.name == null || d.name === '' ? 'input' : String(d.name);
  const shown = max === Infinity ? name : shortName(name, max);
  return d.ch ? shown + ' (' + d.ch + 'ch)' : shown;
}

// Options for the helper's device records, in order. Entries that are not
// objects are skipped.
export function nativeDeviceOptions(list) {
  const out = [];
  for (const d of list) {
    if (!d || typeof d !== 'object') continue;
    out.push({ value: d.uid == null ? '' : String(d.uid), text: deviceText(d, NAME_MAX), full: deviceText(d),
      isDefault: d.default === true });
  }
  return out;
}

// Options for the browser's audio inputs (enumerateDevices entries). Labels
// stay empty until microphone permission is given: "input <n>" counted from 1.
export function webDeviceOptions(inputs) {
  return inputs.map((d, i) => {
    const label = d.label || 'input ' + (i + 1);
    return { value: d.deviceId, text: shortName(label), full: label, isDefault: false };
  });
}

// The value a refill selects: the one selected before, when still listed;
// else the first option flagged default; else null (the first option stays).
export function pickDevice(options, remembered) {
  if (options.some((o) => o.value === remembered)) return remembered;
  const d = options.find((o) => o.isDefault);
  return d ? d.value : null;
}
