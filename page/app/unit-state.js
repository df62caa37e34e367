// The unit the levels are read in (dBFS, dBu, dBV or volts) and the
// calibrations they are read through, with the one formatting function every
// level readout goes through: the levels view, the scope's and spectrum's
// readouts and axes, the harmonics' fundamental, the generator's LEVEL, and
// what is copied and exported.
//
// A calibration belongs to a device and channel pair (the system's default
// device counts as a device). The source analysed says which: System, the
// chosen input device, the shared screen's audio; the generator's own signal
// reads through the output's calibration, since that is what its tone is in
// volts once it leaves the computer. A device without a calibration reads in
// dBFS whatever unit is chosen.
import { state, store, loadChecked } from './state.js';
import { emit } from './events.js';
import { isRatio, fmtUnit, genLevelIn, genLevelFrom, levelFormat } from '../lib/units.js';
import {
  loadCalibrations,
  saveCalibrations,
  calibrationOf,
  withInput,
  withOutput,
  withoutDevice,
  DEFAULT_PAIR,
} from '../lib/calstore.js';
import { calibrationLine } from '../lib/calline.js';
import { fmtLevelDb } from '../lib/fmt.js';

export const units = {
  chosen: 'dBFS', // the unit asked for; shown only where there is a calibration
  cal: new Map(), // lib/calstore.js: device key -> pair -> { in, out }
  revision: 0, // bumped by every change of unit or calibration
  storeNotice: '', // what loading the stored calibrations found wrong, once
};

// Where the page keeps its settings (state.js stores through the same one).
function pageStorage() {
  return window.localStorage;
}

// The device key and the name of what is analysed now, as the store and the
// hint line name it.
export const OUTPUT_KEY = 'output';
export function inputDevice() {
  if (state.src === 'system') return { key: 'system', name: 'System' };
  if (state.src === 'mic')
    return { key: state.deviceId ? 'in:' + state.deviceId : 'in:default', name: state.deviceText || 'Live Input' };
  if (state.src === 'cap') return { key: 'capture', name: 'Capture' };
  return { key: OUTPUT_KEY, name: 'Output (generator)' };
}
export function outputDevice() {
  return { key: OUTPUT_KEY, name: 'Output (generator)' };
}

// The channel pair of the source: channels 1/2 until a device offers others.
export function sourcePair() {
  return typeof state.channelPair === 'string' && state.channelPair ? state.channelPair : DEFAULT_PAIR;
}

// The input's ratio (V/FS) or null; the generator reads through the output's.
export function inputRatio() {
  const d = inputDevice();
  const c = calibrationOf(units.cal, d.key, d.key === OUTPUT_KEY ? DEFAULT_PAIR : sourcePair());
  return d.key === OUTPUT_KEY ? c.out : c.in;
}
export function outputRatio() {
  return calibrationOf(units.cal, OUTPUT_KEY, DEFAULT_PAIR).out;
}

// The unit the readouts show now: the chosen one where the source has a
// calibration, dBFS otherwise.
export function unitNow() {
  return units.chosen !== 'dBFS' && isRatio(inputRatio()) ? units.chosen : 'dBFS';
}

// The formatter of levels in the unit shown now (lib/units.js levelFormat),
// made anew when the unit, the calibrations or the source change.
let formatNow = null;
export function levelFormatNow() {
  if (!formatNow || formatNow.revision !== units.revision)
    formatNow = levelFormat(unitNow(), inputRatio(), units.revision);
  return formatNow;
}

// The one formatting function of a level: a dBFS reading of `kind` ('rms',
// 'peak' or 'sine', see lib/units.js) in the unit shown now, as
// { num, unit } texts; silenceDbfs: at or below reads -∞ (0 V).
export function levelParts(dbfs, kind, silenceDbfs) {
  return levelFormatNow().parts(dbfs, kind, silenceDbfs);
}
// The same as one text, "-17.8 dBu".
export function levelText(dbfs, kind, silenceDbfs) {
  return levelFormatNow().text(dbfs, kind, silenceDbfs);
}

// An axis line's label for a dBFS level of `kind` in the unit shown: dB
// units shift by the calibration ("+2.2dBu"), volts read the sine's RMS.
export function axisLevelText(dbfs, kind) {
  return levelFormatNow().axis(dbfs, kind);
}

// A sample's value (full scale = 1) as the scope's y axis reads it: volts
// in every calibrated unit (an instantaneous axis has no dB), or null for
// dBFS (the axis keeps its full-scale labels).
export function sampleAxisText(x) {
  return levelFormatNow().sampleAxis(x);
}

// The generator's LEVEL as its readout shows it: in the unit chosen when
// the output is calibrated, in dB re full scale otherwise.
export function genLevelText(levelDbfs) {
  const r = outputRatio();
  if (units.chosen === 'dBFS' || !isRatio(r)) return fmtLevelDb(levelDbfs);
  return fmtUnit(genLevelIn(levelDbfs, units.chosen, r), units.chosen, 'sine');
}
// The LEVEL (dBFS) for a level typed in a unit: lib/units.js genLevelFrom.
export function genLevelFor(value, unit) {
  return genLevelFrom(value, unit, outputRatio());
}

// The line that goes with every copy and export of levels, for figures in
// `unit` (the unit shown unless said).
export function unitLine(unit = unitNow()) {
  const d = inputDevice();
  return calibrationLine({
    unit,
    inRatio: inputRatio(),
    outRatio: outputRatio(),
    device: d.key === OUTPUT_KEY ? d.name : d.name + ' · ' + sourcePair(),
    outDevice: outputDevice().name,
  });
}

// The line for figures that stay in dBFS and dB whatever unit is shown (a
// response measurement): the calibrations they can be read through, or ''
// while the source has none.
export function dbfsCalibrationLine() {
  return isRatio(inputRatio()) ? unitLine('dBFS') : '';
}

function changed() {
  units.revision++;
  emit('units-changed');
}

export function chooseUnit(unit) {
  units.chosen = unit;
  store('unit', unit);
  changed();
}

// Writes the calibrations; false when the store keeps nothing.
function keep(cal) {
  units.cal = cal;
  const ok = saveCalibrations(pageStorage, cal);
  changed();
  return ok;
}
export function setInputCalibration(ratio) {
  const d = inputDevice();
  if (d.key === OUTPUT_KEY) return keep(withOutput(units.cal, OUTPUT_KEY, DEFAULT_PAIR, ratio));
  return keep(withInput(units.cal, d.key, sourcePair(), ratio));
}
export function setOutputCalibration(ratio) {
  return keep(withOutput(units.cal, OUTPUT_KEY, DEFAULT_PAIR, ratio));
}
// Reset: every calibration of the device (every pair, both sides).
export function resetDevice(key) {
  return keep(withoutDevice(units.cal, key));
}

// The stored unit and calibrations; a stored ratio that is not usable is
// dropped and said once (storeNotice).
export function loadUnits() {
  units.chosen = loadChecked('unit');
  const names = (key) =>
    key === 'system'
      ? 'System'
      : key === OUTPUT_KEY
        ? 'Output (generator)'
        : key === 'capture'
          ? 'Capture'
          : key.startsWith('in:')
            ? key.slice(3)
            : key;
  try {
    const r = loadCalibrations(pageStorage, names);
    units.cal = r.cal;
    units.storeNotice = r.notice;
  } catch (e) {
    units.cal = new Map();
  }
  changed();
}
