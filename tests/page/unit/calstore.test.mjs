// The calibration store: ratios per device and channel pair, kept in the
// settings store as text and checked when read back; and the unit and
// calibration line and the spectrum's CSV that carry them into exports.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  emptyCalibrations, withInput, withOutput, withoutDevice, calibrationOf, serialiseCalibrations, parseCalibrations,
  calibrationNotice, loadCalibrations, saveCalibrations, pairKey, isPairKey,
} from '../../../page/lib/calstore.js';
import { calibrationLine } from '../../../page/lib/calline.js';
import { spectrumCsv } from '../../../page/lib/spectrumcsv.js';
import { convertDbfs } from '../../../page/lib/units.js';

function memoryStorage() {
  const m = new Map();
  return { m, get: () => ({ getItem: (k) => (m.has(k) ? m.get(k) : null), setItem: (k, v) => m.set(k, String(v)) }) };
}

function sample() {
  let c = emptyCalibrations();
  c = withInput(c, 'System', '1/2', 1.2276529879838800);
  c = withOutput(c, 'System', '1/2', 0.1 / 3);          // a ratio with all its digits
  c = withInput(c, 'alsa_input.usb-quad', pairKey(3, 4), 2.5e-3);
  c = withInput(c, 'alsa_input.usb-quad', pairKey(3), 7);
  c = withOutput(c, 'alsa_output.usb-quad', pairKey(1, 2), 3.1);
  return c;
}

test('calibrations round-trip through the settings store per device and pair, exactly', () => {
  const { m, get } = memoryStorage();
  const c = sample();
  assert.equal(saveCalibrations(get, c), true);
  assert.ok(m.has('tracelux_cal'));
  const r = loadCalibrations(get);
  assert.equal(r.notice, '');
  assert.equal(r.unwritable, false);
  for (const [dev, pair, want] of [
    ['System', '1/2', { in: 1.2276529879838800, out: 0.1 / 3 }],
    ['alsa_input.usb-quad', '3/4', { in: 2.5e-3, out: null }],
    ['alsa_input.usb-quad', '3', { in: 7, out: null }],
    ['alsa_input.usb-quad', '1/2', { in: null, out: null }],   // another pair of the same device
    ['alsa_output.usb-quad', '1/2', { in: null, out: 3.1 }],
    ['unknown', '1/2', { in: null, out: null }],
  ]) assert.deepEqual(calibrationOf(r.cal, dev, pair), want, `${dev} ${pair}`);
  assert.equal(serialiseCalibrations(r.cal), serialiseCalibrations(c));
  assert.deepEqual(calibrationOf(r.cal, 'System'), calibrationOf(r.cal, 'System', '1/2'), 'the first pair by default');
});

test('setting, clearing and resetting give a new store and leave the old one and other devices alone', () => {
  const c = sample();
  const before = serialiseCalibrations(c);
  const reset = withoutDevice(c, 'alsa_input.usb-quad');
  assert.deepEqual(calibrationOf(reset, 'alsa_input.usb-quad', '3/4'), { in: null, out: null });
  assert.deepEqual(calibrationOf(reset, 'alsa_input.usb-quad', '3'), { in: null, out: null });
  assert.deepEqual(calibrationOf(reset, 'System', '1/2'), calibrationOf(c, 'System', '1/2'));
  const cleared = withOutput(withInput(c, 'System', '1/2', null), 'System', '1/2', null);
  assert.equal(cleared.has('System'), false, 'a device with nothing left is gone');
  assert.equal(serialiseCalibrations(c), before, 'the old store is unchanged');
  for (const bad of [0, -1, NaN, Infinity, '2', undefined]) {
    assert.throws(() => withInput(c, 'System', '1/2', bad), RangeError, String(bad));
  }
  for (const bad of ['1-2', '0/1', '', 'L/R', '3/4/5']) {
    assert.equal(isPairKey(bad), false, bad);
    assert.throws(() => withInput(c, 'System', bad, 1), RangeError);
  }
});

