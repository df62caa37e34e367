// Level and loudness meters: one record, meterReadings, refreshed every display frame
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
import { BLOCK_LENGTH, blockL, blockR } from '../blocks.js';
import { state } from '../state.js';
import { audio } from '../audio/graph.js';
import { on } from '../events.js';

// Levels in dBFS (both channels, and per channel with the suffix L or R),
// loudness in LUFS, range in LU; -99 means "no value". Updated in place.
export const meterReadings = {
  peakDb: -99,
  truePeakDb: -99,
  rmsDb: -99,
  peakHold: -99,
  truePeakHold: -99,
  peakDbL: -99,
  truePeakDbL: -99,
  rmsDbL: -99,
  peakHoldL: -99,
  truePeakHoldL: -99,
  peakDbR: -99,
  truePeakDbR: -99,
  rmsDbR: -99,
  peakHoldR: -99,
  truePeakHoldR: -99,
  momentary: -99,
  shortTerm: -99,
  integrated: -99,
  loudnessRange: -99,
  momentaryMax: -99,
  shortTermMax: -99,
  truePeakMax: -99,
};

export const meterBank = new MeterBank();
let meterAnKL = null,
  meterAnKR = null; // K-weighted left and right (browser path)
const meterKL = new Float32Array(BLOCK_LENGTH);
const meterKR = new Float32Array(BLOCK_LENGTH);
let meterLastTime = -1; // audio clock (s) of the previous browser-path frame; -1: none
let meterStreamSeen = false; // a stream block has arrived

// After a choice of a source the helper captures, frames of the previous
// source may still arrive (queued in the helper's pipe, the host or the
// stream). The host's stream says where the new source begins (a cut), so
// until that cut the native blocks are not measured, and from it on every
// frame is. On the browser path the audio clock says where: only samples
// played after the choice are measured. A helper that names no new format
// for the new source sends no cut: after half a second of frames without
// one, the meters take the stream as it comes (nothing older can still be
// queued by then), rather than reading nothing for good.
let meterAwaitCut = false;
let meterAwaitFrames = 0; // frames that came while awaiting the cut

// True while the signal source reads the native stream.
export function meterNativeRoute() {
  return !!state.route && meterStreamSeen;
}

// Updates or blocks the meters failed on. Nothing among them is expected to
// throw: a failure is counted, logged once for each new message, and named
// in a bug report (controls/bug-dialog.js); the meters go on with the next.
export const meterFailures = { count: 0, last: '' };
function meterFailed(where, e) {
  meterFailures.count++;
  const text = where + ': ' + String((e && e.message) || e);
  if (text !== meterFailures.last) console.error('meters: ' + text, e);
  meterFailures.last = text;
}

// frames: display frames this update stands for (see MeterBank.frame).
export function updateMeters(frames = 1) {
  try {
    if (meterNativeRoute()) meterLastTime = -1;
    else meterBrowserFrame();
    meterBank.frame(blockL, blockR, meterReadings, frames);
  } catch (e) {
    // the last readings stand; the next frame starts afresh
    meterFailed('frame', e);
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
  // After a choice, only what was played since (meterLastTime set then).
  const fresh = meterLastTime < 0 ? BLOCK_LENGTH : Math.round((t - meterLastTime) * AC.sampleRate);
  meterLastTime = t;
  if (fresh <= 0) return;
  meterAnKL.getFloatTimeDomainData(meterKL);
  meterAnKR.getFloatTimeDomainData(meterKR);
  // More than a block between two frames: the samples in between are not seen.
  meterBank.browserBlock(blockL, blockR, meterKL, meterKR, Math.min(fresh, BLOCK_LENGTH));
}

// Every block of the native stream, `frames` (left, right) pairs from lr,
// after the bridge stored it.
export function meterNativeBlock(lr, frames) {
  meterStreamSeen = true;
  if (!state.route || !lr) return;
  if (meterAwaitCut) {
    meterAwaitFrames += frames;
    if (meterAwaitFrames < (state.rate || 48000) / 2) return;
    meterAwaitCut = false;
    meterBank.resetStream();
    return;
  }
  try {
    meterBank.setRate(state.rate || 48000);
    meterBank.nativeBlock(lr, frames);
  } catch (e) {
    // the block is dropped from the meters; the rings still hold it
    meterFailed('stream block', e);
  }
}

// Per-channel K-weighting on the browser path, added after the graph is built.
export function buildMeterGraph() {
  const AC = audio.ac,
    splitter = audio.splitter;
  const fs = AC.sampleRate;
  const chain = (channel) => {
    const s = kShelf(fs),
      h = kHighpass(fs);
    const shelf = AC.createIIRFilter([s.b0, s.b1, s.b2], [1, s.a1, s.a2]);
    const hp = AC.createIIRFilter([h.b0, h.b1, h.b2], [1, h.a1, h.a2]);
    const an = AC.createAnalyser();
    an.fftSize = BLOCK_LENGTH;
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
// At the page's start: the meters' graph follows the page's audio graphs.
export function startMeters() {
  on('audio-graphs', buildMeterGraph);
}

// Starts of the measurement by a choice of source.
export const loudnessRuns = { started: 0 };

// A new source was chosen: the meters start afresh. A source the helper
// captures (awaitCut) is measured from the cut where its first frame begins;
// any other from what plays after this moment.
export function resetLoudness(awaitCut = false) {
  loudnessRuns.started++;
  meterBank.resetAll();
  if (!awaitCut) meterBank.setChannels(2); // the page's own sources are stereo
  meterAwaitCut = !!awaitCut;
  meterAwaitFrames = 0;
  const AC = audio.ac;
  meterLastTime = AC && AC.state === 'running' ? AC.currentTime : -1;
}

// A new generation of the host's stream begins (another source, helper
// process or format): the meters start afresh on its first frame, which
// comes in the middle of a signal.
export function meterCut(cut) {
  if (!state.route) return; // another source is measured
  // A mono input comes as one channel on both sides: its loudness counts it once.
  meterBank.setChannels(cut && cut.channels === 1 ? 1 : 2);
  meterAwaitCut = false;
  meterBank.resetStream();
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
