// Calibrated units: digital levels read as dBu, dBV and volts through a
// calibration ratio (V RMS per full-scale RMS), their readout texts, and the
// generator's LEVEL set in those units.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  convertDbfs, convertLinear, unitOffsetDb, fmtUnit, fmtVolts, fmtReadingIn, genLevelFrom, genLevelIn,
  unitsOffered, sampleVolts, levelFormat, DBU_REF_VRMS, UNITS,
} from '../../../page/lib/units.js';

const near = (got, want, tol, what) => assert.ok(Math.abs(got - want) <= tol, `${what}: ${got}, want ${want}`);
const PLUS4 = DBU_REF_VRMS * Math.pow(10, 4 / 20);   // a ratio putting 0 dBFS RMS at +4 dBu (1.228 V)

test('a reading of each kind in each unit', () => {
  const cases = [
    // dBFS, kind, ratio (V/FS), unit, expected
    [-20, 'rms', 1, 'dBFS', -20],
    [-20, 'rms', 1, 'V', 0.1],
    [-20, 'rms', 1, 'dBV', -20],
    [-20, 'rms', 1, 'dBu', -17.782],
    [-20, 'peak', 1, 'V', 0.1],          // Vpk: the peak voltage itself
    [-20, 'peak', 1, 'dBV', -23.010],    // a sine with a 0.1 V peak: 70.7 mV RMS
    [-20, 'peak', 1, 'dBu', -20.792],
    [-20, 'sine', 1, 'V', 0.070711],     // a spectrum line of amplitude 0.1 FS: its RMS
    [-20, 'sine', 1, 'dBu', -20.792],
    [0, 'rms', PLUS4, 'dBu', 4],
    [0, 'rms', PLUS4, 'V', 1.2277],
    [-24, 'rms', PLUS4, 'dBu', -20],
    [-10, 'rms', PLUS4, 'dBV', -8.219],
    [0, 'sine', PLUS4, 'dBu', 0.990],    // a full-scale sine: RMS -3.01 dBFS
    [-3, 'rms', 0.01, 'V', 0.0070795],   // a mic preamp's small ratio
    [-99, 'rms', 1, 'dBu', -Infinity],   // the meters' silence
    [-140, 'peak', 1, 'V', 0],
    [-Infinity, 'rms', 1, 'dBV', -Infinity],
  ];
  for (const [dbfs, kind, ratio, unit, want] of cases) {
    const got = convertDbfs(dbfs, kind, unit, ratio);
    if (!Number.isFinite(want)) assert.equal(got, want, `${dbfs} ${kind} ${unit}`);
    else near(got, want, Math.abs(want) * 1e-4 + 1e-3 * (unit === 'V' ? 1e-3 : 1), `${dbfs} dBFS ${kind} in ${unit}`);
  }
});

// One sine read three ways (RMS meter, peak meter, spectrum line) is one
// level in every dB unit: the calibration is taken from a sine's RMS and a
// peak is read as the sine with that peak.
test('a sine reads the same dBu and dBV as RMS, as peak and as a spectrum line', () => {
  for (const amp of [1, 0.5, 0.01]) {
    for (const ratio of [1, PLUS4, 0.03]) {
      for (const unit of ['dBu', 'dBV']) {
        const rms = convertLinear(amp / Math.SQRT2, 'rms', unit, ratio);
        near(convertLinear(amp, 'peak', unit, ratio), rms, 1e-9, `peak ${amp} ${unit}`);
        near(convertLinear(amp, 'sine', unit, ratio), rms, 1e-9, `sine ${amp} ${unit}`);
        near(convertDbfs(20 * Math.log10(amp), 'sine', unit, ratio), rms, 1e-9, `dBFS sine ${amp} ${unit}`);
      }
      near(convertLinear(amp, 'sine', 'V', ratio), convertLinear(amp / Math.SQRT2, 'rms', 'V', ratio), 1e-12, 'V RMS');
      near(convertLinear(amp, 'peak', 'V', ratio), sampleVolts(amp, ratio), 1e-12, 'Vpk is the sample in volts');
    }
  }
  // The axis offset is what the readouts add.
  near(-30 + unitOffsetDb('rms', 'dBu', PLUS4), convertDbfs(-30, 'rms', 'dBu', PLUS4), 1e-12, 'offset');
});

