import { shortName, NAME_MAX } from './fmt.js';

// Device list: the helper's device records and the browser's input devices
// as options of the device select (an input's channel pairs among them), and
// which option a refill selects.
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

// Channels the helper can take apart (its commands count them to 64).
export const MOST_CHANNELS = 64;

// A choice in the list: an input device and, for one with more than two
// channels, which of them: a pair "3/4" (left, right) or one channel "3"
// taken as mono (the same on both sides). Its option value is the uid alone
// for the first pair, as an older host's plain input choice means it, and
// otherwise the uid, a tab and the pair; the helper's uids never hold a
// control character, so the value reads back unambiguously.
export const FIRST_PAIR = '1/2';
const CHOICE_SEP = '\t';
const PAIR_RE = /^([1-9]\d?)(?:\/([1-9]\d?))?$/;

export function choiceValue(uid, pair = FIRST_PAIR) {
  return pair && pair !== FIRST_PAIR ? uid + CHOICE_SEP + pair : uid;
}

// The channels of a pair text as a route asks for them: [left, right] from 1
// ([3, 3] for mono "3"), or null for "1/2", an empty pair or one that is not
// a pair of channels 1 to MOST_CHANNELS.
export function pairChannels(pair) {
  const m = PAIR_RE.exec(String(pair));
  if (!m) return null;
  const left = Number(m[1]),
    right = m[2] === undefined ? left : Number(m[2]);
  if (left > MOST_CHANNELS || right > MOST_CHANNELS || (left === 1 && right === 2)) return null;
  return [left, right];
}

// Whether `pair` is a pair text the list can offer ("1/2", "3/4", "3").
export function isPair(pair) {
  return pair === FIRST_PAIR || pairChannels(pair) !== null;
}

// An option value taken apart: { uid, pair, channels } (channels as
// pairChannels gives them). A value without a valid pair is a plain uid.
export function parseChoice(value) {
  const text = value == null ? '' : String(value);
  const at = text.lastIndexOf(CHOICE_SEP);
  if (at >= 0 && isPair(text.slice(at + 1))) {
    const pair = text.slice(at + 1);
    return { uid: text.slice(0, at), pair, channels: pairChannels(pair) };
  }
  return { uid: text, pair: FIRST_PAIR, channels: null };
}

// A device's channel count as the list uses it: a whole number, at most
// MOST_CHANNELS; anything else counts as none.
function channelCount(d) {
  const n = d.ch;
  return Number.isInteger(n) && n > 0 ? Math.min(n, MOST_CHANNELS) : 0;
}

// The server's names of channels `chans` (from 1) of a device, as " (aux2,
// aux3)", or '' when it names them not.
function namesOf(d, chans) {
  const names = Array.isArray(d.chnames) ? d.chnames : [];
  const picked = chans.map((c) => names[c - 1]);
  return picked.every((n) => typeof n === 'string' && n !== '') ? ' (' + picked.join(', ') + ')' : '';
}

// Options for the helper's device records, in order. Entries that are not
// objects are skipped. An input with more than two channels gives one option
// per adjacent pair ("Interface · 3/4") and then one per channel as mono
// ("Interface · 3"), the first pair flagged default for the default device;
// any other input is one option, as the helper's first pair.
export function nativeDeviceOptions(list) {
  const out = [];
  for (const d of list) {
    if (!d || typeof d !== 'object') continue;
    const uid = d.uid == null ? '' : String(d.uid);
    const ch = channelCount(d);
    if (ch <= 2) {
      out.push({ value: uid, text: deviceText(d, NAME_MAX), full: deviceText(d), isDefault: d.default === true });
      continue;
    }
    const name = d.name == null || d.name === '' ? 'input' : String(d.name);
    const add = (pair, chans, isDefault) =>
      out.push({
        value: choiceValue(uid, pair),
        text: shortName(name, NAME_MAX) + ' · ' + pair,
        full: deviceText(d) + ' · ' + pair + namesOf(d, chans),
        isDefault,
      });
    for (let c = 1; c < ch; c++) add(c + '/' + (c + 1), [c, c + 1], d.default === true && c === 1);
    for (let c = 1; c <= ch; c++) add(String(c), [c], false);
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

// The value a refill selects. `remembered`: a value, or several in order of
// preference (the user's last choice, then the one selected now); `pairs`:
// the pair chosen last per device (a Map of uid -> pair). For each wish in
// turn: that very option when listed; else, when its device is listed, the
// device's remembered pair, else its first entry. Without any: the option
// flagged default, or its device's remembered pair. Else null (the first
// option stays).
export function pickDevice(options, remembered, pairs = new Map()) {
  const has = (v) => options.some((o) => o.value === v);
  const ofDevice = (uid) => {
    const pair = pairs.get(uid);
    if (pair !== undefined && has(choiceValue(uid, pair))) return choiceValue(uid, pair);
    return has(uid) ? uid : null;
  };
  for (const wish of Array.isArray(remembered) ? remembered : [remembered]) {
    if (wish == null || wish === '') continue;
    if (has(wish)) return wish;
    const v = ofDevice(parseChoice(wish).uid);
    if (v !== null) return v;
  }
  const d = options.find((o) => o.isDefault);
  return d ? (ofDevice(parseChoice(d.value).uid) ?? d.value) : null;
}

// What the host's frames hold, from the payload of a `helper-format` event
// (an object, or its JSON text): { rate (Hz), channels (1: one channel on
// both sides), pair ("3/4", "3" for one channel as mono, '' when not said) },
// or null when it is not one.
export function parseCaptureFormat(payload) {
  let f = payload;
  if (typeof f === 'string') {
    try {
      f = JSON.parse(f);
    } catch (e) {
      return null;
    }
  }
  if (!f || typeof f !== 'object' || !Number.isInteger(f.rate) || !Number.isInteger(f.channels)) return null;
  const p =
    Array.isArray(f.pick) && f.pick.length === 2 && f.pick.every((c) => Number.isInteger(c) && c > 0) ? f.pick : null;
  const pair = !p ? '' : p[0] === p[1] ? String(p[0]) : p[0] + '/' + p[1];
  return { rate: f.rate, channels: f.channels, pair };
}

// ---- the pair chosen last per device, kept in the settings store ----

const PAIRS_KEPT = 64; // devices remembered; the oldest choice goes first

// Whether `text` is a stored pair memory: a JSON object of uid -> pair text.
export function checkPairMemory(text) {
  let o;
  try {
    o = JSON.parse(text);
  } catch (e) {
    return false;
  }
  if (!o || typeof o !== 'object' || Array.isArray(o)) return false;
  return Object.values(o).every((p) => typeof p === 'string' && isPair(p));
}

// The stored text read as a Map of uid -> pair (empty for a text that does
// not check).
export function readPairMemory(text) {
  if (typeof text !== 'string' || !checkPairMemory(text)) return new Map();
  return new Map(Object.entries(JSON.parse(text)));
}

// A new memory with `pair` as the device's latest choice.
export function rememberPair(pairs, uid, pair) {
  const next = new Map(pairs);
  next.delete(uid);
  next.set(uid, pair);
  while (next.size > PAIRS_KEPT) next.delete(next.keys().next().value);
  return next;
}

// The memory as stored text.
export function pairMemoryText(pairs) {
  return JSON.stringify(Object.fromEntries(pairs));
}
