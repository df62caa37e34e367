// True peak: 4x interpolation with the BS.1770-4 Annex 2 filter, both channels.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { TruePeakMeter, truePeakFactor } from '../../../page/lib/truepeak.js';
import { MeterRig } from '../../support/meter_rig.mjs';
import { readWav } from '../../support/wav.mjs';

const EBU_DIR = fileURLToPath(new URL('../../../../shared/testdata/ebu-3341/', import.meta.url));
const noEbu = existsSync(EBU_DIR) ? false : 'EBU Tech 3341 signals not found at ../shared/testdata/ebu-3341';
const dB = (x) => 20 * Math.log10(x);

function sine(n, freq, fs, amp, phaseDeg) {
  const x = new Float32Array(n);
  for (let i = 0; i < n; i++) x[i] = amp * Math.sin(2 * Math.PI * freq * i / fs + phaseDeg * Math.PI / 180);
  return x;
}

test('EBU Tech 3341 cases 15-23: maximum true peak through the meters', { skip: noEbu }, () => {
  const want = { 15: -6, 16: -6, 17: -6, 18: -6, 19: 3, 20: 0, 21: 0, 22: 0, 23: 0 };
  for (const [n, dbtp] of Object.entries(want)) {
    const w = readWav(`${EBU_DIR}seq-3341-${n}.wav`);
    const rig = new MeterRig(w.rate);
    let max = -Infinity, holdMax = -Infinity, spMax = -Infinity;
    rig.feed(w.channels[0], w.channels[1], (M) => {
      max = Math.max(max, M.truePeakDb);
      holdMax = Math.max(holdMax, M.truePeakHold);
      spMax = Math.max(spMax, M.peakDb);
    });
    assert.ok(max <= dbtp + 0.2 && max >= dbtp - 0.4, `case ${n}: ${max.toFixed(3)} dBTP, want ${dbtp} +0.2/-0.4`);
    assert.equal(holdMax, max, `case ${n}: hold follows the true peak`);
    assert.ok(spMax <= max);
  }
});

test('rates: 4x below 96 kHz, 2x to 192 kHz, samples from there on', () => {
  assert.deepEqual([44100, 48000, 88200, 96000, 176400, 192000].map(truePeakFactor), [4, 4, 4, 2, 2, 1]);
  // A quarter-rate sine at 45°: its samples sit 3 dB below its crest.
  const cases = [
    { fs: 48000, freq: 12000, lo: -6.4, hi: -5.8 },
    { fs: 96000, freq: 24000, lo: -6.4, hi: -5.8 },   // 2x lands on the crests of fs/4 too
    { fs: 96000, freq: 16000, lo: -6.4, hi: -5.8 },
    { fs: 192000, freq: 48000, lo: -9.04, hi: -9.0 },  // taken as it is
  ];
  for (const c of cases) {
    const m = new TruePeakMeter();
    m.setRate(c.fs);
    // Fade in over 1000 samples so the start is not a step.
    const x = sine(8000, c.freq, c.fs, 0.5, 45);
    for (let i = 0; i < 1000; i++) x[i] *= i / 1000;
    const got = dB(m.process(x, 0, x.length));
    assert.ok(got >= c.lo && got <= c.hi, `${c.freq} Hz at ${c.fs}: ${got.toFixed(3)} dBTP`);
  }
});

