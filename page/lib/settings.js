// The settings store's text rules, the gain readout and the display-state
// order. Pure: the store itself is handed in as a function returning a
// Storage-like object (getItem/setItem), so that a failing getter counts as a
// failing store.

export const STORE_PREFIX = 'glimmer_';

// Writes the value's text under "glimmer_" + key. Numbers become the shortest
// decimal text that reads back as the same number (String() gives exactly
// that). Any failure of the storage is ignored.
export function storeIn(getStorage, key, value) {
  try {
    getStorage().setItem(STORE_PREFIX + key, String(value));
  } catch (e) {
    /* storage disabled, full or failing: the change is forgotten */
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

// A stored number; text that does not read as a finite number gives the
// default's number instead (a NaN gain or frequency would reach the audio
// graph, which rejects it).
export function storedNumber(text, def) {
  const n = Number(text);
  if (typeof text === 'string' && text.trim() !== '' && Number.isFinite(n)) return n;
  return Number(def);
}

// Display gain readout: "+3.5 dB", "0.0 dB", "-6.0 dB".
export function fmtDb(d) {
  return (d > 0 ? '+' : '') + d.toFixed(1) + ' dB';
}

export const STATES = ['full', 'compact', 'collapse', 'ghost'];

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
