// The deck's display controls: view, tint, trigger, grid, display gain,
// persistence and On Top.
import { genFreqText, fmtDb } from '../../lib/fmt.js';
import { state, store, load } from '../state.js';
import { host } from '../host/bridge.js';
import { on } from '../events.js';
import { genLevelText } from '../unit-state.js';

const ctlById = (id) => document.getElementById(id);
const modeEl = ctlById('mode');
const tintEl = ctlById('tint');
const gainEl = ctlById('gain');
const gainRdEl = ctlById('gainRd');
const persistEl = ctlById('persist');

// Writes every control from the page state. Leaves alone the generator's
// on/off text, the source buttons, the device list, On Top and the state button.
export function syncUI() {
  for (const b of modeEl.querySelectorAll('button')) b.classList.toggle('on', b.dataset.mode === state.mode);
  ctlById('mode-label').textContent = String(state.mode).toUpperCase();
  for (const b of tintEl.querySelectorAll('button')) b.classList.toggle('on', b.dataset.tint === state.tint);
  ctlById('grid').classList.toggle('on', state.gridOn);
  ctlById('trig').classList.toggle('on', state.trigOn);
  gainEl.value = state.gainDb;
  gainRdEl.textContent = fmtDb(state.gainDb);
  persistEl.value = state.persist;
  ctlById('wave').value = state.genType;
  ctlById('level').value = state.genLevel;
  ctlById('freq').value = Math.log10(state.genFreq);
  ctlById('freqRd').textContent = genFreqText(state.genType, state.genFreq);
  ctlById('levelRd').textContent = genLevelText(state.genLevel);
  ctlById('monitor').classList.toggle('on', state.monOn);
  syncTools();
}

// HOLD and L/R act on the levels view, HOLD PEAKS on the spectrum: elsewhere
// they are greyed out. The response view's controls stand on its screen alone.
const VIEW_TOOLS = { mhold: 'levels', lrpair: 'levels', pkhold: 'spectrum', sexport: 'spectrum', calopen: 'levels' };
export function syncTools() {
  for (const [id, mode] of Object.entries(VIEW_TOOLS)) ctlById(id).disabled = state.mode !== mode;
  ctlById('respbar').hidden = state.mode !== 'response';
  document.querySelector('.screen').classList.toggle('resp', state.mode === 'response');
}

// At the page's start: the controls' wiring.
export function startDeck() {
  // The generator changed a setting the deck shows.
  on('settings-changed', syncUI);

  // Segmented choices: view and tint. A click on the group between its
  // buttons chooses nothing.
  for (const [el, key] of [
    [modeEl, 'mode'],
    [tintEl, 'tint'],
  ]) {
    el.addEventListener('click', (e) => {
      const b = e.target.closest('button');
      if (!b || !el.contains(b)) return;
      state[key] = b.dataset[key];
      store(key, state[key]);
      syncUI();
    });
  }

  ctlById('trig').addEventListener('click', () => {
    state.trigOn = !state.trigOn;
    store('trig', state.trigOn ? '1' : '0');
    syncUI();
  });
  ctlById('grid').addEventListener('click', () => {
    state.gridOn = !state.gridOn;
    store('grid', state.gridOn ? '1' : '0');
    syncUI();
  });

  // Display gain (dB): scales the drawing of the scope and phase views only.
  gainEl.addEventListener('input', () => {
    state.gainDb = +gainEl.value;
    state.gain = Math.pow(10, state.gainDb / 20);
    store('gaindb', state.gainDb);
    gainRdEl.textContent = fmtDb(state.gainDb);
  });
  gainEl.addEventListener('dblclick', () => {
    state.gainDb = 0;
    state.gain = 1;
    store('gaindb', 0);
    syncUI();
  });

  persistEl.addEventListener('input', () => {
    state.persist = +persistEl.value;
    store('persist', state.persist);
  });

  // On Top: stored; the window opens above other windows unless the user
  // turned it off in an earlier run.
  const onTopEl = ctlById('ontop');
  let onTop = load('ontop', '1') !== '0';
  async function applyOnTop() {
    onTopEl.classList.toggle('on', onTop);
    try {
      const w = host && host.window;
      if (w && typeof w.setAlwaysOnTop === 'function') await w.setAlwaysOnTop(onTop);
    } catch (e) {
      /* without the window interface the button changes alone */
    }
  }
  onTopEl.addEventListener('click', () => {
    onTop = !onTop;
    store('ontop', onTop ? '1' : '0');
    return applyOnTop();
  });
  if (!onTop) applyOnTop();

  syncTools();

  // The deck scrolls when the window is too low for it: its edge fades where
  // more controls lie beyond it, and its scroll bar is in plain sight.
  const deckEl = document.querySelector('.deck');
  function showDeckScroll() {
    const more = deckEl.scrollHeight - deckEl.clientHeight;
    deckEl.classList.toggle('more-below', more > 1 && deckEl.scrollTop < more - 1);
    deckEl.classList.toggle('more-above', more > 1 && deckEl.scrollTop > 1);
  }
  deckEl.addEventListener('scroll', showDeckScroll, { passive: true });
  window.addEventListener('resize', showDeckScroll);
  try {
    new ResizeObserver(showDeckScroll).observe(deckEl);
  } catch (e) {
    /* resize alone */
  }
  showDeckScroll();
}
