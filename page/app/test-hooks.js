// One object, window.__page, through which the page's tests, probes and
// benchmarks read and steer what they cannot reach through the controls.
import { fS, tL, tR } from './blocks.js';
import { state, load } from './state.js';
import { AudioSource, SR } from './source.js';
import { audio } from './audio/graph.js';
import { gen, applyGen } from './audio/generator.js';
import { _M, meterBank, resetLoudness, meterReset, loudnessRuns } from './measure/meters.js';
import { scr, ctx, screenCtx, glow, resize } from './display/screen.js';
import { VIEWS, still, displayShown, draw, drawFrame, clock, setHostSeen, pace, setPace } from './display/loop.js';
import { specX, specY } from './display/views/spectrum.js';
import { specHold, specHeld } from './measure/spectrum-hold.js';
import { ph, phaseGeom, phaseTrace } from './display/views/phase.js';
import { setSrc, webStreamConnected } from './controls/sources.js';
import { resp, startResponse, stopResponse } from './measure/response.js';
import { respView, responseCursorText } from './display/views/response.js';
import { responseText } from './controls/response.js';
import { helperStream, streamCut, nativeStreamStart } from './host/stream.js';
import { bugContext } from './host/bug.js';
import { setNativeSource } from './host/capture.js';

export function testHooks() {
  Object.defineProperty(window, '__page', {
    value: Object.freeze({
      state, load, AudioSource, SR, audio, gen, applyGen, _M, meterBank, resetLoudness, meterReset, scr, ctx, screenCtx, glow, resize, VIEWS, still, draw, drawFrame, clock, setHostSeen, pace, setPace,
      displayShown, setSrc, webStreamConnected, nativeStreamStart, setNativeSource, loudnessRuns, helperStream, streamCut, bugContext, fS, tL, tR,
      response: { resp, startResponse, stopResponse, respView, responseCursorText, responseText },
      phase: { ph, phaseGeom, phaseTrace }, spectrum: { specHold, specX, specY, specHeld },
    }),
  });
}
