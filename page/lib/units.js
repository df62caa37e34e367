// Calibrated units of the level readouts: a digital level (dBFS, or a linear
// value where full scale = 1) read as dBu, dBV or volts through an input
// calibration, and the generator's LEVEL set in those units through an
// output calibration.
//
// A calibration is one ratio: volts RMS per unit of digital RMS (V/FS), for
// one device and channel pair. The converters are linear, so the same ratio
// turns any instantaneous sample into volts: a sample x reads ratio * x V.
//
// Three kinds of reading, each with its own dBFS convention in this page:
//   'rms'   RMS of the samples (levels view RMS): a full-scale sine reads
//           -3.01 dBFS. In volts: V RMS.
//   'peak'  a peak of the samples (PEAK, TRUE PK): a full-scale sine reads
//           0 dBFS. In dBu/dBV: the level of a sine with that peak, so a
//           sine's PEAK and RMS read the same dBu. In volts: the peak
//           voltage itself, labelled Vpk.
//   'sine'  the amplitude of a sine component (spectrum bins, harmonics'
//           fundamental, generator LEVEL): a full-scale sine reads 0 dBFS.
//           In every unit: that sine's RMS (V RMS, dBu, dBV).
// Loudness (LUFS/LU) is defined on the digital signal and has no kind here:
// it is never converted.

import { fixed1 } from './scale.js';

export const UNITS = ['dBFS', 'dBu', 'dBV', 'V'];
export const KINDS = ['rms', 'peak', 'sine'];
export const DBU_REF_VRMS = Math.sqrt(0.6); // 0 dBu: 1 mW in 600 ohm, 0.7746 V RMS
export const DBV_REF_VRMS = 1; // 0 dBV: 1 V RMS
export const SILENCE_DBFS = -99; // at or below: no level (as the meters' -∞)

const SQRT2 = Math.SQRT2;

// Whether a ratio (V/FS) is a usable calibration.
export function isRatio(r) {
  return typeof r === 'number' && Number.isFinite(r) && r > 0;
}

// Whether `unit` needs a calibration (every unit but dBFS).
export function isCalibratedUnit(unit) {
  return unit === 'dBu' || unit === 'dBV' || unit === 'V';
}

// The units a device offers: dBFS only until it has a calibration.
export function unitsOffered(ratio) {
  return isRatio(ratio) ? UNITS.slice() : ['dBFS'];
}

// Volts RMS per unit of the reading of `kind` (V RMS for 'rms' and 'sine',
// V peak for 'peak' in volts); NaN for an unknown kind or a bad ratio.
function voltsPerUnit(kind, ratio) {
  if (!isRatio(ratio)) return NaN;
  if (kind === 'rms' || kind === 'peak') return ratio;
  if (kind === 'sine') return ratio / SQRT2;
  return NaN;
}

// V RMS of the sine that the dB units refer to, per unit of the reading.
function sineVrmsPerUnit(kind, ratio) {
  if (!isRatio(ratio)) return NaN;
  if (kind === 'rms') return ratio;
  if (kind === 'peak' || kind === 'sine') return ratio / SQRT2;
  return NaN;
}

// The constant (dB) that turns a dBFS reading of `kind` into `unit` (dBu or
// dBV): unit level = dBFS + offset. 0 for dBFS; NaN for V, for an unknown
// kind or unit, and for a bad ratio. Axes and per-frame readouts add it.
export function unitOffsetDb(kind, unit, ratio) {
  if (unit === 'dBFS') return KINDS.includes(kind) ? 0 : NaN;
  const ref = unit === 'dBu' ? DBU_REF_VRMS : unit === 'dBV' ? DBV_REF_VRMS : NaN;
  return 20 * Math.log10(sineVrmsPerUnit(kind, ratio) / ref);
}

// A dBFS level as a linear value (full scale = 1); 0 at or below
// silenceDbfs (and for -Infinity); NaN when it is not a number.
export function dbfsToLinear(dbfs, silenceDbfs = SILENCE_DBFS) {
  if (typeof dbfs !== 'number' || dbfs !== dbfs) return NaN;
  return dbfs <= silenceDbfs ? 0 : Math.pow(10, dbfs / 20);
}

