// The display states and their button, key and handle.
import { nextState, stateKey } from '../../lib/settings.js';
import { state, store, loadChecked } from '../state.js';
import { resize } from '../display/screen.js';

// Display states: full, compact, collapse, ghost.
const stateBtn = document.getElementById('statebtn');
state.dstate = loadChecked('dstate');

function applyState() {
  // Every earlier state class goes, an unknown stored one included.
  for (const c of [...document.body.classList]) if (c.startsWith('state-')) document.body.classList.remove(c);
  document.body.classList.add('state-' + state.dstate);
  stateBtn.textContent = '⤢ ' + String(state.dstate).toUpperCase();
  requestAnimationFrame(() => resize());
}

function setDisplayState(s) {
  state.dstate = s;
  store('dstate', state.dstate);
  applyState();
}

function cycleState() { setDisplayState(nextState(state.dstate)); }

stateBtn.addEventListener('click', cycleState);
document.getElementById('handle').addEventListener('click', () => setDisplayState('full'));

window.addEventListener('keydown', (e) => {
  const el = document.activeElement;
  if (el && /^(INPUT|SELECT|TEXTAREA)$/.test(el.tagName)) return;
  const k = stateKey(e.key);
  if (k === 'cycle') cycleState();
  else if (k) setDisplayState(k);
});

applyState();
