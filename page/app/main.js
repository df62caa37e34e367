// The page's start: POWER ON, and the host's parts when there is a host.
import { state, restoreSettings, storedSource, settingsNotice, migrateSettings } from './state.js';
import { hint, startStatus } from './status.js';
import { audio, followAudioUse } from './audio/graph.js';
import { openContext, buildAudioGraphs, followServer, openOnGesture, startAudioWatch } from './audio/context.js';
import { meterNativeBlock, meterCut, startMeters } from './measure/meters.js';
import { startResponseWatch } from './measure/response.js';
import { resize, startScreen } from './display/screen.js';
import { draw, startLoop } from './display/loop.js';
import { startPulse } from './display/pulse.js';
import { syncUI, startDeck } from './controls/deck.js';
import { showGenState, startTone } from './controls/tone.js';
import { startMeasureTools } from './controls/measure-tools.js';
import { startDisplayState } from './controls/display-state.js';
import { startKeys } from './controls/keys.js';
import { startSliderReset } from './controls/slider-reset.js';
import { startDropdowns } from './controls/dropdown.js';
import { startRouteHint } from './controls/route-hint.js';
import { startDeviceList } from './controls/device-list.js';
import { chooseSource, primeDevices, showStartSource, startSources } from './controls/sources.js';
import { startBugDialog } from './controls/bug-dialog.js';
import { startUnitControl } from './controls/unit-control.js';
import { startCalibrationCard } from './controls/calibration-card.js';
import { startPicture } from './controls/picture.js';
import { startSpectrumExport } from './controls/spectrum-export.js';
import { startResponseBar } from './controls/response.js';
import { host } from './host/bridge.js';
import { helperStream, nativeStreamStart, startStreamPace } from './host/stream.js';
import { startCapture } from './host/capture.js';
import { startHostWindow } from './host/window.js';
import { startHeartbeat, answerNow } from './host/heartbeat.js';

// The parts start here, in this order, and nowhere else: no module does
// anything when it is imported.
migrateSettings();
startStatus();
startStreamPace();
startTone();
startMeters();
startMeasureTools();
startResponseWatch();
startScreen();
startLoop();
startDeck();
startDisplayState();
startKeys();
startSliderReset();
startDropdowns();
startRouteHint();
startDeviceList();
startSources();
startUnitControl();
startCalibrationCard();
startPicture();
startSpectrumExport();
startResponseBar();

const powerEl = document.getElementById('power');
const stopPulse = startPulse(powerEl.querySelector('b'));

// Power-on runs once per page life: 'off' -> 'busy' -> 'on'. A context that
// cannot be created or resumed (or never answers) puts the page back to 'off'.
// While the sound server is gone the page powers on without one; it is made
// when the server is back (audio/context.js).
// restore: { src, device } to choose instead of the stored source (the
// state kept by the host over a restart of the page).
async function powerOn(restore) {
  if (state.power !== 'off') return;
  state.power = 'busy';
  answerNow();
  if (!state.serverGone) {
    try {
      await openContext();
    } catch (e) {
      // A restored page goes on without sound until the user's first gesture.
      if (!restore) {
        state.power = 'off';
        return;
      }
      openOnGesture();
    }
  }
  // Later steps report a failure on the hint line and go on, so the display still starts.
  const step = (fn) => {
    try {
      fn();
    } catch (e) {
      hint('Power-on: ' + ((e && e.message) || e));
    }
  };
  step(() => restoreSettings());
  if (audio.ac) step(() => buildAudioGraphs());
  resize();
  powerEl.hidden = true;
  stopPulse();
  step(() => syncUI());
  step(() => showGenState());
  const chosen = restore && restore.src ? restore : storedSource();
  step(() => chooseSource(chosen.src, chosen.device));
  // Stored settings found bad and reset: said once, over the source's hint.
  step(() => {
    const t = settingsNotice();
    if (t) hint(t);
  });
  // The host's sample stream is read from now on.
  if (host)
    step(() => {
      nativeStreamStart();
    });
  else
    step(() => {
      Promise.resolve(primeDevices()).catch(() => {});
    });
  state.power = 'on';
  followAudioUse();
  if (state.serverGone) followServer(true);
  startAudioWatch();
  try {
    draw();
  } catch (e) {
    /* the next frame starts afresh */
  }
  document.body.classList.add('powered');
  // The host learns at once that the page is on (not at its next heartbeat):
  // a page that stops answering right after this is loaded again powered on,
  // not as one that stopped while starting its audio.
  answerNow();
}

// The deck shows the stored settings before POWER ON.
try {
  restoreSettings();
  syncUI();
  showGenState();
} catch (e) {
  /* the markup's defaults stand */
}

powerEl.addEventListener('click', () => powerOn());

// Inside the host: every stream block goes through the meters, and the
// host's events are followed from the start. A part that fails leaves the
// others running.
if (host) {
  helperStream.sinks.push(meterNativeBlock);
  helperStream.cutSinks.push(meterCut);
  for (const start of [startCapture, startBugDialog, startHostWindow]) {
    try {
      start();
    } catch (e) {
      /* that part stays off */
    }
  }
  // Last: a page restarted by the host powers on again by itself.
  try {
    startHeartbeat(powerOn);
  } catch (e) {
    /* the host's watchdog is not answered */
  }
}
// With the host's System button in place.
if (state.power === 'off') {
  try {
    showStartSource(storedSource().src);
  } catch (e) {
    /* the markup's choice stands */
  }
}
