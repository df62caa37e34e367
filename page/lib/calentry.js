// A voltmeter's reading as the user types it on the calibration card:
// "1.228 V", "775 mV", "0 dBu", "+4", "-10 dBV", "1,228 V", "12 µV".
// The result is volts RMS, or a refusal with its reason as a sentence.
import { DBU_REF_VRMS, DBV_REF_VRMS } from './units.js';

export const READING_MIN_VRMS = 1e-6; // below: not a calibration tone a meter reads
export const READING_MAX_VRMS = 1000; // above: not a bench level

// Unit words, lower case, with spaces removed; the value is the unit and
// the factor to volts (volt units) or null (dB units).
const UNIT_WORDS = new Map([
  ['v', ['V', 1]],
  ['vrms', ['V', 1]],
  ['mv', ['V', 1e-3]],
  ['mvrms', ['V', 1e-3]],
  ['µv', ['V', 1e-6]],
  ['μv', ['V', 1e-6]],
  ['uv', ['V', 1e-6]],
  ['µvrms', ['V', 1e-6]],
  ['uvrms', ['V', 1e-6]],
  ['dbu', ['dBu', null]],
  ['dbv', ['dBV', null]],
]);

const NUMBER = /^[+-]?(\d+([.,]\d*)?|[.,]\d+)(e[+-]?\d+)?/i;

// text: what was typed; defaultUnit: the card's unit ('V', 'dBu' or 'dBV')
// for a bare number, or null to ask for one. Gives { ok: true, vrms, value,
// unit } (value in unit as entered; mV and µV are given as V) or
// { ok: false, reason }.
export function parseMeterReading(text, defaultUnit = null) {
  if (typeof text !== 'string') return { ok: false, reason: 'Enter what the meter reads.' };
  // Typographic minus and non-breaking spaces as a keyboard or a paste gives them.
  const s = text
    .replace(/[\u2212\u2013]/g, '-')
    .replace(/[\u00a0\u202f]/g, ' ')
    .trim();
  if (s === '') return { ok: false, reason: 'Enter what the meter reads.' };
  const m = NUMBER.exec(s);
  if (!m) return { ok: false, reason: `"${text.trim()}" does not start with a number.` };
  const numText = m[0];
  const num = Number(numText.replace(',', '.'));
  const rest = s.slice(numText.length).replace(/\s+/g, '').toLowerCase();
  if (/^[\d.,+-]/.test(rest)) return { ok: false, reason: `"${s}" is not one number.` };
  let unit, factor;
  if (rest === '') {
    if (!defaultUnit) return { ok: false, reason: 'Say the unit: V, mV, dBu or dBV.' };
    unit = defaultUnit;
    factor = defaultUnit === 'V' ? 1 : null;
  } else if (UNIT_WORDS.has(rest)) {
    [unit, factor] = UNIT_WORDS.get(rest);
  } else {
    return { ok: false, reason: `"${s.slice(numText.length).trim()}" is not a unit here: use V, mV, µV, dBu or dBV.` };
  }
  if (!Number.isFinite(num)) return { ok: false, reason: `"${numText}" is not a number.` };
  let vrms;
  if (factor !== null) {
    if (!(num > 0)) return { ok: false, reason: 'A reading in volts must be above 0 V.' };
    vrms = num * factor;
  } else if (unit === 'dBu' || unit === 'dBV') {
    vrms = (unit === 'dBu' ? DBU_REF_VRMS : DBV_REF_VRMS) * Math.pow(10, num / 20);
  } else {
    return { ok: false, reason: 'Unknown unit: ' + unit + '.' };
  }
  if (!(vrms >= READING_MIN_VRMS && vrms <= READING_MAX_VRMS)) {
    return { ok: false, reason: 'The reading must lie between 1 µV and 1000 V RMS.' };
  }
  return { ok: true, vrms, value: factor !== null ? vrms : num, unit };
}