test('a stream measured block by block equals it measured whole; never below the sample peak', () => {
  const x = sine(5000, 11000, 48000, 0.9, 10);
  for (let i = 0; i < 500; i++) x[i] *= i / 500;
  // and noise with a loud stretch, whose true peaks lie between samples
  let seed = 7;
  const noise = new Float32Array(6000);
  for (let i = 0; i < noise.length; i++) {
    seed = (seed * 1103515245 + 12345) >>> 0;
    noise[i] = (seed / 2 ** 32 * 2 - 1) * (i >= 2000 && i < 2100 ? 1 : 0.05);
  }
  for (const [name, sig] of [['sine', x], ['noise', noise]]) {
    for (const fs of [48000, 96000, 192000]) {
      const whole = new TruePeakMeter();
      whole.setRate(fs);
      const want = whole.process(sig, 0, sig.length);
      for (const block of [1, 7, 333, 4096]) {
        const m = new TruePeakMeter();
        m.setRate(fs);
        let parts = 0;
        for (let s = 0; s < sig.length; s += block) parts = Math.max(parts, m.process(sig, s, Math.min(sig.length, s + block)));
        assert.equal(parts, want, `${name} at ${fs} in blocks of ${block}`);
      }
    }
  }
  // A lone full-scale sample: the interpolator reads its crest exactly.
  const click = new Float32Array(64);
  click[30] = -1;
  assert.ok(new TruePeakMeter().process(click, 0, 64) >= 1);
});

test('bad samples count as silence and do not stick', () => {
  const m = new TruePeakMeter();
  const x = [NaN, null, Infinity, -Infinity, 0.25, undefined, 1e300];
  assert.equal(m.process(x, 0, x.length) > 0.2, true);
  const y = new Float32Array(64).fill(0.1);
  const got = m.process(y, 0, y.length);
  assert.ok(Number.isFinite(got) && got < 0.3, `after bad input: ${got}`);
});

test('the meters read the true peak of either channel', () => {
  const x = sine(48000, 12000, 48000, 0.5, 45);
  for (let i = 0; i < 1000; i++) x[i] *= i / 1000;
  const silent = new Float32Array(x.length);
  for (const [L, R] of [[x, silent], [silent, x]]) {
    const rig = new MeterRig();
    rig.feed(L, R);
    assert.ok(Math.abs(rig.M.truePeakDb + 6) < 0.2, `truePeakDb ${rig.M.truePeakDb}`);
    assert.ok(Math.abs(rig.M.peakDb + 9.03) < 0.05, `peakDb ${rig.M.peakDb}`);
  }
});

// A stream taken up in the middle of a steady -20 dBFS tone (a choice of
// source while it plays) reads the tone's true peak at any phase of its first
// sample; the same tone truly starting out of silence keeps the overshoot of
// its onset.
test('true peak of a stream taken up mid-tone: no overshoot from the cut', () => {
  const worst = {};
  for (const fs of [48000, 96000]) {
    for (const phase of [0, 30, 60, 90]) {
      // The first sample is `phase` degrees past the crest.
      const x = sine(fs / 10, 1000, fs, 0.1, 90 + phase);
      for (const block of [x.length, 480, 7]) {
        const tp = new TruePeakMeter();
        tp.setRate(fs);
        tp.restart();
        let peak = 0;
        for (let i = 0; i < x.length; i += block) peak = Math.max(peak, tp.process(x, i, Math.min(x.length, i + block)));
        const err = dB(peak) + 20;
        assert.ok(Math.abs(err) <= 0.05, `${fs} Hz, ${phase}°, blocks of ${block}: ${dB(peak).toFixed(3)} dBTP`);
        worst[`${fs}/${phase}`] = err;
      }
    }
  }
  // Out of silence: the step at the crest overshoots, as it really does.
  const tp = new TruePeakMeter();
  tp.setRate(48000);
  const x = sine(4800, 1000, 48000, 0.1, 90);
  assert.ok(dB(tp.process(x, 0, x.length)) > -19.5, 'a tone starting at its crest out of silence overshoots');
  // The meters take up a stream mid-signal the same way.
  const rig = new MeterRig(48000);
  rig.bank.resetStream();
  let max = -Infinity;
  rig.feed(x, x, (M) => { max = Math.max(max, M.truePeakMax); });
  assert.ok(Math.abs(max + 20) <= 0.05, `meters after a cut: max TP ${max.toFixed(3)}`);
});
