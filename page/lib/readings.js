// The plain-text summary of the current readings ("Copy readings").
import { fmtF0, fmtHarmDb, thdSpan } from './harmonics.js';
import { fixed1 } from './scale.js';

const NONE = -99;

// A loudness, range or maximum with its unit; "—" for no value (-99 and below).
export function fmtReading(v, unit, digits = 1) {
  if (typeof v !== 'number' || !(v > NONE)) return '—';
  return (digits === 1 ? fixed1(v) : v.toFixed(digits)) + ' ' + unit;
}

// A live level with its unit: at or below -99 dB it reads "-∞", as on the
// levels view; "—" when there is no number at all.
export function fmtLevel(v, unit, digits = 1) {
  if (typeof v !== 'number' || v !== v) return '—';
  return (v <= NONE ? '-∞' : digits === 1 ? fixed1(v) : v.toFixed(digits)) + ' ' + unit;
}

// A percentage with enough digits for small values.
export function fmtPercent(p) {
  if (!Number.isFinite(p)) return '—';
  return (p >= 1 ? p.toFixed(2) : p >= 0.01 ? p.toFixed(3) : p.toFixed(4)) + ' %';
}

// M: the meter record; h: a harmonic analysis (f0, thd, thdn, harm, noSig)
// or null; info: { source, rate (Hz), time (text), held, unitLine (the unit
// and calibration, a line of its own), level (dbfs, kind) -> text: peak, true
// peak and RMS in the unit shown; dBFS and dBTP without it }.
export function readingsText(M, h, info) {
  const m = M || {};
  const one = (v, unit, kind) => (info.level ? info.level(v, kind) : fmtLevel(v, unit));
  const lr = (k, unit, kind) =>
    `${one(m[k], unit, kind)} (L ${one(m[k + 'L'], unit, kind)}, R ${one(m[k + 'R'], unit, kind)})`;
  const lines = [
    'TRACELUX readings' + (info.time ? ' · ' + info.time : ''),
    `Source: ${info.source} · ${info.rate ? Math.round(info.rate) + ' Hz' : 'rate unknown'}` +
      (info.held ? ' · HOLD' : ''),
    ...(info.unitLine ? [info.unitLine] : []),
    '',
    `Peak: ${lr('peakDb', 'dBFS', 'peak')}`,
    `True peak: ${lr('truePeakDb', 'dBTP', 'peak')}`,
    `RMS: ${lr('rmsDb', 'dBFS', 'rms')}`,
    `Momentary: ${fmtReading(m.momentary, 'LUFS')} (max ${fmtReading(m.momentaryMax, 'LUFS')})`,
    `Short-term: ${fmtReading(m.shortTerm, 'LUFS')} (max ${fmtReading(m.shortTermMax, 'LUFS')})`,
    `Integrated: ${fmtReading(m.integrated, 'LUFS')}`,
    `Loudness range: ${fmtReading(m.loudnessRange, 'LU')}`,
    `True peak max: ${fmtReading(m.truePeakMax, 'dBTP')}`,
    '',
  ];
  if (!h || h.noSig) {
    lines.push('Harmonics: no signal');
  } else {
    lines.push(`f0: ${fmtF0(h.f0)} Hz`);
    const span = thdSpan(h.harm);
    if (span === null) {
      lines.push(
        `THD: no harmonics in band (all above ${fmtF0((info.rate || 0) / 2)} Hz) · THD+N: ${fmtPercent(h.thdn)}`
      );
    } else {
      lines.push(`THD${span ? ' (' + span + ')' : ''}: ${fmtPercent(h.thd)} · THD+N: ${fmtPercent(h.thdn)}`);
    }
    const parts = [];
    for (let k = 0; k < h.harm.length; k++) {
      const t = fmtHarmDb(h.harm[k]);
      parts.push(`H${k + 2} ${t === '—' ? t : t + ' dB'}`);
    }
    lines.push('Harmonics (re f0): ' + parts.join(', ') + (span !== '' ? ' (— above half the sample rate)' : ''));
  }
  return lines.join('\n') + '\n';
}
