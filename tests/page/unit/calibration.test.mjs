// Taking a calibration: the meter's reading as typed, the steady-tone check
// with its refusals, and the ratio it gives, read back through the units.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseMeterReading } from '../../../page/lib/calentry.js';
import { checkTone, toneText, takeInput, takeOutput, MIN_READINGS } from '../../../page/lib/caltake.js';
import { convertDbfs, genLevelFrom, fmtReadingIn, DBU_REF_VRMS } from '../../../page/lib/units.js';

const near = (got, want, tol, what) => assert.ok(Math.abs(got - want) <= tol, `${what}: ${got}, want ${want}`);

test('a meter reading as typed is read as volts RMS', () => {
  const cases = [
    // text, card's unit for a bare number, V RMS, unit
    ['1.228 V', null, 1.228, 'V'],
    ['0 dBu', null, DBU_REF_VRMS, 'dBu'],
    ['+4', 'dBu', 1.227653, 'dBu'],
    ['+4', 'dBV', 1.584893, 'dBV'],
    ['0.5', 'V', 0.5, 'V'],
    ['-10 dBV', null, 0.316228, 'dBV'],
    ['−10 dBV', null, 0.316228, 'dBV'],       // typographic minus
    ['775 mV', null, 0.775, 'V'],
    ['775mV', null, 0.775, 'V'],
    ['1,228 V', null, 1.228, 'V'],           // decimal comma
    ['-7,5 dBu', null, DBU_REF_VRMS * Math.pow(10, -7.5 / 20), 'dBu'],
    ['  12 µV ', null, 12e-6, 'V'],
    ['12 uV', null, 12e-6, 'V'],
    ['1.228 V RMS', null, 1.228, 'V'],
    ['.5 v', null, 0.5, 'V'],
    ['4 DBU', null, 1.227653, 'dBu'],
    ['1e-3 V', null, 0.001, 'V'],
    ['2\u00a0V', null, 2, 'V'],              // a non-breaking space from a paste
  ];
  for (const [text, def, vrms, unit] of cases) {
    const r = parseMeterReading(text, def);
    assert.equal(r.ok, true, `${text}: ${r.reason}`);
    near(r.vrms, vrms, vrms * 1e-5, text);
    assert.equal(r.unit, unit, text);
  }
});

test('a reading that is not one number with a known unit, or not a bench level, is refused with why', () => {
  const cases = [
    // text, card's unit, what the reason names
    ['', 'V', /Enter/],
    ['   ', 'V', /Enter/],
    [undefined, 'V', /Enter/],
    ['abc', 'V', /number/],
    ['V', 'V', /number/],
    ['+4', null, /unit/],
    ['5 dB', null, /"dB" is not a unit/],
    ['1 kV', null, /unit/],
    ['1.2.3 V', null, /one number/],
    ['1,228.5 V', null, /one number/],
    ['1.2,3 V', null, /one number/],
    ['1 V 2', null, /unit/],
    ['0 V', null, /above 0 V/],
    ['-1 V', null, /above 0 V/],
    ['NaN V', null, /number/],
    ['Infinity V', null, /number/],
    ['2000 V', null, /1000 V/],
    ['0.1 µV', null, /1 µV/],
    ['+80 dBu', null, /1000 V/],
    ['1e999 V', null, /number/],
  ];
  for (const [text, def, why] of cases) {
    const r = parseMeterReading(text, def);
    assert.equal(r.ok, false, `${text} accepted`);
    assert.match(r.reason, why, `${text}`);
    assert.equal(r.vrms, undefined);
  }
});

// Readings of one channel over time: level (dBFS RMS) plus a wobble.
const steady = (level, wobble = 0.02, n = 10) => Array.from({ length: n }, (_, i) => level + (i % 2 ? wobble : -wobble) / 2);

