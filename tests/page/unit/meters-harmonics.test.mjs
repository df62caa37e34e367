// Harmonic analysis: f0, harmonics 2-9, THD and THD+N from 8192 mid samples
// (longer blocks for low fundamentals).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { HarmonicAnalyzer, HARM_N, fmtF0, harmLength } from '../../../page/lib/harmonics.js';

const FS = 48000;
// Sum of sines [Hz, amplitude, phase], N samples at rate fs.
function tones(parts, fs = FS, n = HARM_N) {
  const x = new Float32Array(n);
  for (let i = 0; i < n; i++) {
    let v = 0;
    for (const [f, a, p = 0] of parts) v += a * Math.sin(2 * Math.PI * f * i / fs + p);
    x[i] = v;
  }
  return x;
}
const h = new HarmonicAnalyzer();

test('pure sines read THD+N at most 0.01 % and their exact frequency', () => {
  for (const [f, fs] of [[100, FS], [997, FS], [1000, FS], [5000, FS], [997, 44100], [1000, 96000]]) {
    h.analyze(tones([[f, 0.7, 0.4]], fs), fs);
    assert.ok(h.thdn <= 0.01, `${f} Hz at ${fs}: THD+N ${h.thdn}%`);
    assert.ok(h.thd <= 0.01, `${f} Hz at ${fs}: THD ${h.thd}%`);
    assert.ok(Math.abs(h.f0 - f) < 0.01, `${f} Hz at ${fs}: f0 ${h.f0}`);
    assert.ok(Math.abs(h.fundDb - 20 * Math.log10(0.7)) < 0.01, `fundamental ${h.fundDb} dBFS`);
    assert.equal(h.noSig, false);
  }
});

test('known distortion: 1 % third harmonic, a band-limited square', () => {
  for (const f of [1000, 997, 440]) {
    h.analyze(tones([[f, 0.5], [3 * f, 0.005, 1.1]]), FS);
    assert.ok(Math.abs(h.thd - 1) <= 0.02, `${f} Hz + 1% H3: THD ${h.thd}%`);
    assert.ok(Math.abs(h.thdn - 1) <= 0.02, `${f} Hz + 1% H3: THD+N ${h.thdn}%`);
    assert.ok(Math.abs(h.harm[1] + 40) < 0.05, `H3 ${h.harm[1]} dB`);
    assert.ok(h.harm[0] < -120, `H2 ${h.harm[0]} dB`);
  }
  // Odd harmonics 1/k up to H9: THD = sqrt(1/9 + 1/25 + 1/49 + 1/81) = 42.88 %,
  // and THD+N the same (both relative to the fundamental).
  const square = [1, 3, 5, 7, 9].map((k) => [441 * k, 0.8 / k]);
  h.analyze(tones(square), FS);
  assert.ok(Math.abs(h.thd - 42.88) <= 0.5, `square THD ${h.thd}%`);
  assert.ok(Math.abs(h.thdn - 42.88) <= 0.5, `square THD+N ${h.thdn}%`);
  [3, 5, 7, 9].forEach((k) => assert.ok(Math.abs(h.harm[k - 2] + 20 * Math.log10(k)) < 0.05, `H${k}`));
});

test('f0 display, noise, harmonics past Nyquist and no signal', () => {
  h.analyze(tones([[1000, 0.5]]), FS);
  assert.equal(h.fBin, 171);
  assert.equal(fmtF0(h.f0), '1.00k');
  h.analyze(tones([[100, 0.5]]), FS);
  assert.equal(h.fBin, 17);
  assert.equal(fmtF0(h.f0), '100');
  assert.deepEqual([999.4, 999.6, 1234.5, 99.94, 99.96, 20.04, 55.55].map(fmtF0),
    ['999', '1.00k', '1.23k', '99.9', '100', '20.0', '55.5']);
  // 5 kHz: harmonics 5 and up lie above 24 kHz and have no value.
  h.analyze(tones([[5000, 0.5]]), FS);
  assert.deepEqual(Array.from(h.harm, (v) => Number.isNaN(v)), [false, false, false, true, true, true, true, true]);
  // White noise at 1 % of the sine's power shows as THD+N of 10 %, not as THD.
  let seed = 1;
  const rnd = () => ((seed = (seed * 1103515245 + 12345) >>> 0) / 2 ** 32) - 0.5;
  const x = tones([[1000, 0.5]]);
  const sigma = Math.sqrt(0.125 * 0.01);   // noise power 1 % of 0.5^2/2
  for (let i = 0; i < x.length; i++) x[i] += rnd() * sigma * Math.sqrt(12);
  h.analyze(x, FS);
  assert.ok(Math.abs(h.thdn - 10) < 0.6, `THD+N with noise ${h.thdn}%`);
  assert.ok(h.thd < 2, `THD with noise ${h.thd}%`);
  // Below -80 dBFS: no signal, THD and THD+N 0, f0 still found.
  h.analyze(tones([[1000, 5e-5]]), FS);
  assert.equal(h.noSig, true);
  assert.equal(h.thd, 0);
  assert.equal(h.thdn, 0);
  assert.equal(fmtF0(h.f0), '1.00k');
});

