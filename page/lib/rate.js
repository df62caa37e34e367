// Sample-rate estimate of a block stream, snapped to a standard rate.

export const STD_RATES = [44100, 48000, 88200, 96000, 176400, 192000];

// The standard rate nearest to r (Hz); on a tie the lower one.
export function snapRate(r) {
  let best = STD_RATES[0];
  for (let i = 1; i < STD_RATES.length; i++) {
    if (Math.abs(STD_RATES[i] - r) < Math.abs(best - r)) best = STD_RATES[i];
  }
  return best;
}

// Counts frames over a running window. The first estimate comes once the
// window spans at least 1 s and holds more than 20000 frames; the window
// restarts after 3 s so that a pause is forgotten one window later.
export class RateEstimator {
  constructor() {
    this.reset();
  }

  reset() {
    this.count = 0;
    this.start = 0;
    this.started = false;
    this.rate = 0;
  }

  // frames arrived at time nowMs (ms); returns the current estimate (Hz, 0 = none yet)
  push(frames, nowMs) {
    if (!this.started) {
      this.started = true;
      this.start = nowMs;
    }
    this.count += frames;
    const dt = (nowMs - this.start) / 1000;
    if (dt >= 1.0 && this.count > 20000) {
      this.rate = snapRate(this.count / dt);
      if (dt >= 3.0) {
        this.start = nowMs;
        this.count = 0;
      }
    }
    return this.rate;
  }
}
