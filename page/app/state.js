// What the page knows: power, view and display settings, the chosen source,
// the native route and its rate, and the generator's settings. Modules read
// and change these fields; the settings among them are stored.
import { storeIn, loadFrom, readSettings, resetNotice, migrateStore, HINT_STORE_UNWRITABLE } from '../lib/settings.js';
import { hint } from './status.js';

export const state = {
  power: 'off', // 'off' -> 'busy' -> 'on', once per page life
  mode: 'scope', // the view
  tint: 'white',
  persist: 0.22, // 0..0.6, share of the previous frame kept
  gainDb: 0, // display gain of the scope and phase views
  gain: 1,
  gridOn: true,
  trigOn: false,
  levelsPair: false, // levels view: left/right pairs
  respAbs: false, // response view: the response in dBFS (else re 1 kHz)
  respPct: false, // response view: harmonics in % (else dB)
  dstate: 'full', // display state: full, compact, collapse, ghost
  src: 'gen', // 'system' | 'gen' | 'mic' | 'cap'
  route: false, // the readers take the host's samples
  sysActive: false, // the helper captures what the computer plays
  rate: 0, // rate of the host's stream (Hz), 0 = none yet
  devicesKnown: false, // the helper has sent its device list
  deviceText: '', // the device list's chosen entry as shown
  deviceId: '', // and its uid
  channelPair: '', // the helper's channels captured ("3/4", "3"; '' for 1/2), from its format line
  capState: null, // the helper's newest capture state
  serverGone: false, // the helper finds no sound server
  audioStuck: false, // the audio context's output is stuck and is being closed
  noFlow: false, // the route is on but no samples have come lately
  genOn: false,
  monOn: false,
  genType: 'sine',
  genFreq: 1000, // Hz
  genLevel: -20, // dB re full scale
};

// The page's store: local storage. Reaching it may itself throw (storage
// disabled), which the store treats like any other failure.
function pageStorage() {
  return window.localStorage;
}
// A store that cannot be written is said once on the hint line; the page
// goes on with what it has.
let unwritableSaid = false;
function storeFailed() {
  if (unwritableSaid) return;
  unwritableSaid = true;
  hint(HINT_STORE_UNWRITABLE);
}
// Settings an early version stored under its own prefix move to the
// program's, once, before anything is read (lib/settings.js migrateStore).
export function migrateSettings() {
  migrateStore(pageStorage);
}

export function store(key, value) {
  if (!storeIn(pageStorage, key, value)) storeFailed();
}
export function load(key, def) {
  return loadFrom(pageStorage, key, def);
}

// Keys found bad so far this page life, each named once on the hint line.
const resetKeys = [];
let resetSaid = false;
// A checked setting (lib/settings.js SETTINGS); a bad stored value gives the
// default, written back, and is noted for settingsNotice().
export function loadChecked(key) {
  const r = readSettings(pageStorage, [key]);
  resetKeys.push(...r.reset);
  if (r.unwritable) storeFailed();
  return r.values[key];
}
// What the hint line should say about reset settings: once, or ''.
export function settingsNotice() {
  if (resetSaid || !resetKeys.length) return '';
  resetSaid = true;
  return resetNotice(resetKeys);
}

// Reads the stored settings into the state, in the order of the store's keys,
// each checked against its type and range: at the page's start (so the deck
// shows them before POWER ON) and again at POWER ON. MONITOR is never
// restored: sound reaches the output only after the user asks for it in this run.
export function restoreSettings() {
  const r = readSettings(pageStorage, [
    'mode',
    'tint',
    'gaindb',
    'persist',
    'grid',
    'trig',
    'genOn',
    'wave',
    'freq',
    'level',
  ]);
  const v = r.values;
  resetKeys.push(...r.reset);
  if (r.unwritable) storeFailed();
  state.mode = v.mode;
  state.tint = v.tint;
  state.gainDb = v.gaindb;
  state.gain = Math.pow(10, state.gainDb / 20);
  state.persist = v.persist;
  state.gridOn = v.grid === '1';
  state.trigOn = v.trig === '1';
  state.genOn = v.genOn === '1';
  state.monOn = false;
  state.genType = v.wave;
  state.genFreq = v.freq;
  state.genLevel = v.level;
}

// The source chosen last ('system', 'gen', 'mic' or 'cap') and the input
// device's uid, applied at POWER ON.
export const SOURCES = ['system', 'gen', 'mic', 'cap'];
// each source as its button names it
export const SOURCE_NAMES = { system: 'System', gen: 'Generator', mic: 'Live Input', cap: 'Capture' };
// A source as readings, logs and exports name it: with the input device's
// name on Live Input ('' for none).
export function sourceText(src) {
  const dev = src === 'mic' ? state.deviceText : '';
  return (SOURCE_NAMES[src] || src || '') + (dev ? ' (' + dev + ')' : '');
}
export function storedSource() {
  const src = load('src', 'gen');
  return { src: SOURCES.includes(src) ? src : 'gen', device: load('device', '') };
}
