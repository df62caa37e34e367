// "Copy readings": the plain-text summary of the meters and the harmonics.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readingsText, fmtPercent } from '../../../page/lib/readings.js';

test('summary of meters and harmonics, "—" where there is no value', () => {
  const M = {
    peakDb: -6.02, peakDbL: -6.02, peakDbR: -12.5, truePeakDb: -5.9, truePeakDbL: -5.9, truePeakDbR: -12.4, rmsDb: -140, rmsDbL: -140, rmsDbR: -140,
    momentary: -20.04, shortTerm: -20.1, integrated: -99, loudnessRange: -99, momentaryMax: -18.26, shortTermMax: -99, truePeakMax: -1.04,
  };
  const h = { noSig: false, f0: 49.96, thd: 1.4142, thdn: 1.5, harm: [-40, -40.01, NaN, -120, -120, -120, -120, -120] };
  const text = readingsText(M, h, { source: 'Live Input (Bench mic)', rate: 48000, time: '2026-01-02 03:04:05 UTC', held: true });
  assert.equal(text, [
    'TRACELUX readings · 2026-01-02 03:04:05 UTC',
    'Source: Live Input (Bench mic) · 48000 Hz · HOLD',
    '',
    'Peak: -6.0 dBFS (L -6.0 dBFS, R -12.5 dBFS)',
    'True peak: -5.9 dBTP (L -5.9 dBTP, R -12.4 dBTP)',
    'RMS: -∞ dBFS (L -∞ dBFS, R -∞ dBFS)',
    'Momentary: -20.0 LUFS (max -18.3 LUFS)',
    'Short-term: -20.1 LUFS (max —)',
    'Integrated: —',
    'Loudness range: —',
    'True peak max: -1.0 dBTP',
    '',
    'f0: 50.0 Hz',
    'THD (H2–H9): 1.41 % · THD+N: 1.50 %',
    'Harmonics (re f0): H2 -40 dB, H3 -40 dB, H4 —, H5 <-80 dB, H6 <-80 dB, H7 <-80 dB, H8 <-80 dB, H9 <-80 dB' +
      ' (— above half the sample rate)',
    '',
  ].join('\n'));
  const quiet = readingsText({}, { noSig: true }, { source: 'System', rate: 0, time: '' });
  assert.match(quiet, /^TRACELUX readings\nSource: System · rate unknown\n/);
  assert.match(quiet, /^Peak: — \(L —, R —\)$/m);
  assert.match(quiet, /\nHarmonics: no signal\n$/);
  // a fundamental whose harmonics all lie above half the sample rate
  const high = readingsText({ peakDb: -0.04 }, { noSig: false, f0: 15000, thd: 0, thdn: 0.01, harm: new Array(8).fill(NaN) },
    { source: 'Generator', rate: 48000, time: '' });
  assert.match(high, /^Peak: 0\.0 dBFS/m);
  assert.match(high, /^THD: no harmonics in band \(all above 24\.00k Hz\) · THD\+N: 0\.010 %$/m);
  assert.match(high, /^Harmonics \(re f0\): H2 —, .*H9 — \(— above half the sample rate\)$/m);
  assert.deepEqual([12.345, 0.5, 0.01234, 0.000567, NaN].map(fmtPercent), ['12.35 %', '0.500 %', '0.012 %', '0.0006 %', '—']);
});
