// What the page knows: power, view and display settings, the chosen source,
// the native route and its rate, and the generator's settings. Modules read
// and change these fields; the settings among them are stored.
import { storeIn, loadFrom, storedNumber } from '../lib/settings.js';

export const state = {
  power: 'off',         // 'off' -> 'busy' -> 'on', once per page life
  mode: 'scope',        // the view
  tint: 'white',
  persist: 0.22,        // 0..0.6, share of the previous frame kept
  gainDb: 0,            // display gain of the scope and phase views
  gain: 1,
  gridOn: true,
  trigOn: false,
  levelsPair: false,    // levels view: left/right pairs
  dstate: 'full',       // display state: full, compact, collapse, ghost
  src: 'gen',           // 'system' | 'gen' | 'mic' | 'cap'
  route: false,         // the readers take the host's samples
  sysActive: false,     // the helper captures what the computer plays
  rate: 0,              // rate of the host's stream (Hz), 0 = none yet
  devicesKnown: false,  // the helper has sent its device list
  deviceText: '',       // the device list's chosen entry as shown
  deviceId: '',         // and its uid
  capState: null,       // the helper's newest capture state
  serverGone: false,    // the helper finds no sound server
  genOn: false,
  monOn: false,
  genType: 'sine',
  genFreq: 1000,        // Hz
  genLevel: -20,        // dB re full scale
};

// The page's store: local storage. Reaching it may itself throw (storage
// disabled), which the store treats like any other failure.
function pageStorage() { return window.localStorage; }
export function store(key, value) { storeIn(pageStorage, key, value); }
export function load(key, def) { return loadFrom(pageStorage, key, def); }

// Reads the stored settings into the state, in the order of the store's keys:
// at the page's start (so the deck shows them before POWER ON) and again at
// POWER ON. MONITOR is never restored: sound reaches the output only after
// the user asks for it in this run.
export function restoreSettings() {
  state.mode = load('mode', 'scope');
  state.tint = load('tint', 'white');
  state.gainDb = storedNumber(load('gaindb', '0'), '0');
  state.gain = Math.pow(10, state.gainDb / 20);
  state.persist = storedNumber(load('persist', '.22'), '.22');
  state.gridOn = load('grid', '1') === '1';
  state.trigOn = load('trig', '0') === '1';
  state.genOn = load('genOn', '1') === '1';
  state.monOn = false;
  state.genType = load('wave', 'sine');
  state.genFreq = storedNumber(load('freq', '1000'), '1000');
  state.genLevel = storedNumber(load('level', '-20'), '-20');
}

// The source chosen last ('system', 'gen', 'mic' or 'cap') and the input
// device's uid, applied at POWER ON.
export const SOURCES = ['system', 'gen', 'mic', 'cap'];
export function storedSource() {
  const src = load('src', 'gen');
  return { src: SOURCES.includes(src) ? src : 'gen', device: load('device', '') };
}