// A dBFS reading of `kind` in `unit`: dB (dBFS, dBu, dBV; -Infinity for
// silence) or volts (0 for silence). NaN when it cannot be given (not a
// number, unknown kind or unit, a calibrated unit without a good ratio), so
// that the readout shows no number rather than a wrong one. Silence is a
// level at or below silenceDbfs: the meters' floor by default; the spectrum,
// whose bins read far lower, passes -Infinity.
export function convertDbfs(dbfs, kind, unit, ratio, silenceDbfs = SILENCE_DBFS) {
  if (typeof dbfs !== 'number' || dbfs !== dbfs) return NaN;
  if (unit === 'V') return dbfsToLinear(dbfs, silenceDbfs) * voltsPerUnit(kind, ratio);
  const off = unitOffsetDb(kind, unit, ratio);
  if (off !== off) return NaN;
  return dbfs <= silenceDbfs ? -Infinity : dbfs + off;
}

// A linear reading of `kind` (full scale = 1: an RMS, a peak or a sine's
// amplitude) in `unit`; as convertDbfs, with the same silence.
export function convertLinear(x, kind, unit, ratio, silenceDbfs = SILENCE_DBFS) {
  if (typeof x !== 'number' || !(x >= 0) || x === Infinity) return NaN;
  return convertDbfs(x > 0 ? 20 * Math.log10(x) : -Infinity, kind, unit, ratio, silenceDbfs);
}

// Volts of one sample (instantaneous: the scope's y axis); NaN without a
// good ratio.
export function sampleVolts(x, ratio) {
  return isRatio(ratio) ? x * ratio : NaN;
}

// The unit's label for a reading of `kind`: "Vpk" for peaks in volts.
export function unitLabel(unit, kind) {
  return unit === 'V' && kind === 'peak' ? 'Vpk' : unit;
}

const PREFIXES = [
  [1, ''],
  [1e-3, 'm'],
  [1e-6, 'µ'],
  [1e-9, 'n'],
];

// Volts with four significant digits and an SI prefix: "1.228 V",
// "775.0 mV", "12.34 µV"; 0 reads "0 V" (silence). `label` is "V" or "Vpk".
export function fmtVolts(v, label = 'V') {
  if (typeof v !== 'number' || !(v >= 0) || v === Infinity) return { num: '—', unit: label };
  if (v === 0) return { num: '0', unit: label };
  const r = Number(v.toPrecision(4)); // 999.96 mV rounds to 1.000 V, not 1000 mV
  let i = 0;
  while (i < PREFIXES.length - 1 && r < PREFIXES[i][0]) i++;
  const scaled = Number((r / PREFIXES[i][0]).toPrecision(4));
  const digits = Math.max(0, 3 - Math.floor(Math.log10(scaled) + 1e-9));
  return { num: scaled.toFixed(digits), unit: PREFIXES[i][1] + label };
}

// A value of `unit` (as convertDbfs gives it) as number text and unit text
// for a readout: dB to 0.1 dB ("-∞" for silence, "+" above 0 for dBu and
// dBV), volts by fmtVolts; "—" for no number.
export function fmtUnitParts(value, unit, kind = 'rms') {
  const label = unitLabel(unit, kind);
  if (unit === 'V') return fmtVolts(value, label);
  if (typeof value !== 'number' || value !== value || value === Infinity) return { num: '—', unit: label };
  if (value === -Infinity || (unit === 'dBFS' && value <= SILENCE_DBFS)) return { num: '-∞', unit: label };
  const t = fixed1(value);
  return { num: (unit !== 'dBFS' && value > 0 && t !== '0.0' ? '+' : '') + t, unit: label };
}

// The same as one text: "-17.8 dBu", "100.0 mV", "-∞ dBV".
export function fmtUnit(value, unit, kind = 'rms') {
  const p = fmtUnitParts(value, unit, kind);
  return p.num + ' ' + p.unit;
}

// A dBFS reading of `kind` shown in `unit` through `ratio`, as one text.
export function fmtReadingIn(dbfs, kind, unit, ratio) {
  return fmtUnit(convertDbfs(dbfs, kind, unit, ratio), unit, kind);
}

