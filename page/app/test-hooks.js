// One object, window.__page, through which the page's tests, probes and
// benchmarks read and steer what they cannot reach through the controls.
// Only in the tests' build (page/build.mjs --test-hooks), where this module
// runs after app/main.js; the page users get has none of it.
import { BLOCK_LENGTH, blockL, blockR } from './blocks.js';
import { state, load } from './state.js';
import { AudioSource, sampleRate } from './source.js';
import { audio } from './audio/graph.js';
import { gen, applyGen } from './audio/generator.js';
import { meterReadings, meterBank, resetLoudness, meterReset, loudnessRuns } from './measure/meters.js';
import { scr, ctx, screenCtx, glow, resize } from './display/screen.js';
import {
  VIEWS,
  viewFrame,
  fillFrame,
  still,
  displayShown,
  draw,
  drawFrame,
  clock,
  setHostSeen,
  pace,
  setPace,
} from './display/loop.js';
import { specX, specY } from './display/views/spectrum.js';
import { specHold, specHeld } from './measure/spectrum-hold.js';
import { ph, phaseGeom, phaseTrace } from './display/views/phase.js';
import { setSrc, webStreamConnected } from './controls/sources.js';
import { resp, startResponse, stopResponse } from './measure/response.js';
import { responseCursorText } from './display/views/response.js';
import { responseText } from './controls/response.js';
import { helperStream, streamCut, nativeStreamStart } from './host/stream.js';
import { bugContext } from './controls/bug-dialog.js';
import { setNativeSource } from './host/capture.js';
import { units, unitNow, levelText } from './unit-state.js';

function testHooks() {
  Object.defineProperty(window, '__page', {
    value: Object.freeze({
      state,
      load,
      AudioSource,
      sampleRate,
      audio,
      gen,
      applyGen,
      meterReadings,
      meterBank,
      resetLoudness,
      meterReset,
      scr,
      ctx,
      screenCtx,
      glow,
      resize,
      VIEWS,
      viewFrame,
      fillFrame,
      still,
      draw,
      drawFrame,
      clock,
      setHostSeen,
      pace,
      setPace,
      displayShown,
      setSrc,
      webStreamConnected,
      nativeStreamStart,
      setNativeSource,
      loudnessRuns,
      helperStream,
      streamCut,
      bugContext,
      BLOCK_LENGTH,
      blockL,
      blockR,
      response: { resp, startResponse, stopResponse, responseCursorText, responseText },
      phase: { ph, phaseGeom, phaseTrace },
      spectrum: { specHold, specX, specY, specHeld },
      units,
      unitNow,
      levelText,
    }),
  });
}

testHooks();
