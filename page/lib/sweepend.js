// When a sweep's recording may end: once it holds the least the analysis
// needs and the return has ended since, or once it holds the most. A slow
// loop (a busy sound server, a wireless link, a chain of converters) returns
// the sweep later than the least tail recorded allows for; the recording
// then goes on until the return has stayed quiet for `after` frames, so
// that its delay is still read, not cut off. Its end is where it last
// sounded, or the sweep's length after it first did, whichever is later: a
// device that passes no high frequencies falls quiet before the sweep ends.
//
// In 10 ms blocks, the louder channel's mean square: a block is the return
// where it lies within QUIET_DB of the loudest so far, OVER_LEAD_DB over the
// loudest block of the lead (recorded before the sweep was sent: the
// input's own noise) and over -80 dBFS. A return that never sounds, or
// never falls quiet (noise or hum as loud as it), is recorded to the most.
import { NO_RETURN_DBFS } from './sweepchecks.js';

export const QUIET_DB = 40;
export const OVER_LEAD_DB = 20;
const BLOCK_SECONDS = 0.01;

export class ReturnEnd {
  // rate: Hz; lead: frames recorded before the sweep was sent; sweep: its
  // frames; min, max: the frames recorded at the least and the most; after:
  // quiet frames after the return's end before the recording may end.
  constructor({ rate, lead, sweep, min, max, after }) {
    this.B = Math.max(1, Math.round(BLOCK_SECONDS * rate));
    Object.assign(this, { lead, sweep, min, max, after });
    this.quiet = Math.pow(10, -QUIET_DB / 10);
    this.overLead = Math.pow(10, OVER_LEAD_DB / 10);
    this.gate = Math.pow(10, NO_RETURN_DBFS / 10);
    this.reset();
  }

  reset() {
    this.at = 0; // frames looked at, in whole blocks
    this.leadTop = 0; // loudest mean square in the lead
    this.top = 0; // loudest since
    this.firstLoud = -1; // the return's first frame (-1: none yet)
    this.lastLoud = -1; // the frame after its last block
  }

  // chans: the recording's channels, each holding `count` frames so far.
  // True once the recording may end.
  update(chans, count) {
    const B = this.B;
    while (this.at + B <= count) {
      let ms = 0;
      for (const x of chans) {
        let s = 0;
        for (let i = this.at; i < this.at + B; i++) s += x[i] * x[i];
        if (s / B > ms) ms = s / B;
      }
      this.at += B;
      if (this.at <= this.lead) {
        if (ms > this.leadTop) this.leadTop = ms;
        continue;
      }
      if (ms > this.top) this.top = ms;
      if (ms >= this.top * this.quiet && ms >= this.leadTop * this.overLead && ms >= this.gate) {
        if (this.firstLoud < 0) this.firstLoud = this.at - B;
        this.lastLoud = this.at;
      }
    }
    if (count >= this.max) return true;
    if (count < this.min || this.firstLoud < 0) return false;
    return count - Math.max(this.lastLoud, this.firstLoud + this.sweep) >= this.after;
  }
}