test('a stored ratio that is not finite and positive falls back to none, is named, and the store is written back clean', () => {
  const cases = [
    // stored text, what survives as [device, pair, in, out], what the notice names (or '' for none)
    ['[{"device":"a","pair":"1/2","in":-1,"out":2}]', [['a', '1/2', null, 2]], /a · 1\/2 \(input\)/],
    ['[{"device":"a","pair":"1/2","in":0}]', [['a', '1/2', null, null]], /a · 1\/2 \(input\)/],
    ['[{"device":"a","pair":"1/2","in":1e999}]', [['a', '1/2', null, null]], /a · 1\/2 \(input\)/],
    ['[{"device":"a","pair":"1/2","in":"1.5"}]', [['a', '1/2', null, null]], /input/],
    ['[{"device":"a","pair":"1/2","in":1,"out":{}}]', [['a', '1/2', 1, null]], /a · 1\/2 \(output\)/],
    ['[{"device":"a","pair":"9/","in":1},{"device":"b","pair":"1/2","in":1}]', [['b', '1/2', 1, null]], /a · \?/],
    ['[{"pair":"1/2","in":1},null,7]', [], /removed/],
    ['{"device":"a"', [], /could not be read/],      // a half-written text
    ['null', [], /could not be read/],
    ['{"a":{"1/2":{"in":1}}}', [], /could not be read/],
    ['[]', [], ''],
    ['[{"device":"a","pair":"1/2","in":null,"out":null}]', [['a', '1/2', null, null]], ''],
  ];
  for (const [text, survives, notice] of cases) {
    const { m, get } = memoryStorage();
    m.set('tracelux_cal', text);
    const r = loadCalibrations(get);
    for (const [dev, pair, inR, outR] of survives) assert.deepEqual(calibrationOf(r.cal, dev, pair), { in: inR, out: outR }, text);
    if (notice === '') {
      assert.equal(r.notice, '', text);
      assert.equal(m.get('tracelux_cal'), text, 'a good store is not rewritten');
    } else {
      assert.match(r.notice, notice, text);
      assert.equal(loadCalibrations(get).notice, '', `${text}: written back clean, so named once`);
    }
  }
  assert.equal(loadCalibrations(memoryStorage().get).notice, '', 'nothing stored: quietly empty');
  const named = calibrationNotice(parseCalibrations('[{"device":"usb-quad","pair":"3/4","in":-2}]'), (k) => k.toUpperCase());
  assert.match(named, /USB-QUAD · 3\/4 \(input\)/);
});

test('a store that fails gives no calibrations and says a write-back failed', () => {
  const reading = { getItem: () => '[{"device":"a","pair":"1/2","in":-1}]', setItem() { throw new Error('quota'); } };
  const r = loadCalibrations(() => reading);
  assert.equal(r.unwritable, true);
  assert.deepEqual(calibrationOf(r.cal, 'a', '1/2'), { in: null, out: null });
  const failing = { getItem() { throw new Error('denied'); }, setItem() { throw new Error('denied'); } };
  for (const get of [() => failing, () => { throw new Error('SecurityError'); }]) {
    const l = loadCalibrations(get);
    assert.equal(l.cal.size, 0);
    assert.equal(saveCalibrations(get, sample()), false);
  }
});

test('the unit and calibration line says what the figures were read in', () => {
  const cases = [
    [{}, 'Unit: dBFS · input not calibrated'],
    [{ unit: 'dBFS', inRatio: 1 }, 'Unit: dBFS · input calibration: 0 dBFS RMS = 1.000 V RMS = +2.2 dBu'],
    [{ unit: 'dBu', inRatio: 1.2276529879838800, device: 'Quad · 3/4' },
      'Unit: dBu · input calibration (Quad · 3/4): 0 dBFS RMS = 1.228 V RMS = +4.0 dBu · peaks and spectrum levels read as the RMS of a sine with that peak'],
    [{ unit: 'V', inRatio: 0.01, outRatio: 2, outDevice: 'System' },
      'Unit: V RMS (peaks in Vpk) · input calibration: 0 dBFS RMS = 10.00 mV RMS = -37.8 dBu · output calibration (System): 0 dBFS RMS = 2.000 V RMS = +8.2 dBu'],
    [{ unit: 'dBV', inRatio: -1 }, 'Unit: dBFS (dBV needs a calibration) · input not calibrated'],
    [{ unit: 'dBu', inRatio: 1, device: 'two\nlines' }, /^[^\n]*$/],
  ];
  for (const [args, want] of cases) {
    if (want instanceof RegExp) assert.match(calibrationLine(args), want);
    else assert.equal(calibrationLine(args), want);
  }
});

