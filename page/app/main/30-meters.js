// Level and loudness meters: one record, _M, refreshed every display frame
// whatever the view, so loudness keeps integrating behind other views.
//
// On the native path every stream sample goes through the meters as it
// arrives (meterNativeBlock), so peaks and loudness miss nothing between two
// frames. On the browser path each frame reads the newest 2048 samples of the
// left and right analysers and of two per-channel K-weighting chains built
// with the exact filter coefficients, and measures the part that is new since
// the previous frame (from the audio clock).

// Levels in dBFS, loudness in LUFS; -99 means "no value". Updated in place.
const _M = { pdb: -99, tpdb: -99, rdb: -99, peakHold: -99, tpHold: -99, mom: -99, sh: -99, int: -99 };

const meterBank = new MeterBank();
let meterAnKL = null, meterAnKR = null;     // K-weighted left and right (browser path)
const meterKL = new Float32Array(fS);
const meterKR = new Float32Array(fS);
let meterLastTime = -1;     // audio clock (s) of the previous browser-path frame; -1: none
let meterTapSeen = false;   // a stream block has arrived

// True while the seam reads the native stream.
function meterNativeRoute() { return !!window.__tapRoute && meterTapSeen; }

// frames: display frames this update stands for (see MeterBank.frame).
function updateMeters(frames = 1) {
  try {
    if (meterNativeRoute()) meterLastTime = -1;
    else meterBrowserFrame();
    meterBank.frame(tL, tR, _M, frames);
  } catch (e) {
    // a failed frame leaves the last readings; the next frame starts afresh
  }
}

function meterBrowserFrame() {
  if (!AC || !meterAnKL) return;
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
function meterNativeBlock(lr, frames) {
  meterTapSeen = true;
  if (!window.__tapRoute || !lr) return;
  try {
    meterBank.setRate(window.__tapRate || 48000);
    meterBank.nativeBlock(lr, frames);
  } catch (e) {
    // the block is dropped from the meters; the rings still hold it
  }
}

// Per-channel K-weighting on the browser path, added at the end of buildGraph().
function buildMeterGraph() {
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

// Integrated loudness starts afresh (a new source was selected).
function resetLoudness() {
  meterBank.resetIntegrated();
}
