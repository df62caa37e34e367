// One sweep measurement, from the recording to the curves: the sweep's
// design, the deconvolution of each channel, the curves, and the checks that
// decide whether they are a result.
//
//   const m = new SweepMeasurement({ rate, seconds: 3, level: 0.5, lead });
//   fillSweep(m.design, out, from, count)     the player's samples
//   ... record up to m.frames frames per channel, starting `lead` frames
//   before the sweep's first sample is sent, until m.enough(chans, count)
//   (from m.minFrames on, once the return has ended) ...
//   const r = m.analyze([left, right], recorded, { inputRate });
//   r.ok ? draw(r.curves) : hint(r.problems[0].text)
//
// Everything is allocated in the constructor (which also deconvolves the
// sweep's reference, so it belongs before the sweep plays: 0.3 s of CPU for
// 3 s at 48 kHz, 1.3 s for 10 s at 96 kHz); analyze() allocates only its
// small result. The curves are cleared first, so a channel that returned
// nothing, or a run without a result, holds no old curve.
import { designSweep } from './sweep.js';
import { SweepDeconvolver } from './deconvolve.js';
import { ChannelCurves, logGrid, CURVE_SMOOTHING } from './curves.js';
import {
  returnPeakDb,
  noReturn,
  checkOutput,
  checkClipping,
  estimateRate,
  checkRate,
  checkGaps,
  interrupted,
  soundsPastEnd,
  NO_RETURN_DBFS,
} from './sweepchecks.js';
import { ReturnEnd } from './sweepend.js';

// quiet recorded after a return before the recording ends, beyond the
// noise window: the linear response's own decay
const AFTER_RETURN_SECONDS = 0.5;

function lateReturn(seconds) {
  const s = seconds.toFixed(seconds < 10 && seconds % 1 ? 1 : 0);
  return {
    code: 'late-return',
    text: `No sweep came back within ${s} s: the return came more than ${s} s late, or is not the sweep. No result.`,
  };
}

// A return that is not the sweep through a device that stays the same
// (lib/deconvolve.js glitch()).
function glitched(atHz) {
  return {
    code: 'glitch',
    atHz,
    text: 'The sweep came back with a glitch (a gap or a click in the output or the return): no result. Measure again.',
  };
}

export class SweepMeasurement {
  constructor({ rate, seconds, level, lead = 0, channels = 2, smoothing = CURVE_SMOOTHING, perOctave } = {}) {
    this.design = designSweep({ rate, seconds, level });
    this.lead = lead;
    this.dec = new SweepDeconvolver(this.design, { lead });
    this.frames = this.dec.frames;
    this.minFrames = this.dec.minFrames;
    this.end = new ReturnEnd({
      rate,
      lead,
      sweep: this.design.n,
      min: this.minFrames,
      max: this.frames,
      after: this.dec.Wn + Math.round(AFTER_RETURN_SECONDS * rate),
    });
    this.smoothing = smoothing;
    this.grid = logGrid(this.design.low, this.design.high, perOctave);
    this.curves = [];
    for (let c = 0; c < channels; c++) this.curves.push(new ChannelCurves(this.grid, this.dec.K));
  }

  // While recording: chans, the channels recorded so far, each holding
  // `count` frames; true once the recording holds the whole return (or the
  // most it may). newRecording() before each recording's first call.
  enough(chans, count) {
    return this.end.update(chans, count);
  }
  newRecording() {
    this.end.reset();
  }

  // chans: one array per channel (as many as the constructor's channels),
  // each holding `count` recorded frames (minFrames to frames). complete:
  // false when the sweep was stopped before its end. inputRate: the input's
  // rate (Hz).
  // Returns { ok, problems, channels: [{ present, peakDb, delaySamples,
  // delayMs }], delayMs, rateRatio, ppm, curves }.
  analyze(chans, count, { complete = true, inputRate = this.design.rate } = {}) {
    const d = this.design;
    const problems = [];
    const res = {
      ok: false,
      problems,
      channels: [],
      delayMs: NaN,
      delaySamples: NaN,
      rateRatio: NaN,
      ppm: NaN,
      curves: this.curves,
      rate: d.rate,
      inputRate,
      seconds: d.seconds,
      levelDbfs: 20 * Math.log10(d.level),
    };
    for (const cur of this.curves) cur.clear();
    if (!complete || count < this.minFrames) {
      problems.push(interrupted());
      return res;
    }
    if (inputRate !== d.rate) {
      problems.push({
        code: 'rate-mismatch',
        ratio: inputRate / d.rate,
        text:
          `The input runs at ${inputRate} Hz and the output at ${d.rate} Hz: ` +
          'choose an input and an output on one device, or set both to one rate.',
      });
      return res;
    }
    const out = checkOutput(d);
    if (out) problems.push(out);
    let loudest = -Infinity,
      glitch = null;
    for (let c = 0; c < chans.length && c < this.curves.length; c++) {
      const x = chans[c];
      const peakDb = returnPeakDb(x, count);
      const ch = { present: peakDb >= NO_RETURN_DBFS, peakDb, delaySamples: NaN, delayMs: NaN };
      res.channels.push(ch);
      loudest = Math.max(loudest, peakDb);
      if (!ch.present) continue;
      this.dec.process(x, count);
      // a peak past the span searched, or a return that sounds on after the
      // end the peak puts it at: the return came later than the recording
      // tells, or is not the sweep
      const start = this.lead + this.dec.delaySamples;
      if (this.dec.late || soundsPastEnd(x, count, d, start, this.lead)) {
        if (!problems.some((p) => p.code === 'late-return')) problems.push(lateReturn(this.dec.reach / d.rate));
        continue;
      }
      ch.delaySamples = this.dec.delaySamples;
      ch.delayMs = (this.dec.delay / d.rate) * 1000;
      this.curves[c].fill(this.dec, d.level, this.smoothing);
      const at = this.dec.glitch();
      if (!glitch && Number.isFinite(at)) glitch = glitched(at);
      const clip = checkClipping(x, count, d, start);
      if (clip && !problems.some((p) => p.code === 'return-clips')) problems.push(clip);
      const g = checkGaps(x, count, d, start);
      if (g && !problems.some((p) => p.code === 'dropout')) problems.push(g);
      if (!Number.isFinite(res.rateRatio)) {
        const r = estimateRate(x, count, d, start);
        res.rateRatio = r.ratio;
        res.ppm = r.ppm;
        const rp = checkRate(r);
        if (rp) problems.push(rp);
      }
      if (!Number.isFinite(res.delayMs)) {
        res.delayMs = ch.delayMs;
        res.delaySamples = ch.delaySamples;
      }
    }
    // a return that dropped out has lost time too: its rate reads wrong, and
    // the dropout is the finding to act on
    if (problems.some((p) => p.code === 'dropout')) {
      for (let i = problems.length - 1; i >= 0; i--) {
        if (problems[i].code === 'clock-drift' || (problems[i].code === 'rate-mismatch' && problems[i].measured)) {
          problems.splice(i, 1);
        }
      }
    }
    // what the other findings name is the thing to act on: the glitch that
    // they also make is not said with them
    if (glitch && !problems.length) problems.push(glitch);
    if (!(loudest >= NO_RETURN_DBFS)) problems.unshift(noReturn(loudest));
    res.ok = problems.length === 0;
    return res;
  }
}
