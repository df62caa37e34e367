// The settings store's text rules and the display-state order. Pure: the store itself is handed in as a function returning a
// Storage-like object (getItem/setItem), so that a failing getter counts as a
// failing store.

import { checkPairMemory } from './devices.js';

export const STORE_PREFIX = 'tracelux_';
// The prefix of an early version's store, moved once (migrateStore).
export const OLD_STORE_PREFIX = 'glimmer_';

// Writes the value's text under "tracelux_" + key. Numbers become the shortest
// decimal text that reads back as the same number (String() gives exactly
// that). A failing storage (disabled, full, not writable) forgets the change;
// the answer says whether it was kept.
export function storeIn(getStorage, key, value) {
  try {
    getStorage().setItem(STORE_PREFIX + key, String(value));
    return true;
  } catch (e) {
    return false;
  }
}

// The stored text, or `def` when nothing is stored or the storage fails.
export function loadFrom(getStorage, key, def) {
  try {
    const v = getStorage().getItem(STORE_PREFIX + key);
    return v === null || v === undefined ? def : v;
  } catch (e) {
    return def;
  }
}

// Moves every value stored under the old prefix to the same key under
// STORE_PREFIX, once, at the page's start. A value already stored under the
// new key wins (it was written by a later run); the old key goes once its
// value is safe. A store that fails keeps what it holds and is tried again
// at the next start. Returns the keys moved (without prefix), or null when
// the store could not be read.
export function migrateStore(getStorage) {
  let store, old;
  try {
    store = getStorage();
    old = [];
    for (let i = 0; i < store.length; i++) {
      const k = store.key(i);
      if (typeof k === 'string' && k.startsWith(OLD_STORE_PREFIX)) old.push(k);
    }
  } catch (e) {
    return null;
  }
  const moved = [];
  for (const k of old) {
    const key = k.slice(OLD_STORE_PREFIX.length);
    try {
      const value = store.getItem(k);
      if (value !== null && store.getItem(STORE_PREFIX + key) === null) {
        store.setItem(STORE_PREFIX + key, value);
        moved.push(key);
      }
      store.removeItem(k);
    } catch (e) {
      // left under the old name: the next start tries again
    }
  }
  return moved;
}

// A stored number; text that does not read as a finite number gives the
// default's number instead (a NaN gain or frequency would reach the audio
// graph, which rejects it).
export function storedNumber(text, def) {
  const n = Number(text);
  if (typeof text === 'string' && text.trim() !== '' && Number.isFinite(n)) return n;
  return Number(def);
}

export const STATES = ['full', 'compact', 'collapse', 'ghost'];

// Every stored setting, its default and what it may hold: one of a list of
// texts, a flag ("1" or "0"), a number within a range, or a text that its
// own `check` accepts.
export const SETTINGS = [
  { key: 'mode', def: 'scope', oneOf: ['scope', 'spectrum', 'phase', 'levels', 'harmonics', 'response'] },
  { key: 'tint', def: 'white', oneOf: ['white', 'green', 'amber'] },
  { key: 'gaindb', def: 0, min: -18, max: 18 },
  { key: 'persist', def: 0.22, min: 0, max: 0.6 },
  { key: 'grid', def: '1', oneOf: ['1', '0'] },
  { key: 'trig', def: '0', oneOf: ['1', '0'] },
  { key: 'genOn', def: '1', oneOf: ['1', '0'] },
  { key: 'mon', def: '0', oneOf: ['1', '0'] },
  { key: 'wave', def: 'sine', oneOf: ['sine', 'square', 'sawtooth', 'triangle', 'sweep', 'noise', 'pink'] },
  { key: 'freq', def: 1000, min: 19.9, max: 20000 },
  { key: 'level', def: -20, min: -60, max: 0 },
  { key: 'dstate', def: 'full', oneOf: STATES },
  { key: 'lrpair', def: '0', oneOf: ['1', '0'] },
  { key: 'unit', def: 'dBFS', oneOf: ['dBFS', 'dBu', 'dBV', 'V'] },
  // The channel pair chosen last per input device (lib/devices.js).
  { key: 'pairs', def: '{}', check: checkPairMemory },
];
const BY_KEY = new Map(SETTINGS.map((s) => [s.key, s]));

// The value a stored text gives for setting `spec`: a number for numeric
// settings, the text otherwise; undefined when the text does not fit (wrong
// type, not in the list, not a finite number, out of range).
export function checkSetting(spec, text) {
  if (typeof text !== 'string') return undefined;
  if (spec.check) return spec.check(text) ? text : undefined;
  if (spec.oneOf) return spec.oneOf.includes(text) ? text : undefined;
  if (text.trim() === '') return undefined;
  const n = Number(text);
  return Number.isFinite(n) && n >= spec.min && n <= spec.max ? n : undefined;
}

// Reads the settings named by `keys` (all by default), checking each stored
// value. Nothing stored gives the default quietly; a value that does not fit
// gives the default too, which is written back, and its key is listed in
// `reset`. `unwritable` says that a write-back failed.
export function readSettings(getStorage, keys = SETTINGS.map((s) => s.key)) {
  const values = {},
    reset = [];
  let unwritable = false;
  for (const key of keys) {
    const spec = BY_KEY.get(key);
    let text = null;
    try {
      text = getStorage().getItem(STORE_PREFIX + key);
    } catch (e) {
      text = null;
    }
    if (text === null || text === undefined) {
      values[key] = spec.def;
      continue;
    }
    const v = checkSetting(spec, text);
    if (v !== undefined) {
      values[key] = v;
      continue;
    }
    values[key] = spec.def;
    reset.push(key);
    if (!storeIn(getStorage, key, spec.def)) unwritable = true;
  }
  return { values, reset, unwritable };
}

// The hint for settings found bad, or '' when none was.
export function resetNotice(reset) {
  return reset.length ? 'Some stored settings were out of range and were reset: ' + reset.join(', ') + '.' : '';
}

export const HINT_STORE_UNWRITABLE = 'Settings cannot be saved: changes last until the window closes.';

// The display state after `s`; after ghost (or anything unknown) comes full.
export function nextState(s) {
  const i = STATES.indexOf(s);
  return i < 0 ? STATES[0] : STATES[(i + 1) % STATES.length];
}

// What a key does to the display state: 'cycle', a state, or null.
export function stateKey(key) {
  if (key === 'm' || key === 'M') return 'cycle';
  const i = ['1', '2', '3', '4'].indexOf(key);
  return i < 0 ? null : STATES[i];
}