// The levels of an input read in `unit` through its calibration `ratio`:
// the formatter the views name levels with (they are given it in their
// frame, as they read no page state). Without a usable ratio every unit
// reads dBFS. `revision` goes up whenever the unit or calibration changes,
// for what a view keeps of texts already made.
//   name                  the unit shown ('dBFS', 'dBu', 'dBV' or 'V')
//   parts(dbfs, kind, silenceDbfs)   { num, unit } texts (fmtUnitParts)
//   text(dbfs, kind, silenceDbfs)    "-17.8 dBu"
//   axis(dbfs, kind)      an axis line's label: "-20dB", "+2.2dBu", "1.00V"
//   sampleAxis(x)         a sample's value (full scale 1) in volts for an
//                         instantaneous axis ("+1.23V"), null in dBFS
export function levelFormat(unit, ratio, revision = 0) {
  const name = unit !== 'dBFS' && isCalibratedUnit(unit) && isRatio(ratio) ? unit : 'dBFS';
  const r = name === 'dBFS' ? null : ratio;
  const parts = (dbfs, kind, silenceDbfs) => fmtUnitParts(convertDbfs(dbfs, kind, name, r, silenceDbfs), name, kind);
  return {
    name,
    revision,
    parts,
    text(dbfs, kind, silenceDbfs) {
      const p = parts(dbfs, kind, silenceDbfs);
      return p.num + ' ' + p.unit;
    },
    axis(dbfs, kind) {
      if (name === 'dBFS') return Math.round(dbfs) + 'dB';
      if (name === 'V') return axisVolts(convertDbfs(dbfs, kind, 'V', r, -Infinity));
      const d = Math.round((dbfs + unitOffsetDb(kind, name, r)) * 10) / 10;
      return (d > 0 ? '+' : '') + (d === 0 ? 0 : d).toFixed(1) + name;
    },
    sampleAxis(x) {
      if (name === 'dBFS') return null;
      const v = sampleVolts(x, r);
      if (v === 0) return '0';
      return (v > 0 ? '+' : '-') + axisVolts(Math.abs(v));
    },
  };
}

// Volts on an axis: three digits are enough to find a line by ("1.00V").
function axisVolts(v) {
  const f = fmtVolts(Number(v.toPrecision(3)));
  return Number(f.num).toPrecision(3) + f.unit;
}

// The generator's LEVEL (dBFS, the sine's amplitude) in `unit` through the
// output calibration: the RMS of that sine.
export function genLevelIn(levelDbfs, unit, outRatio) {
  return convertDbfs(levelDbfs, 'sine', unit, outRatio);
}

export const GEN_MIN_DBFS = -60; // the LEVEL control's range (dBFS)
export const GEN_MAX_DBFS = 0;

// The generator's LEVEL (dBFS) for `value` in `unit` (dBu, dBV, V RMS, or
// dBFS) through the output calibration `outRatio`. A level above full scale
// or below the control's range is refused: ok false, the nearest level the
// output can give in dbfs, and the reason as a sentence. A bad value or a
// missing calibration gives ok false and dbfs NaN.
export function genLevelFrom(value, unit, outRatio, minDbfs = GEN_MIN_DBFS, maxDbfs = GEN_MAX_DBFS) {
  if (typeof value !== 'number' || !Number.isFinite(value)) {
    return { ok: false, dbfs: NaN, reason: 'The level is not a number.' };
  }
  let dbfs;
  if (unit === 'dBFS') dbfs = value;
  else if (!isRatio(outRatio)) {
    return {
      ok: false,
      dbfs: NaN,
      reason: 'This output is not calibrated: calibrate it to set LEVEL in ' + unit + '.',
    };
  } else if (unit === 'V') {
    if (!(value > 0)) return { ok: false, dbfs: NaN, reason: 'A level in volts must be above 0 V.' };
    dbfs = 20 * Math.log10((value * SQRT2) / outRatio);
  } else {
    const off = unitOffsetDb('sine', unit, outRatio);
    if (off !== off) return { ok: false, dbfs: NaN, reason: 'Unknown unit: ' + unit + '.' };
    dbfs = value - off;
  }
  const EPS = 1e-9; // dB: a level set from its own readout comes back to it
  if (dbfs > maxDbfs + EPS) {
    return {
      ok: false,
      dbfs: maxDbfs,
      reason: `${fmtUnit(value, unit, 'sine')} is above this output's full scale (${fmtReadingIn(maxDbfs, 'sine', unit, outRatio)}).`,
    };
  }
  if (dbfs < minDbfs - EPS) {
    return {
      ok: false,
      dbfs: minDbfs,
      reason: `${fmtUnit(value, unit, 'sine')} is below the lowest LEVEL (${fmtReadingIn(minDbfs, 'sine', unit, outRatio)}).`,
    };
  }
  return { ok: true, dbfs: Math.min(maxDbfs, Math.max(minDbfs, dbfs)), reason: '' };
}
