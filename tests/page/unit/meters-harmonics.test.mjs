// Harmonic analysis: f0, harmonics 2-9, THD and THD+N from 8192 mid samples.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { HarmonicAnalyzer, HARM_N, fmtF0 } from '../../../page/lib/harmonics.js';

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
  // Odd harmonics 1/k up to H9: THD = sqrt(1/9 + 1/25 + 1/49 + 1/81) = 42.88 %;
  // THD+N against the total: 39.41 %.
  const square = [1, 3, 5, 7, 9].map((k) => [441 * k, 0.8 / k]);
  h.analyze(tones(square), FS);
  assert.ok(Math.abs(h.thd - 42.88) <= 0.5, `square THD ${h.thd}%`);
  assert.ok(Math.abs(h.thdn - 39.41) <= 0.5, `square THD+N ${h.thdn}%`);
  [3, 5, 7, 9].forEach((k) => assert.ok(Math.abs(h.harm[k - 2] + 20 * Math.log10(k)) < 0.05, `H${k}`));
});

test('f0 display, noise, harmonics past Nyquist and no signal', () => {
  h.analyze(tones([[1000, 0.5]]), FS);
  assert.equal(h.fBin, 171);
  assert.equal(fmtF0(h.f0), '1.00k');
  h.analyze(tones([[100, 0.5]]), FS);
  assert.equal(h.fBin, 17);
  assert.equal(fmtF0(h.f0), '100');
  assert.deepEqual([999.4, 999.6, 1234.5, 19.95].map(fmtF0), ['999', '1.00k', '1.23k', '20']);
  // 5 kHz: harmonics 5 and up lie above 24 kHz and have no value.
  h.analyze(tones([[5000, 0.5]]), FS);
  assert.deepEqual(Array.from(h.harm, (v) => Number.isNaN(v)), [false, false, false, true, true, true, true, true]);
  // White noise at 1 % of the sine's power shows as THD+N of about 10 %, not as THD.
  let seed = 1;
  const rnd = () => ((seed = (seed * 1103515245 + 12345) >>> 0) / 2 ** 32) - 0.5;
  const x = tones([[1000, 0.5]]);
  const sigma = Math.sqrt(0.125 * 0.01);   // noise power 1 % of 0.5^2/2
  for (let i = 0; i < x.length; i++) x[i] += rnd() * sigma * Math.sqrt(12);
  h.analyze(x, FS);
  assert.ok(Math.abs(h.thdn - 9.95) < 0.6, `THD+N with noise ${h.thdn}%`);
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
