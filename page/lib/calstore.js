// The calibrations kept between sessions: per device (by its key; the system
// default counts as a device) and channel pair ("1/2", "3/4", or "3" for one
// channel as mono), an input ratio and an output ratio, each in volts RMS per
// unit of digital RMS (V/FS), or none.
//
// Held as a Map of device key -> Map of pair -> { in, out } (a ratio or
// null); never changed in place: the with* functions give a new one. Stored
// in the settings store under one key as JSON text, a list of
// { device, pair, in, out } rows. Read back, each value is checked like the
// other settings: a ratio that is not a finite positive number is dropped (that
// side falls back to none), the row is named in the notice, and the cleaned
// text is written back.
import { storeIn, loadFrom } from './settings.js';
import { isRatio } from './units.js';

export const CAL_STORE_KEY = 'cal';
export const DEFAULT_PAIR = '1/2';
const PAIR_RE = /^[1-9]\d{0,2}(\/[1-9]\d{0,2})?$/;

// The pair's key: pairKey(3, 4) -> "3/4", pairKey(3) -> "3" (mono), with
// channels counted from 1.
export function pairKey(first, second) {
  return second === undefined || second === null ? String(first) : `${first}/${second}`;
}

// Whether `pair` is a pair key as pairKey writes it.
export function isPairKey(pair) {
  return typeof pair === 'string' && PAIR_RE.test(pair);
}

export function emptyCalibrations() {
  return new Map();
}

// { in, out } of a device and pair: ratios, or null where there is none.
export function calibrationOf(cal, device, pair = DEFAULT_PAIR) {
  const e = cal && cal.get(String(device))?.get(pair);
  return { in: e && isRatio(e.in) ? e.in : null, out: e && isRatio(e.out) ? e.out : null };
}

function withSide(cal, device, pair, side, ratio) {
  if (ratio !== null && !isRatio(ratio))
    throw new RangeError(`calibration ratio must be finite and positive, got ${ratio}`);
  if (!isPairKey(pair)) throw new RangeError(`not a channel pair: ${pair}`);
  const next = new Map(cal);
  const pairs = new Map(next.get(String(device)) || []);
  const e = { ...calibrationOf(cal, device, pair), [side]: ratio };
  if (e.in === null && e.out === null) pairs.delete(pair);
  else pairs.set(pair, e);
  if (pairs.size) next.set(String(device), pairs);
  else next.delete(String(device));
  return next;
}

// A new store with the input (or output) ratio of device and pair set; null
// removes it. A ratio that is not finite and positive is a RangeError.
export function withInput(cal, device, pair, ratio) {
  return withSide(cal, device, pair, 'in', ratio);
}
export function withOutput(cal, device, pair, ratio) {
  return withSide(cal, device, pair, 'out', ratio);
}

// A new store without any calibration of the device (every pair, both sides).
export function withoutDevice(cal, device) {
  const next = new Map(cal);
  next.delete(String(device));
  return next;
}

// The store as text for the settings store.
export function serialiseCalibrations(cal) {
  const rows = [];
  for (const [device, pairs] of cal) {
    for (const [pair, e] of pairs) rows.push({ device, pair, in: e.in, out: e.out });
  }
  return JSON.stringify(rows);
}

// The store from its text. Gives { cal, dropped, corrupt }: dropped lists
// { device, pair, side } for each value that was not a usable ratio ('in',
// 'out', or 'row' for a row without a device or pair); corrupt says that the
// text was not a list at all (everything falls back to none). Nothing stored
// (null, undefined, '') is an empty store, quietly.
export function parseCalibrations(text) {
  let cal = emptyCalibrations();
  const dropped = [];
  if (text === null || text === undefined || text === '') return { cal, dropped, corrupt: false };
  let rows;
  try {
    rows = JSON.parse(String(text));
  } catch (e) {
    rows = undefined;
  }
  if (!Array.isArray(rows)) return { cal, dropped, corrupt: true };
  for (const row of rows) {
    const device = row && typeof row.device === 'string' && row.device !== '' ? row.device : null;
    const pair = row && isPairKey(row.pair) ? row.pair : null;
    if (device === null || pair === null) {
      dropped.push({ device: device ?? '?', pair: pair ?? '?', side: 'row' });
      continue;
    }
    for (const side of ['in', 'out']) {
      const v = row[side];
      if (v === null || v === undefined) continue;
      if (isRatio(v)) cal = withSide(cal, device, pair, side, v);
      else dropped.push({ device, pair, side });
    }
  }
  return { cal, dropped, corrupt: false };
}

// The hint for what parseCalibrations dropped, or '' when nothing was.
// nameOf(deviceKey) gives the device's name as the list shows it.
export function calibrationNotice({ dropped, corrupt }, nameOf = (k) => k) {
  if (corrupt)
    return 'The stored calibrations could not be read and were cleared: levels read in dBFS until calibrated again.';
  if (!dropped.length) return '';
  const what = dropped.map(
    (d) => `${nameOf(d.device)} · ${d.pair}` + (d.side === 'in' ? ' (input)' : d.side === 'out' ? ' (output)' : '')
  );
  return (
    `A stored calibration was not a usable ratio and was removed: ${[...new Set(what)].join(', ')}. ` +
    'Calibrate again to read volts, dBu or dBV there.'
  );
}

// Reads the store from the settings store (getStorage as settings.js takes
// it). A store that had bad values is written back clean; unwritable says
// that this failed. Gives { cal, notice, unwritable }.
export function loadCalibrations(getStorage, nameOf) {
  const r = parseCalibrations(loadFrom(getStorage, CAL_STORE_KEY, null));
  let unwritable = false;
  if (r.corrupt || r.dropped.length) unwritable = !saveCalibrations(getStorage, r.cal);
  return { cal: r.cal, notice: calibrationNotice(r, nameOf), unwritable };
}

// Writes the store; false when the settings store does not keep it.
export function saveCalibrations(getStorage, cal) {
  return storeIn(getStorage, CAL_STORE_KEY, serialiseCalibrations(cal));
}
