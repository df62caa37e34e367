// Level and loudness meters: one record, _M, refreshed every display frame
// whatever the view, so loudness keeps integrating behind other views.
//
// On the native path every stream sample goes through the meters as it
// arrives (meterNativeBlock), so peaks and loudness miss nothing between two
// frames. On the browser path each frame reads the newest 2048 samples of the
// left and right analysers and of two per-channel K-weighting chains built
// with the exact filter coefficients, and measures the part that is new since
// the previous frame (from the audio clock).

import { MeterBank } from '../../lib/meterbank.js';
import { kShelf, kHighpass } from '../../lib/kfilter.js';
import { fS, tL, tR } from '../blocks.js';
import { state } from '../state.js';
import { audio } from '../audio/graph.js';
import { SR } from '../source.js';

// Levels in dBFS (both channels, and per channel with the suffix L or R),
// loudness in LUFS, range in LU; -99 means "no value". Updated in place.
export const _M = {
  pdb: -99, tpdb: -99, rdb: -99, peakHold: -99, tpHold: -99,
  pdbL: -99, tpdbL: -99, rdbL: -99, peakHoldL: -99, tpHoldL: -99,
  pdbR: -99, tpdbR: -99, rdbR: -99, peakHoldR: -99, tpHoldR: -99,
  mom: -99, sh: -99, int: -99, lra: -99, momMax: -99, shMax: -99, tpMax: -99,
};

export const meterBank = new MeterBank();
let meterAnKL = null, meterAnKR = null;     // K-weighted left and right (browser path)
const meterKL = new Float32Array(fS);
const meterKR = new Float32Array(fS);
let meterLastTime = -1;     // audio clock (s) of the previous browser-path frame; -1: none
let meterTapSeen = false;   // a stream block has arrived

// After a choice of source, samples that still arrive from the previous one
// (queued in the helper's pipe, the host's relay or the event queue) must not
// enter the measurement. The stream carries no mark where the new source
// starts, so everything arriving within a settling time after the choice is
// dropped: at least SETTLE_MS of wall time and SETTLE_S of stream, whichever
// ends later. The meters then start afresh on what follows.
const SETTLE_MS = 500;
const SETTLE_S = 0.25;
let meterDropUntil = 0;     // performance.now() before which samples are dropped
let meterDropLeft = 0;      // stream frames still to drop

// True while the signal source reads the native stream.
export function meterNativeRoute() { return !!state.route && meterTapSeen; }

// True while samples are dropped after a choice of source; ends the drop
// (and starts the meters afresh) once both settling limits are past.
function meterSettling(frames) {
  if (!meterDropUntil) return false;
  meterDropLeft -= frames;
  if (performance.now() < meterDropUntil || meterDropLeft > 0) return true;
  meterDropUntil = 0;
  meterBank.resetAll();
  meterLastTime = -1;
  return false;
}

// frames: display frames this update stands for (see MeterBank.frame).
export function updateMeters(frames = 1) {
  try {
    if (meterNativeRoute()) meterLastTime = -1;
    // The page's own graph holds no old samples beyond its 2048-sample
    // blocks: on this path the wall time alone settles.
    else if (meterSettling(meterDropLeft)) meterLastTime = -1;
    else meterBrowserFrame();
    meterBank.frame(tL, tR, _M, frames);
  } catch (e) {
    // a failed frame leaves the last readings; the next frame starts afresh
  }
}

function meterBrowserFrame() {
  const AC = audio.ac;
  if (!AC || !meterAnKL) return;
  // A suspended context (the host's route chosen, its first block not yet
  // here) leaves in its analysers what they last heard: nothing new to measure.
  if (AC.state !== 'running') {
    meterLastTime = -1;
    return;
  }
  meterBank.setRate(AC.sampleRate);
  const t = AC.currentTime;
  const fresh = meterLastTime < 0 ? fS : Math.round((t - meterLastTime) * AC.sampleRate);
  meterLastTime = t;
  if (fresh <= 0) return;
  meterAnKL.getFloatTimeDomainData(meterKL);
  meterAnKR.getFloatTimeDomainData(meterKR);
  // More than a block between two frames: the samples in between are not seen.
  meterBank.browserBlock(tL, tR, meterKL, meterKR, Math.min(fresh, fS));
}

// Every block of the native stream, `frames` (left, right) pairs from lr,
// after the bridge stored it.
export function meterNativeBlock(lr, frames) {
  meterTapSeen = true;
  if (!state.route || !lr) return;
  try {
    if (meterSettling(frames)) return;
    meterBank.setRate(state.rate || 48000);
    meterBank.nativeBlock(lr, frames);
  } catch (e) {
    // the block is dropped from the meters; the rings still hold it
  }
}

// Per-channel K-weighting on the browser path, added after the graph is built.
export function buildMeterGraph() {
  const AC = audio.ac, splitter = audio.splitter;
  const fs = AC.sampleRate;
  const chain = (channel) => {
    const s = kShelf(fs), h = kHighpass(fs);
    const shelf = AC.createIIRFilter([s.b0, s.b1, s.b2], [1, s.a1, s.a2]);
    const hp = AC.createIIRFilter([h.b0, h.b1, h.b2], [1, h.a1, h.a2]);
    const an = AC.createAnalyser();
    an.fftSize = fS;
    an.smoothingTimeConstant = 0;
    splitter.connect(shelf, channel);
    shelf.connect(hp);
    hp.connect(an);
    return an;
  };
  meterAnKL = chain(0);
  meterAnKR = chain(1);
  meterLastTime = -1;
}

// Starts of the measurement by a choice of source.
export const loudnessRuns = { started: 0 };

// A new source was chosen: the meters start afresh, and what still arrives
// from the previous source within the settling time is dropped.
export function resetLoudness() {
  loudnessRuns.started++;
  meterBank.resetAll();
  meterDropUntil = performance.now() + SETTLE_MS;
  meterDropLeft = Math.round(SETTLE_S * (SR() || 48000));
  meterLastTime = -1;
}

// RESET: integrated loudness, loudness range, the maxima and the log start afresh.
export function meterReset() {
  meterBank.resetIntegrated();
}

// HOLD: the measurement pauses (the live meters run on); returns the new state.
export function meterHold(on) {
  meterBank.setHeld(on);
  return meterBank.held;
}
