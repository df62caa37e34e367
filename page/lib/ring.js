// Sample rings and the stereo tap that fills them from host blocks.
import { KWeighting } from './kfilter.js';
import { RateEstimator } from './rate.js';

// Copies the newest out.length entries of ring (next write position w, which
// is also the oldest entry) into out, oldest first.
export function drain(ring, w, out) {
  const n = ring.length;
  const m = out.length;
  let r = ((w - m) % n + n) % n;
  for (let i = 0; i < m; i++) {
    out[i] = ring[r];
    if (++r === n) r = 0;
  }
}

// Rings of the native stream: left/right (2048 frames), mid and K-weighted
// mid (8192 frames). All advance one position per frame together.
export class TapRings {
  constructor(lrLen = 2048, midLen = 8192) {
    this.ringL = new Float32Array(lrLen);
    this.ringR = new Float32Array(lrLen);
    this.ringM = new Float32Array(midLen);
    this.ringK = new Float32Array(midLen);
    this.widx = 0;
    this.widxM = 0;
    this.active = false;       // set by the first non-empty block
    this.rate = new RateEstimator();
    this.kw = new KWeighting();
  }

  // One host block: numbers interleaved two per frame, right first, then
  // left; a trailing odd value is dropped and a non-number reads as 0.
  // nowMs: arrival time (ms). Returns the number of frames taken.
  push(payload, nowMs) {
    if (!payload || !payload.length) return 0;
    this.active = true;
    const frames = payload.length >> 1;
    const rate = this.rate.push(frames, nowMs);
    this.kw.design(rate || 48000);
    const { ringL, ringR, ringM, ringK, kw } = this;
    const n = ringL.length, nm = ringM.length;
    let w = this.widx, wm = this.widxM;
    for (let f = 0; f < frames; f++) {
      const right = +payload[2 * f] || 0;
      const left = +payload[2 * f + 1] || 0;
      ringL[w] = left;
      ringR[w] = right;
      if (++w === n) w = 0;
      const mid = (left + right) * 0.5;
      ringM[wm] = mid;
      ringK[wm] = kw.process(mid);
      if (++wm === nm) wm = 0;
    }
    this.widx = w;
    this.widxM = wm;
    return frames;
  }

  left(out) { drain(this.ringL, this.widx, out); }
  right(out) { drain(this.ringR, this.widx, out); }
  kWeighted(out) { drain(this.ringK, this.widxM, out); }
  mid(out) { drain(this.ringM, this.widxM, out); }
}
