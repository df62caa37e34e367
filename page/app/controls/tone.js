// The deck's tone row: TONE, waveform, frequency (slider and presets),
// level and MONITOR, and what the TONE button and the hint line show of the
// generator (audio/generator.js).
import { genFreqText, SWEEP_HINT } from '../../lib/fmt.js';
import { state, store } from '../state.js';
import { hint, hintShown, setSounding } from '../status.js';
import { on, emit } from '../events.js';
import { applyGen, setGenFreq, setGenLevel, setMonitor, genSounding } from '../audio/generator.js';
import { genLevelText } from '../unit-state.js';

const byId = (id) => document.getElementById(id);

// The TONE button's text and light, and the monitor warning: also before
// POWER ON, when no audio graph exists yet.
export function showGenState() {
  const b = byId('genOn');
  b.textContent = state.genOn ? 'ON' : 'OFF';
  b.classList.toggle('on', state.genOn);
  setSounding(genSounding());
}

export function startTone() {
  on('gen-state', showGenState);
  const freqEl = byId('freq'),
    freqRdEl = byId('freqRd'),
    levelEl = byId('level'),
    levelRdEl = byId('levelRd');

  byId('genOn').addEventListener('click', () => {
    state.genOn = !state.genOn;
    store('genOn', state.genOn ? '1' : '0');
    applyGen();
  });

  byId('wave').addEventListener('change', (e) => {
    state.genType = e.target.value;
    store('wave', state.genType);
    applyGen();
    freqRdEl.textContent = genFreqText(state.genType, state.genFreq);
    if (state.genType === 'sweep') hint(SWEEP_HINT);
    else if (hintShown() === SWEEP_HINT) hint('');
  });

  freqEl.addEventListener('input', () => {
    state.genFreq = Math.pow(10, +freqEl.value);
    store('freq', state.genFreq);
    setGenFreq();
    freqRdEl.textContent = genFreqText(state.genType, state.genFreq);
  });

  byId('fpre').addEventListener('click', (e) => {
    const b = e.target.closest('button');
    if (!b || !b.dataset.f) return;
    state.genFreq = +b.dataset.f;
    store('freq', state.genFreq);
    setGenFreq();
    freqEl.value = Math.log10(state.genFreq);
    freqRdEl.textContent = genFreqText(state.genType, state.genFreq);
    emit('settings-changed');
  });

  levelEl.addEventListener('input', () => {
    state.genLevel = +levelEl.value;
    store('level', state.genLevel);
    setGenLevel();
    levelRdEl.textContent = genLevelText(state.genLevel);
  });

  byId('monitor').addEventListener('click', () => {
    setMonitor(!state.monOn);
    if (!state.monOn) hint('Monitor off: the tone is no longer played on the output.');
    else hint(state.genOn ? '' : 'Monitor on: turn the tone on to play it on your output device.');
  });
}
