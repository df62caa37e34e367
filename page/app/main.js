// The page's start: POWER ON, and the host's parts when there is a host.
import { state, restoreSettings, settingsNotice } from './state.js';
import { hint } from './status.js';
import { audio, buildGraph, followAudioUse } from './audio/graph.js';
import { buildGenGraph } from './audio/generator.js';
import { meterNativeBlock, buildMeterGraph } from './measure/meters.js';
import './measure/tools.js';
import { resize } from './display/screen.js';
import { draw } from './display/loop.js';
import { startPulse } from './display/pulse.js';
import { syncUI } from './controls/deck.js';
import './controls/display-state.js';
import './controls/keys.js';
import './controls/slider-reset.js';
import './controls/dropdown.js';
import { setSrc, primeDevices } from './controls/sources.js';
import { host } from './host/bridge.js';
import { tapStream, listenTapFormat, nativeStreamStart } from './host/stream.js';
import { startCapture } from './host/capture.js';
import { startBugReport } from './host/bug.js';
import { startHostWindow } from './host/window.js';
import { startResume } from './host/resume.js';
import { testHooks } from './test-hooks.js';

const powerEl = document.getElementById('power');
const stopPulse = startPulse(powerEl.querySelector('b'));

// Power-on runs once per page life: 'off' -> 'busy' -> 'on'. A context that
// cannot be created or resumed (or never answers) puts the page back to 'off'.
const RESUME_TIMEOUT_MS = 5000;

function resumeContext(ac) {
  if (ac.state === 'running') return Promise.resolve();
  return new Promise((resolve, reject) => {
    const t = setTimeout(() => reject(new Error('audio context did not resume')), RESUME_TIMEOUT_MS);
    ac.resume().then(() => {
      clearTimeout(t);
      if (ac.state === 'running') resolve(); else reject(new Error('audio context ' + ac.state));
    }, (e) => { clearTimeout(t); reject(e); });
  });
}

async function powerOn() {
  if (state.power !== 'off') return;
  state.power = 'busy';
  let ac = null;
  try {
    ac = new (window.AudioContext || window.webkitAudioContext)();
    await resumeContext(ac);
  } catch (e) {
    if (ac) ac.close().catch(() => {});
    state.power = 'off';
    return;
  }
  audio.ac = ac;
  // Later steps report a failure on the hint line and go on, so the display still starts.
  const step = (fn) => {
    try { fn(); } catch (e) { hint('Power-on: ' + ((e && e.message) || e)); }
  };
  step(() => restoreSettings());
  step(() => { buildGraph(); buildGenGraph(); buildMeterGraph(); });
  resize();
  powerEl.hidden = true;
  stopPulse();
  step(() => syncUI());
  step(() => setSrc('gen'));
  // Stored settings found bad and reset: said once, over the source's hint.
  step(() => { const t = settingsNotice(); if (t) hint(t); });
  // The host's sample stream is read from now on.
  if (host) step(() => { nativeStreamStart(); });
  else step(() => { Promise.resolve(primeDevices()).catch(() => {}); });
  state.power = 'on';
  followAudioUse();
  try { draw(); } catch (e) { /* the next frame starts afresh */ }
  document.body.classList.add('powered');
}

powerEl.addEventListener('click', powerOn);

// Inside the host: every stream block goes through the meters, and the
// host's events are followed from the start. A part that fails leaves the
// others running.
if (host) {
  tapStream.sinks.push(meterNativeBlock);
  for (const start of [listenTapFormat, startCapture, startBugReport, startHostWindow, () => startResume(powerOn)]) {
    try { start(); } catch (e) { /* that part stays off */ }
  }
}

testHooks();