test('without a usable calibration a calibrated unit gives no number, and only dBFS is offered', () => {
  for (const ratio of [null, undefined, 0, -1, NaN, Infinity, '1']) {
    assert.deepEqual(unitsOffered(ratio), ['dBFS']);
    for (const unit of ['dBu', 'dBV', 'V']) {
      assert.ok(Number.isNaN(convertDbfs(-20, 'rms', unit, ratio)), `${unit} with ${ratio}`);
      assert.equal(fmtReadingIn(-20, 'rms', unit, ratio).startsWith('—'), true);
    }
    assert.equal(convertDbfs(-20, 'rms', 'dBFS', ratio), -20, 'dBFS needs no calibration');
  }
  assert.deepEqual(unitsOffered(2), UNITS);
  for (const bad of [NaN, '−20', null, undefined]) assert.ok(Number.isNaN(convertDbfs(bad, 'rms', 'dBu', 1)));
  assert.ok(Number.isNaN(convertDbfs(-20, 'lufs', 'dBu', 1)), 'loudness has no kind: never converted');
  assert.ok(Number.isNaN(convertDbfs(-20, 'rms', 'dBW', 1)));
  assert.ok(Number.isNaN(convertLinear(-0.1, 'rms', 'V', 1)));
  assert.equal(convertLinear(1e-6, 'rms', 'V', 1), 0, 'below the meters\' floor: silence in volts as in dB');
  assert.equal(convertLinear(1e-6, 'sine', 'V', 1, -Infinity), 1e-6 / Math.SQRT2, 'the spectrum has no such floor');
});

test('readout texts: dB to 0.1 dB with a sign above 0, volts with an SI prefix, -∞ for silence', () => {
  const cases = [
    [-17.782, 'dBu', 'rms', '-17.8 dBu'],
    [4, 'dBu', 'rms', '+4.0 dBu'],
    [0.04, 'dBV', 'rms', '0.0 dBV'],
    [-0.04, 'dBV', 'rms', '0.0 dBV'],
    [-Infinity, 'dBu', 'rms', '-∞ dBu'],
    [-120, 'dBFS', 'rms', '-∞ dBFS'],
    [-6, 'dBFS', 'peak', '-6.0 dBFS'],
    [NaN, 'dBu', 'rms', '— dBu'],
    [1.2277, 'V', 'rms', '1.228 V'],
    [12.5, 'V', 'rms', '12.50 V'],
    [0.1, 'V', 'rms', '100.0 mV'],
    [0.0070796, 'V', 'rms', '7.080 mV'],
    [0.99996, 'V', 'rms', '1.000 V'],       // rounds up into the next prefix, not "1000 mV"
    [0.00099996, 'V', 'rms', '1.000 mV'],
    [2.5e-5, 'V', 'rms', '25.00 µV'],
    [3e-8, 'V', 'rms', '30.00 nV'],
    [0, 'V', 'rms', '0 V'],
    [0.1, 'V', 'peak', '100.0 mVpk'],
    [NaN, 'V', 'rms', '— V'],
    [-1, 'V', 'rms', '— V'],
  ];
  for (const [v, unit, kind, want] of cases) assert.equal(fmtUnit(v, unit, kind), want, `${v} ${unit} ${kind}`);
  assert.deepEqual(fmtVolts(0.7746), { num: '774.6', unit: 'mV' });
  assert.equal(fmtReadingIn(-20, 'rms', 'dBu', 1), '-17.8 dBu');
  assert.equal(fmtReadingIn(-20, 'peak', 'V', 1), '100.0 mVpk');
});

