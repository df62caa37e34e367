// Drives a MeterBank the way the page does on the native path: stream blocks
// of (left, right) frames go into 2048-frame rings and into the bank, and display frames
// at 60 per second (on the sample clock) read the rings' newest blocks.
import { MeterBank } from '../../page/lib/meterbank.js';

export const RATE = 48000;
export const FPS = 60;
const RING = 2048;
const BLOCK = 1024;   // frames per stream block (one 8192-byte read of the host)

export class MeterRig {
  constructor(rate = RATE) {
    this.rate = rate;
    this.bank = new MeterBank();
    this.bank.setRate(rate);
    this.ringL = new Float32Array(RING);
    this.ringR = new Float32Array(RING);
    this.w = 0;
    this.tL = new Float32Array(RING);
    this.tR = new Float32Array(RING);
    this.M = {};
    this.frames = 0;
    this.samples = 0;
    this.nextFrameAt = rate / FPS;
  }

  // Feeds stream blocks; calls onFrame(M, seconds) after every display frame.
  feed(L, R, onFrame) {
    const n = L.length;
    for (let s = 0; s < n;) {
      const until = Math.min(n, s + BLOCK, s + Math.max(1, Math.ceil(this.nextFrameAt - this.samples)));
      const block = new Float32Array((until - s) * 2);
      for (let i = s, j = 0; i < until; i++, j += 2) {
        block[j] = L[i];
        block[j + 1] = R[i];
        this.ringL[this.w] = L[i];
        this.ringR[this.w] = R[i];
        this.w = (this.w + 1) % RING;
      }
      this.bank.nativeBlock(block, until - s);
      this.samples += until - s;
      s = until;
      if (this.samples >= this.nextFrameAt) {
        this.nextFrameAt += this.rate / FPS;
        this.frame();
        if (onFrame) onFrame(this.M, this.samples / this.rate);
      }
    }
  }

  // Stream blocks without display frames.
  push(L, R = L) {
    const saved = this.nextFrameAt;
    this.nextFrameAt = Infinity;
    this.feed(L, R);
    this.nextFrameAt = saved + L.length;
  }

  frame() {
    for (let i = 0; i < RING; i++) {
      this.tL[i] = this.ringL[(this.w + i) % RING];
      this.tR[i] = this.ringR[(this.w + i) % RING];
    }
    this.frames++;
    return this.bank.frame(this.tL, this.tR, this.M);
  }
}

// Stereo test signal from segments [seconds, dBFS peak per channel (null = silence)]
// of a sine at freq Hz, the same in both channels; phase runs on across segments.
export function toneSegments(segments, freq = 1000, rate = RATE) {
  const n = segments.reduce((a, [sec]) => a + Math.round(sec * rate), 0);
  const x = new Float32Array(n);
  let i = 0;
  for (const [sec, dbfs] of segments) {
    const a = dbfs === null ? 0 : Math.pow(10, dbfs / 20);
    const end = i + Math.round(sec * rate);
    for (; i < end; i++) x[i] = a * Math.sin(2 * Math.PI * freq * i / rate);
  }
  return x;
}
