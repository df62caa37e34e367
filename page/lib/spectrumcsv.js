// The spectrum as CSV text: comment lines naming the source and device, the
// rate, the unit and calibration and the date, then a header row and one row
// per bin: frequency (Hz), the level of each channel in the chosen unit and,
// when asked, each channel's held peak. Spectrum levels are dBFS of a sine's
// amplitude (a full-scale sine reads 0); in dBu, dBV and V they are that
// sine's RMS. Every finite level is written, however low; a bin with no
// number (NaN, -Infinity) is an empty field. Numbers
// use a point and no grouping; volts are in V (no prefix), so a column keeps
// one unit.
import { convertDbfs, isRatio, isCalibratedUnit } from './units.js';
import { calibrationLine } from './calline.js';

const oneLine = (s) =>
  String(s ?? '')
    .replace(/[\r\n]+/g, ' ')
    .trim();

function field(v, unit) {
  if (!Number.isFinite(v)) return '';
  if (unit === 'V') return v === 0 ? '' : v.toPrecision(6);
  return v.toFixed(2);
}

// The column suffix of a unit: dbfs, dbu, dbv, vrms.
const SUFFIX = { dBFS: 'dbfs', dBu: 'dbu', dBV: 'dbv', V: 'vrms' };

// freqHz: bin frequencies (Hz); levelsDbfs: per channel, the level per bin
// (dBFS, as freqHz); heldDbfs: per channel, the held peaks per bin, or null;
// unit: 'dBFS', 'dBu', 'dBV' or 'V'; ratio: the input's V/FS (needed for a
// calibrated unit); meta: { source, device (name with its pair), rate (Hz),
// date (a Date or text), fftSize }; names: channel names (default L, R).
// A calibrated unit without a ratio writes dBFS and says so in the header.
export function spectrumCsv({
  freqHz,
  levelsDbfs,
  heldDbfs = null,
  unit = 'dBFS',
  ratio = null,
  meta = {},
  names = ['L', 'R'],
}) {
  const u = isCalibratedUnit(unit) && !isRatio(ratio) ? 'dBFS' : unit in SUFFIX ? unit : 'dBFS';
  const date = meta.date instanceof Date ? meta.date.toISOString() : oneLine(meta.date);
  const chans = (levelsDbfs || []).slice(0, names.length);
  const held = heldDbfs ? heldDbfs.slice(0, chans.length) : [];
  const lines = [
    '# TRACELUX spectrum',
    `# source: ${oneLine(meta.source) || 'unknown'}; device: ${oneLine(meta.device) || 'unknown'}`,
    `# rate: ${Number.isFinite(meta.rate) ? Math.round(meta.rate) + ' Hz' : 'unknown'}` +
      (Number.isFinite(meta.fftSize) ? `; FFT ${meta.fftSize} points` : ''),
    '# ' + calibrationLine({ unit: unit in SUFFIX ? unit : 'dBFS', inRatio: ratio, device: meta.device }),
    `# levels: ${u === 'V' ? 'V RMS of the sine in each bin' : u === 'dBFS' ? 'dBFS, a full-scale sine reads 0' : u + ' of the sine in each bin'}` +
      (held.length ? '; held peaks as well' : ''),
    `# date: ${date || 'unknown'}`,
  ];
  const cols = ['frequency_hz'];
  chans.forEach((_, c) => cols.push(`${names[c]}_${SUFFIX[u]}`));
  held.forEach((_, c) => cols.push(`${names[c]}_held_${SUFFIX[u]}`));
  lines.push(cols.join(','));
  const n = freqHz ? freqHz.length : 0;
  const row = new Array(cols.length);
  for (let i = 0; i < n; i++) {
    row[0] = freqHz[i].toFixed(2);
    let k = 1;
    for (const ch of chans) row[k++] = field(convertDbfs(ch[i], 'sine', u, ratio, -Infinity), u);
    for (const ch of held) row[k++] = field(convertDbfs(ch[i], 'sine', u, ratio, -Infinity), u);
    lines.push(row.join(','));
  }
  return lines.join('\n') + '\n';
}
