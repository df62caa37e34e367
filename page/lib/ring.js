// Sample rings, and the stereo rings the helper's stream fills from host blocks.
import { RateEstimator } from './rate.js';
import { cleanSample } from './level.js';

// Copies the newest out.length entries of ring (next write position w, which
// is also the oldest entry) into out, oldest first.
export function drain(ring, w, out) {
  const n = ring.length;
  const m = out.length;
  let r = (((w - m) % n) + n) % n;
  for (let i = 0; i < m; i++) {
    out[i] = ring[r];
    if (++r === n) r = 0;
  }
}

// Rings of the native stream: left/right (lrLen frames) and mid (midLen
// frames). All advance one position per frame together. The rate
// is the one the stream announced; only a stream that never announces one is
// measured.
export class HelperRings {
  constructor(lrLen = 2048, midLen = 8192) {
    this.ringL = new Float32Array(lrLen);
    this.ringR = new Float32Array(lrLen);
    this.ringM = new Float32Array(midLen);
    this.widx = 0;
    this.widxM = 0;
    this.active = false; // set by the first non-empty block
    this.estimate = new RateEstimator();
    this.announced = 0; // Hz, 0 = the stream has announced no rate
  }

  // The stream's announced rate (Hz): taken at once, and the estimate is no
  // longer used.
  announce(rate) {
    if (!(rate > 0)) return;
    this.announced = rate;
  }

  // Sample rate of the stream (Hz): announced, else estimated; 0 = none yet.
  rate() {
    return this.announced || this.estimate.rate;
  }

  // `frames` whole frames of the stream from lr: (left, right) pairs; a value
  // that is not a finite number reads as 0. nowMs: arrival time (ms).
  // Returns the number of frames taken.
  push(lr, frames, nowMs) {
    if (!lr || !(frames > 0)) return 0;
    frames = Math.min(frames, lr.length >> 1);
    this.active = true;
    this.estimate.push(frames, nowMs);
    const { ringL, ringR, ringM } = this;
    const n = ringL.length,
      nm = ringM.length;
    let w = this.widx,
      wm = this.widxM;
    for (let f = 0; f < frames; f++) {
      const left = cleanSample(lr[2 * f]),
        right = cleanSample(lr[2 * f + 1]);
      ringL[w] = left;
      ringR[w] = right;
      if (++w === n) w = 0;
      const mid = (left + right) * 0.5;
      ringM[wm] = mid;
      if (++wm === nm) wm = 0;
    }
    this.widx = w;
    this.widxM = wm;
    return frames;
  }

  left(out) {
    drain(this.ringL, this.widx, out);
  }
  right(out) {
    drain(this.ringR, this.widx, out);
  }
  mid(out) {
    drain(this.ringM, this.widxM, out);
  }
}
