// The "unit and calibration" line that goes with every copy or export of
// levels (Copy readings, the CSV log, the spectrum's CSV, the bug report), so
// that a figure read later says what it was read in:
//   "Unit: dBu · input calibration (USB interface · 3/4): 0 dBFS RMS = 1.228 V RMS = +4.0 dBu"
//   "Unit: dBFS · not calibrated"
import { fmtVolts, fmtUnit, isRatio, isCalibratedUnit, DBU_REF_VRMS } from './units.js';

const oneLine = (s) =>
  String(s ?? '')
    .replace(/[\r\n]+/g, ' ')
    .trim();

// "1.228 V RMS = +4.0 dBu": what a digital RMS of 1 (0 dBFS RMS) is in volts.
export function ratioText(ratio) {
  if (!isRatio(ratio)) return 'none';
  const v = fmtVolts(ratio);
  return `${v.num} ${v.unit} RMS = ${fmtUnit(20 * Math.log10(ratio / DBU_REF_VRMS), 'dBu')}`;
}

// unit: the unit the figures are in; inRatio, outRatio: the input's and the
// output's ratio (V/FS) or null; device: the device's name as shown (with
// its pair). A calibrated unit without an input ratio cannot have given the
// figures: the line says dBFS then, and that the unit was not available.
export function calibrationLine({ unit = 'dBFS', inRatio = null, outRatio = null, device = '', outDevice = '' } = {}) {
  const parts = [];
  const dev = oneLine(device),
    outDev = oneLine(outDevice);
  if (isCalibratedUnit(unit) && !isRatio(inRatio)) parts.push(`Unit: dBFS (${unit} needs a calibration)`);
  else parts.push(`Unit: ${unit === 'V' ? 'V RMS (peaks in Vpk)' : unit}`);
  if (isRatio(inRatio))
    parts.push(`input calibration${dev ? ' (' + dev + ')' : ''}: 0 dBFS RMS = ${ratioText(inRatio)}`);
  else parts.push('input not calibrated');
  if (isRatio(outRatio))
    parts.push(`output calibration${outDev ? ' (' + outDev + ')' : ''}: 0 dBFS RMS = ${ratioText(outRatio)}`);
  if (isCalibratedUnit(unit) && isRatio(inRatio) && unit !== 'V')
    parts.push('peaks and spectrum levels read as the RMS of a sine with that peak');
  return parts.join(' · ');
}
