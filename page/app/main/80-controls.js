// Controls, the settings store and the display states.

// The page's store: local storage. Reaching it may itself throw (storage
// disabled), which the store treats like any other failure.
function pageStorage() { return window.localStorage; }
function store(key, value) { storeIn(pageStorage, key, value); }
function load(key, def) { return loadFrom(pageStorage, key, def); }

const ctlById = (id) => document.getElementById(id);
const modeEl = ctlById('mode');
const tintEl = ctlById('tint');
const gainEl = ctlById('gain');
const gainRdEl = ctlById('gainRd');
const persistEl = ctlById('persist');
const stateBtn = ctlById('statebtn');

// Reads the stored settings into the page state (at POWER ON, before the
// graph is built), in the order of the store's keys.
function restoreSettings() {
  mode = load('mode', 'scope');
  tint = load('tint', 'white');
  gainDb = storedNumber(load('gaindb', '0'), '0');
  gain = Math.pow(10, gainDb / 20);
  persist = storedNumber(load('persist', '.22'), '.22');
  gridOn = load('grid', '1') === '1';
  trigOn = load('trig', '0') === '1';
  genOn = load('genOn', '1') === '1';
  monOn = load('mon', '0') === '1';
  genType = load('wave', 'sine');
  genFreq = storedNumber(load('freq', '1000'), '1000');
  genLevel = storedNumber(load('level', '-20'), '-20');
}

// Writes every control from the page state. Leaves alone the generator's
// on/off text, the source buttons, the device list, On Top and the state button.
function syncUI() {
  for (const b of modeEl.querySelectorAll('button')) b.classList.toggle('on', b.dataset.mode === mode);
  ctlById('mode-label').textContent = String(mode).toUpperCase();
  for (const b of tintEl.querySelectorAll('button')) b.classList.toggle('on', b.dataset.tint === tint);
  ctlById('grid').classList.toggle('on', gridOn);
  ctlById('trig').classList.toggle('on', trigOn);
  gainEl.value = gainDb;
  gainRdEl.textContent = fmtDb(gainDb);
  persistEl.value = persist;
  ctlById('wave').value = genType;
  ctlById('level').value = genLevel;
  ctlById('freq').value = Math.log10(genFreq);
  ctlById('freqRd').textContent = fmtF(genFreq);
  ctlById('levelRd').textContent = Number(genLevel).toFixed(1);
  ctlById('monitor').classList.toggle('on', monOn);
}

// Segmented choices: view and tint.
modeEl.addEventListener('click', (e) => {
  const b = e.target.closest('button');
  if (!b || !modeEl.contains(b)) return;
  mode = b.dataset.mode;
  store('mode', mode);
  syncUI();
});
tintEl.addEventListener('click', (e) => {
  const b = e.target.closest('button');
  if (!b || !tintEl.contains(b)) return;
  tint = b.dataset.tint;
  store('tint', tint);
  syncUI();
});

ctlById('trig').addEventListener('click', () => {
  trigOn = !trigOn;
  store('trig', trigOn ? '1' : '0');
  syncUI();
});
ctlById('grid').addEventListener('click', () => {
  gridOn = !gridOn;
  store('grid', gridOn ? '1' : '0');
  syncUI();
});

// Display gain (dB): scales the drawing of the scope and phase views only.
gainEl.addEventListener('input', () => {
  gainDb = +gainEl.value;
  gain = Math.pow(10, gainDb / 20);
  store('gaindb', gainDb);
  gainRdEl.textContent = fmtDb(gainDb);
});
gainEl.addEventListener('dblclick', () => {
  gainDb = 0;
  gain = 1;
  store('gaindb', 0);
  syncUI();
});

persistEl.addEventListener('input', () => {
  persist = +persistEl.value;
  store('persist', persist);
});

// On Top: the window opens above other windows; the flag is not stored.
let onTop = true;
const onTopEl = ctlById('ontop');
onTopEl.addEventListener('click', async () => {
  onTop = !onTop;
  onTopEl.classList.toggle('on', onTop);
  try {
    const w = window.__host && window.__host.window;
    if (w && typeof w.setAlwaysOnTop === 'function') await w.setAlwaysOnTop(onTop);
  } catch (e) {
    /* without the window interface the button changes alone */
  }
});

// Display states: full, compact, collapse, ghost.
let dstate = load('dstate', 'full');

function applyState() {
  // Every earlier state class goes, an unknown stored one included.
  for (const c of [...document.body.classList]) if (c.startsWith('state-')) document.body.classList.remove(c);
  document.body.classList.add('state-' + dstate);
  stateBtn.textContent = '⤢ ' + String(dstate).toUpperCase();
  requestAnimationFrame(() => resize());
}

function setDisplayState(s) {
  dstate = s;
  store('dstate', dstate);
  applyState();
}

function cycleState() { setDisplayState(nextState(dstate)); }

stateBtn.addEventListener('click', cycleState);
ctlById('handle').addEventListener('click', () => setDisplayState('full'));

window.addEventListener('keydown', (e) => {
  const el = document.activeElement;
  if (el && /^(INPUT|SELECT|TEXTAREA)$/.test(el.tagName)) return;
  const k = stateKey(e.key);
  if (k === 'cycle') cycleState();
  else if (k) setDisplayState(k);
});

applyState();