test('the generator LEVEL set in dBu, dBV or V comes back as set, and above full scale is refused', () => {
  const ratio = 2;   // 0 dBFS RMS at the output = 2 V RMS; a full-scale sine gives 1.414 V RMS
  for (const unit of UNITS) {
    for (const dbfs of [-60, -37.3, -20, -0.5, 0]) {
      const v = genLevelIn(dbfs, unit, ratio);
      const back = genLevelFrom(v, unit, ratio);
      assert.equal(back.ok, true, `${dbfs} via ${unit}: ${back.reason}`);
      near(back.dbfs, dbfs, 1e-9, `${dbfs} via ${unit}`);
    }
  }
  near(genLevelFrom(1, 'V', ratio).dbfs, -3.0103, 1e-4, '1 V RMS from a 2 V/FS output');
  near(genLevelFrom(0, 'dBV', ratio).dbfs, -3.0103, 1e-4, '0 dBV');
  near(genLevelFrom(-10, 'dBu', ratio).dbfs, -10 + 20 * Math.log10(DBU_REF_VRMS * Math.SQRT2 / ratio), 1e-9, '-10 dBu');

  const over = genLevelFrom(4, 'dBu', 1);    // the output's full scale is -0.8 dBu
  assert.equal(over.ok, false);
  assert.equal(over.dbfs, 0, 'clamped to full scale');
  assert.match(over.reason, /\+4\.0 dBu.*full scale.*-0\.8 dBu/);
  const under = genLevelFrom(1e-6, 'V', 1);
  assert.equal(under.ok, false);
  assert.equal(under.dbfs, -60);
  for (const [value, unit, r] of [[NaN, 'dBu', 1], [Infinity, 'V', 1], [0, 'V', 1], [-1, 'V', 1], [0, 'dBu', null], [0, 'dBu', -2], [0, 'dBW', 1]]) {
    const g = genLevelFrom(value, unit, r);
    assert.equal(g.ok, false, `${value} ${unit} ${r}`);
    assert.ok(Number.isNaN(g.dbfs) && g.reason.length > 0, `${value} ${unit} ${r}`);
  }
  assert.equal(genLevelFrom(-12, 'dBFS', null).dbfs, -12, 'dBFS needs no calibration');
});

// What the views are given to name levels with: readouts, axis labels and the
// scope's instantaneous axis, all in the unit shown.
test('the views\' formatter reads each unit through the calibration, and dBFS without one', () => {
  const cases = [
    // unit, ratio, name shown, text(-20 peak), axis(0 sine), axis(-20 sine), sampleAxis(0.5), sampleAxis(-0.5)
    ['dBFS', PLUS4, 'dBFS', '-20.0 dBFS', '0dB', '-20dB', null, null],
    ['dBu', PLUS4, 'dBu', '-19.0 dBu', '+1.0dBu', '-19.0dBu', '+614mV', '-614mV'],
    ['dBV', PLUS4, 'dBV', '-21.2 dBV', '-1.2dBV', '-21.2dBV', '+614mV', '-614mV'],
    ['V', PLUS4, 'V', '122.8 mVpk', '868mV', '86.8mV', '+614mV', '-614mV'],
    ['dBu', null, 'dBFS', '-20.0 dBFS', '0dB', '-20dB', null, null],
    ['V', -1, 'dBFS', '-20.0 dBFS', '0dB', '-20dB', null, null],
    ['dBW', PLUS4, 'dBFS', '-20.0 dBFS', '0dB', '-20dB', null, null],
  ];
  for (const [unit, ratio, name, text, ax0, ax20, s1, s2] of cases) {
    const f = levelFormat(unit, ratio, 7);
    assert.deepEqual([f.name, f.revision, f.text(-20, 'peak'), f.axis(0, 'sine'), f.axis(-20, 'sine'), f.sampleAxis(0.5), f.sampleAxis(-0.5)],
      [name, 7, text, ax0, ax20, s1, s2], `${unit} through ${ratio}`);
    if (name !== 'dBFS') assert.equal(f.sampleAxis(0), '0');
  }
  // silence: -∞ in dB, 0 V in volts; the spectrum's own floor below the meters'
  assert.equal(levelFormat('dBu', PLUS4).text(-120, 'rms'), '-∞ dBu');
  assert.equal(levelFormat('V', PLUS4).text(-120, 'rms'), '0 V');
  assert.notEqual(levelFormat('dBu', PLUS4).text(-120, 'sine', -Infinity), '-∞ dBu');
});
