// The display states and their button, key and handle.
import { nextState, stateKey } from '../../lib/settings.js';
import { state, store, loadChecked } from '../state.js';
import { resize } from '../display/screen.js';
import { takesText } from '../../lib/keys.js';

// Display states: full, compact, collapse, ghost.
const stateBtn = document.getElementById('statebtn');

// The state button says what a click does: the next state's action.
const ACTIONS = { full: 'Hide tone row', compact: 'Screen only', collapse: 'Dim controls', ghost: 'Show all' };
const STATE_NAMES = {
  full: 'full',
  compact: 'without the tone row',
  collapse: 'screen only',
  ghost: 'dimmed controls',
};

function applyState() {
  // Every earlier state class goes, an unknown stored one included.
  for (const c of [...document.body.classList]) if (c.startsWith('state-')) document.body.classList.remove(c);
  document.body.classList.add('state-' + state.dstate);
  stateBtn.textContent = '⤢ ' + (ACTIONS[state.dstate] || ACTIONS.ghost).toUpperCase();
  stateBtn.title = 'display now: ' + (STATE_NAMES[state.dstate] || state.dstate) + ' — key M cycles, 1 to 4 choose';
  requestAnimationFrame(() => resize());
}

function setDisplayState(s) {
  state.dstate = s;
  store('dstate', state.dstate);
  applyState();
}

function cycleState() {
  setDisplayState(nextState(state.dstate));
}

// At the page's start: the stored state, the button, the handle and the keys.
export function startDisplayState() {
  state.dstate = loadChecked('dstate');
  stateBtn.addEventListener('click', cycleState);
  document.getElementById('handle').addEventListener('click', () => setDisplayState('full'));

  window.addEventListener('keydown', (e) => {
    const el = document.activeElement;
    if (e.defaultPrevented || takesText(el)) return;
    const k = stateKey(e.key);
    if (k && el && el.tagName === 'SELECT') e.preventDefault(); // not a search in the list
    if (k === 'cycle') cycleState();
    else if (k) setDisplayState(k);
  });

  applyState();
}
