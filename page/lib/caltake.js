// Taking a calibration. Input: a steady tone at the input, read by the
// meters (RMS per channel, dBFS) and the harmonics (frequency, Hz), and what
// a voltmeter reads of it (V RMS) give the ratio V/FS: volts RMS per unit of
// digital RMS. Output: the generator's sine at a known LEVEL (dBFS, the
// sine's amplitude) and what the voltmeter reads at the output give the same
// ratio for the output. Refusals carry their reason as a sentence.
import { fmtFreqHz } from './fmt.js';
import { fixed1 } from './scale.js';
import { parseMeterReading } from './calentry.js';
import { isRatio } from './units.js';

export const STEADY_SPREAD_DB = 0.1; // dB: more movement than this is no steady tone
export const TONE_MIN_DBFS = -60; // dBFS RMS: a channel at or below carries no tone
export const PAIR_MATCH_DB = 0.2; // dB: both channels of a pair must agree this well
export const MIN_READINGS = 5; // readings per channel before a tone is judged

// levelsDbfs: per channel, the recent RMS readings (dBFS, oldest first; an
// array or typed array each); freqHz: the fundamental the harmonics read
// (NaN or null when there is none). Gives { ok, reason, freqHz, levelDbfs
// (RMS of the tone, the mean over the channels that carry it), channels
// (their indices), spreadDb (the largest movement seen) }.
export function checkTone(levelsDbfs, freqHz) {
  const out = { ok: false, reason: '', freqHz: NaN, levelDbfs: NaN, channels: [], spreadDb: NaN };
  const chans = Array.isArray(levelsDbfs) ? levelsDbfs : [];
  if (!chans.length || chans.some((c) => !c || c.length < MIN_READINGS)) {
    out.reason = "Wait a moment: the tone's level is still being read.";
    return out;
  }
  let spread = 0;
  const means = [];
  for (let c = 0; c < chans.length; c++) {
    const r = chans[c];
    let lo = Infinity,
      hi = -Infinity,
      sum = 0;
    for (let i = 0; i < r.length; i++) {
      const v = typeof r[i] === 'number' && r[i] === r[i] ? r[i] : -Infinity;
      if (v < lo) lo = v;
      if (v > hi) hi = v;
      sum += v;
    }
    if (!(hi > TONE_MIN_DBFS)) continue; // silent channel: not part of the tone
    spread = Math.max(spread, hi - lo);
    out.channels.push(c);
    means.push(sum / r.length);
  }
  out.spreadDb = spread;
  if (!out.channels.length) {
    out.reason = `No tone: nothing is above ${TONE_MIN_DBFS} dBFS. Feed a steady tone (for example 1 kHz) to the input.`;
    return out;
  }
  if (!(spread <= STEADY_SPREAD_DB + 1e-9)) {
    // dB sums are not exact: 0.1 dB is steady
    out.reason = Number.isFinite(spread)
      ? `The level moves by ${spread.toFixed(2)} dB: wait for a steady tone (within ${STEADY_SPREAD_DB} dB).`
      : 'The level drops out: wait for a steady tone.';
    return out;
  }
  if (means.length > 1 && Math.max(...means) - Math.min(...means) > PAIR_MATCH_DB) {
    out.reason =
      `The channels read ${means.map((m) => fixed1(m)).join(' and ')} dBFS: one calibration serves the pair, ` +
      'so feed both the same tone at the same gain, or the tone to one channel only.';
    return out;
  }
  if (!(typeof freqHz === 'number' && freqHz > 0 && Number.isFinite(freqHz))) {
    out.reason = 'No tone frequency is read: the input carries noise or several tones, not one steady tone.';
    return out;
  }
  out.freqHz = freqHz;
  out.levelDbfs = means.reduce((a, b) => a + b, 0) / means.length;
  out.ok = true;
  return out;
}

// The card's line for the tone as it is seen: "1.00 kHz at -20.0 dBFS RMS";
// "—" without a tone.
export function toneText(tone) {
  if (!tone || !tone.ok) return '—';
  return `${fmtFreqHz(tone.freqHz)} at ${fixed1(tone.levelDbfs)} dBFS RMS`;
}

// Ratio (V/FS) of an input whose tone reads levelDbfs (RMS) while the meter
// reads vrms; NaN when either is not a usable number.
export function inputRatio(vrms, levelDbfs) {
  if (!(vrms > 0) || !Number.isFinite(vrms) || !Number.isFinite(levelDbfs)) return NaN;
  const r = vrms / Math.pow(10, levelDbfs / 20);
  return isRatio(r) ? r : NaN;
}

// Ratio (V/FS) of an output playing a sine of amplitude genLevelDbfs while
// the meter reads vrms: the sine's digital RMS is its amplitude / sqrt 2.
export function outputRatio(vrms, genLevelDbfs) {
  if (!(vrms > 0) || !Number.isFinite(vrms) || !Number.isFinite(genLevelDbfs)) return NaN;
  const r = vrms / (Math.pow(10, genLevelDbfs / 20) / Math.SQRT2);
  return isRatio(r) ? r : NaN;
}

// The input calibration from a tone (checkTone's result) and the typed
// reading: { ok, ratio, vrms, reason }.
export function takeInput(tone, readingText, defaultUnit = null) {
  if (!tone || !tone.ok) return { ok: false, ratio: NaN, vrms: NaN, reason: tone ? tone.reason : 'No tone is read.' };
  const e = parseMeterReading(readingText, defaultUnit);
  if (!e.ok) return { ok: false, ratio: NaN, vrms: NaN, reason: e.reason };
  const ratio = inputRatio(e.vrms, tone.levelDbfs);
  if (!isRatio(ratio))
    return { ok: false, ratio: NaN, vrms: e.vrms, reason: 'The reading and the tone give no usable calibration.' };
  return { ok: true, ratio, vrms: e.vrms, reason: '' };
}

// The output calibration from the generator's state ({ on, wave, levelDbfs })
// and the typed reading: { ok, ratio, vrms, reason }.
export function takeOutput(gen, readingText, defaultUnit = null) {
  const no = (reason, vrms = NaN) => ({ ok: false, ratio: NaN, vrms, reason });
  if (!gen || !gen.on) return no("Start the generator's tone first, then read the output with the meter.");
  if (gen.wave !== 'sine') return no("Set the generator to a sine: the calibration is read off a sine's RMS.");
  const e = parseMeterReading(readingText, defaultUnit);
  if (!e.ok) return no(e.reason);
  const ratio = outputRatio(e.vrms, gen.levelDbfs);
  if (!isRatio(ratio)) return no('The reading and the LEVEL give no usable calibration.', e.vrms);
  return { ok: true, ratio, vrms: e.vrms, reason: '' };
}