test('DC and bad samples neither become the fundamental nor noise', () => {
  const x = tones([[1000, 0.5]]);
  for (let i = 0; i < x.length; i++) x[i] += 0.2;
  h.analyze(x, FS);
  assert.ok(Math.abs(h.f0 - 1000) < 0.01, `f0 ${h.f0}`);
  assert.ok(h.thdn < 0.01, `THD+N ${h.thdn}%`);
  const y = tones([[1000, 0.5]]);
  const bad = Array.from(y);
  bad[100] = NaN; bad[200] = null; bad[300] = Infinity;
  h.analyze(bad, FS);
  assert.ok(Number.isFinite(h.thdn) && Number.isFinite(h.f0));
  h.analyze(y, FS);
  assert.ok(h.thdn < 0.01, 'clean again on the next block');
});

// Analysers by length, as the harmonics view keeps them.
const byLen = new Map();
function analyse(x, fs) {
  if (!byLen.has(x.length)) byLen.set(x.length, new HarmonicAnalyzer(x.length));
  return byLen.get(x.length).analyze(x, fs);
}

test('20 Hz to 10 kHz with 1 % H2 and 1 % H3, and pure sines, at 44.1, 48 and 96 kHz', () => {
  for (const fs of [44100, 48000, 96000]) {
    for (const f of [20, 30, 50, 100, 1000, 10000]) {
      const n = harmLength(f, fs);
      if (f < 100) assert.ok(n >= 32768 || fs / n * 18 <= f, `${f} Hz at ${fs}: ${n} samples`);
      // Harmonics above Nyquist cannot be in the signal.
      const parts = [[f, 0.5, 0.3], [2 * f, 0.005, 1.0], [3 * f, 0.005, 2.0]].filter(([hz]) => hz < fs / 2);
      const want = Math.sqrt(parts.length - 1);
      const d = analyse(tones(parts, fs, n), fs);
      assert.ok(Math.abs(d.thd - want) <= want * 0.02, `${f} Hz at ${fs}: THD ${d.thd}%, want ${want}`);
      assert.ok(d.thdn >= d.thd, `${f} Hz at ${fs}: THD+N ${d.thdn}% below THD ${d.thd}%`);
      assert.ok(Math.abs(d.f0 - f) < 0.05, `${f} Hz at ${fs}: f0 ${d.f0}`);
      const p = analyse(tones([[f, 0.5, 0.3]], fs, n), fs);
      assert.ok(p.thd <= 0.001, `pure ${f} Hz at ${fs}: THD ${p.thd}%`);
    }
  }
  // Up to 20 kHz: a pure sine reads no distortion at all.
  for (const f of [15000, 20000]) assert.ok(analyse(tones([[f, 0.5]], 48000, HARM_N), 48000).thd <= 0.001, `${f} Hz`);
});

test('a low fundamental with H2 only: THD+N is never below THD', () => {
  for (const f of [20, 40, 50, 60]) {
    const n = harmLength(f, FS);
    const d = analyse(tones([[f, 0.5], [2 * f, 0.005]], FS, n), FS);
    assert.ok(Math.abs(d.thd - 1) <= 0.02, `${f} Hz: THD ${d.thd}%`);
    assert.ok(d.thdn >= d.thd && d.thdn < 1.02, `${f} Hz: THD+N ${d.thdn}%`);
    assert.ok(Math.abs(d.harm[0] + 40) < 0.1, `${f} Hz: H2 ${d.harm[0]} dB`);
  }
  // The default length keeps a whole number of bins per fundamental from about 100 Hz up.
  assert.equal(harmLength(1000, FS), HARM_N);
  assert.equal(harmLength(0, FS), HARM_N);
  assert.equal(harmLength(20, 192000), 131072);
  assert.equal(harmLength(20, 48000, 32768), 32768);
});

test('1 kHz with white noise 60 dB down reads THD+N 0.100 %', () => {
  let seed = 7;
  const rnd = () => ((seed = (seed * 1103515245 + 12345) >>> 0) / 2 ** 32) - 0.5;
  for (const fs of [44100, 48000, 96000]) {
    const x = tones([[1000, 0.5]], fs, HARM_N);
    const sigma = 0.5 / Math.SQRT2 * 1e-3;        // noise RMS 60 dB below the sine's
    for (let i = 0; i < x.length; i++) x[i] += rnd() * sigma * Math.sqrt(12);
    const d = analyse(x, fs);
    assert.ok(Math.abs(d.thdn - 0.1) <= 0.003, `${fs}: THD+N ${d.thdn}%`);
  }
});