test('a steady tone is taken; a moving, missing, dropped-out or unmatched one is refused with the reason', () => {
  const ok = checkTone([steady(-20), steady(-20.05)], 1000);
  assert.equal(ok.ok, true, ok.reason);
  near(ok.levelDbfs, -20.025, 1e-9, 'the mean of both channels');
  assert.deepEqual(ok.channels, [0, 1]);
  assert.equal(toneText(ok), '1.00 kHz at -20.0 dBFS RMS');

  const oneSide = checkTone([steady(-140, 0), steady(-12.5)], 997.3);
  assert.equal(oneSide.ok, true, 'the tone on one channel only');
  assert.deepEqual(oneSide.channels, [1]);
  assert.equal(toneText(oneSide), '997 Hz at -12.5 dBFS RMS');
  assert.equal(checkTone([steady(-59.9, 0.05)], 1000).ok, true, 'just above -60 dBFS');
  assert.equal(checkTone([steady(-20, 0.1)], 1000).ok, true, 'a movement of exactly 0.1 dB');

  const refusals = [
    // per-channel readings, frequency, what the reason names
    [[steady(-20, 0.15), steady(-20)], 1000, /moves by 0\.15 dB/],
    [[[-20, -20, -20, -20, -20, -20, -26, -20]], 1000, /moves by 6\.00 dB/],
    [[steady(-20), [-20, -20, NaN, -20, -20]], 1000, /drops out/],
    [[steady(-60, 0), steady(-75)], 1000, /nothing is above -60 dBFS/],
    [[steady(-140, 0), steady(-140, 0)], NaN, /nothing is above -60 dBFS/],
    [[steady(-20), steady(-21)], 1000, /-20\.0 and -21\.0 dBFS/],
    [[steady(-20)], NaN, /frequency/],
    [[steady(-20)], null, /frequency/],
    [[steady(-20)], 0, /frequency/],
    [[steady(-20, 0.02, MIN_READINGS - 1)], 1000, /Wait/],
    [[], 1000, /Wait/],
    [null, 1000, /Wait/],
  ];
  for (const [levels, f, why] of refusals) {
    const r = checkTone(levels, f);
    assert.equal(r.ok, false, `${JSON.stringify(levels)} ${f} taken`);
    assert.match(r.reason, why);
    assert.equal(toneText(r), '—');
    const t = takeInput(r, '1 V');
    assert.equal(t.ok, false);
    assert.equal(t.reason, r.reason, 'the card says why the tone was refused');
  }
});

// After calibrating with a made-up reading, the same tone and others read
// what the meter would show.
test('an input calibrated with a meter reading reads that reading back, and other levels in proportion', () => {
  const cases = [
    // tone (dBFS RMS), meter text, [dBFS RMS, kind, unit, expected]...
    [-12, '0 dBu', [[-12, 'rms', 'dBu', 0], [-18, 'rms', 'dBu', -6], [-12, 'rms', 'V', DBU_REF_VRMS],
      [-12 + 3.0103, 'peak', 'dBu', 0], [-12 + 3.0103, 'sine', 'dBu', 0], [-12, 'rms', 'dBV', -2.2185]]],
    [-20, '1 V', [[-20, 'rms', 'V', 1], [-40, 'rms', 'V', 0.1], [-20, 'rms', 'dBV', 0], [-20, 'rms', 'dBu', 2.2185]]],
    [-6.02, '-10 dBV', [[-6.02, 'rms', 'dBV', -10], [-26.02, 'rms', 'dBV', -30]]],
    [-30, '775 mV', [[-30, 'rms', 'dBu', 0.0004], [-30, 'peak', 'V', 0.775]]],
  ];
  for (const [tone, text, reads] of cases) {
    const t = takeInput(checkTone([steady(tone)], 1000), text);
    assert.equal(t.ok, true, `${text}: ${t.reason}`);
    for (const [dbfs, kind, unit, want] of reads) {
      near(convertDbfs(dbfs, kind, unit, t.ratio), want, unit === 'V' ? want * 1e-4 : 0.005, `${text}: ${dbfs} ${kind} in ${unit}`);
    }
  }
  const bad = takeInput(checkTone([steady(-20)], 1000), '1.2.3 V');
  assert.equal(bad.ok, false);
  assert.match(bad.reason, /one number/);
  assert.equal(takeInput(checkTone([steady(-20)], 1000), '+4', 'dBu').ok, true, 'the card unit for a bare number');
});

test('the output is calibrated from the generator\'s sine and then LEVEL is set in dBu', () => {
  const gen = { on: true, wave: 'sine', levelDbfs: -10 };
  // A -10 dBFS sine (RMS -13.01 dBFS) reads -6 dBu at the output.
  const t = takeOutput(gen, '-6 dBu');
  assert.equal(t.ok, true, t.reason);
  const set = genLevelFrom(-6, 'dBu', t.ratio);
  assert.equal(set.ok, true);
  near(set.dbfs, -10, 1e-9, 'the calibrating reading gives the calibrating LEVEL');
  near(genLevelFrom(0, 'dBu', t.ratio).dbfs, -4, 1e-9, '6 dB more');
  assert.equal(fmtReadingIn(-4, 'sine', 'dBu', t.ratio), '0.0 dBu');
  assert.equal(genLevelFrom(+4.5, 'dBu', t.ratio).ok, false, 'above full scale (+4.0 dBu)');

  for (const [g, text, why] of [
    [{ on: false, wave: 'sine', levelDbfs: -10 }, '1 V', /Start/],
    [{ on: true, wave: 'square', levelDbfs: -10 }, '1 V', /sine/],
    [{ on: true, wave: 'sine', levelDbfs: NaN }, '1 V', /usable/],
    [gen, 'loud', /number/],
    [null, '1 V', /Start/],
  ]) {
    const r = takeOutput(g, text);
    assert.equal(r.ok, false, text);
    assert.match(r.reason, why);
  }
});