test('the spectrum CSV holds each bin in the chosen unit, the held peaks when asked, under its header', () => {
  const freqHz = Float64Array.from([0, 500, 1000, 1500]);
  const L = Float32Array.from([-130, -95, -20, -70]);
  const R = Float32Array.from([-Infinity, -96, -26.02, NaN]);
  const held = [Float32Array.from([-120, -90, -19, -60]), Float32Array.from([-121, -91, -25, -61])];
  const meta = { source: 'Capture', device: 'Quad · 3/4', rate: 48000, date: new Date(Date.UTC(2026, 11, 18, 4, 30)), fftSize: 8192 };
  const ratio = 1.2276529879838800;
  const parse = (text) => {
    const lines = text.trimEnd().split('\n');
    const comments = lines.filter((l) => l.startsWith('#'));
    const rows = lines.filter((l) => !l.startsWith('#')).map((l) => l.split(','));
    return { comments, head: rows[0], rows: rows.slice(1) };
  };

  const dbu = parse(spectrumCsv({ freqHz, levelsDbfs: [L, R], unit: 'dBu', ratio, meta }));
  assert.deepEqual(dbu.head, ['frequency_hz', 'L_dbu', 'R_dbu']);
  assert.equal(dbu.rows.length, 4);
  assert.ok(dbu.comments.some((c) => c.includes('source: Capture; device: Quad · 3/4')));
  assert.ok(dbu.comments.some((c) => c.includes('rate: 48000 Hz')));
  assert.ok(dbu.comments.some((c) => c.includes('# Unit: dBu · input calibration (Quad · 3/4): 0 dBFS RMS = 1.228 V RMS = +4.0 dBu')));
  assert.ok(dbu.comments.some((c) => c === '# date: 2026-12-18T04:30:00.000Z'));
  // The peak row is the readout's figure: a -20 dBFS sine at +4 dBu per
  // full-scale RMS is that sine's RMS, -19.01 dBu.
  assert.deepEqual(dbu.rows[2], ['1000.00', convertDbfs(-20, 'sine', 'dBu', ratio).toFixed(2), (-26.02 - 3.0103 + 4).toFixed(2)]);
  assert.equal(dbu.rows[2][1], '-19.01');
  assert.equal(dbu.rows[0][1], '-129.01', 'a low bin keeps its number (not the meters\' silence)');
  assert.equal(dbu.rows[0][2], '', 'no level: an empty field');
  assert.equal(dbu.rows[3][2], '');

  const v = parse(spectrumCsv({ freqHz, levelsDbfs: [L, R], heldDbfs: held, unit: 'V', ratio, meta }));
  assert.deepEqual(v.head, ['frequency_hz', 'L_vrms', 'R_vrms', 'L_held_vrms', 'R_held_vrms']);
  const want = ratio * 0.1 / Math.SQRT2;
  assert.ok(Math.abs(Number(v.rows[2][1]) - want) < want * 1e-5, v.rows[2][1]);
  assert.ok(Math.abs(Number(v.rows[2][3]) - ratio * Math.pow(10, -19 / 20) / Math.SQRT2) < 1e-6);

  const fs = parse(spectrumCsv({ freqHz, levelsDbfs: [L, R], unit: 'dBu', ratio: null, meta: {} }));
  assert.deepEqual(fs.head, ['frequency_hz', 'L_dbfs', 'R_dbfs'], 'no calibration: dBFS, not a wrong dBu');
  assert.ok(fs.comments.some((c) => c.includes('dBu needs a calibration')));
  assert.equal(fs.rows[2][1], '-20.00');
  assert.ok(fs.comments.some((c) => c === '# date: unknown'));
  const unknown = parse(spectrumCsv({ freqHz, levelsDbfs: [L], unit: 'dBW', ratio, meta }));
  assert.deepEqual(unknown.head, ['frequency_hz', 'L_dbfs']);
  assert.ok(unknown.comments.some((c) => c.startsWith('# Unit: dBFS ·')), 'an unknown unit is not named as the one written');
  const odd = spectrumCsv({ freqHz, levelsDbfs: [L], meta: { source: 'a\nb', device: 'c\r\nd' } });
  assert.equal(odd.split('\n').filter((l) => l.startsWith('#')).length, 6, 'names with line breaks stay on their line');
});
