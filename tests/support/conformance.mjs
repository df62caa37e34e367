// Loudness-meter conformance: EBU Tech 3341 (cases 1-23) and Tech 3342
// (cases 1-4) through the page's own meter bank, fed as the native bridge
// feeds it ((left, right) frames in stream blocks, display frames at 60 per second).
// The published reference files are read from ../shared/testdata/ebu-3341
// (relative to the repository; $TRACELUX_EBU_DIR names another folder) where
// they exist; every other case with a published definition is synthesised
// here as the case describes it. Only cases that need programme material, or
// more than two channels, read "not applicable".
//
// Every case gives one or more rows: { case, signal, what, expected, lo, hi,
// reading, pass }, with lo/hi the accepted deviation from expected.
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { MeterRig, toneSegments, RATE } from './meter_rig.mjs';
import { readWav } from './wav.mjs';

const envDir = process.env.TRACELUX_EBU_DIR;
export const EBU_DIR = envDir ? envDir.replace(/\/?$/, '/')
  : fileURLToPath(new URL('../../../shared/testdata/ebu-3341/', import.meta.url));
export const EBU_DIR_SHOWN = '../shared/testdata/ebu-3341';

// Runs L, R through a fresh rig; returns the per-frame records and the rig.
function run(L, R = L, opts = {}) {
  const rig = new MeterRig(opts.rate || RATE);
  const seen = [];
  rig.feed(L, R, (M, t) => seen.push({ t, ...M }));
  return { rig, seen, last: seen[seen.length - 1] || rig.frame() };
}

function wav(name) {
  const w = readWav(EBU_DIR + name);
  if (w.rate !== RATE) throw new Error(`${name}: ${w.rate} Hz`);
  return w.channels;
}

const rep = (n, parts) => Array(n).fill(parts).flat();

// True-peak signals (Tech 3341 cases 15-23) as the cases define them: 3.2 s at
// 48 kHz, faded in and out over 0.5 s with a raised cosine so that their ends
// add no peaks of their own. Times are in samples.
const TP_LENGTH = 153600;
const TP_FADE = 24000;
const fade = (i) => {
  const e = Math.min(i, TP_LENGTH - 1 - i);
  return e >= TP_FADE ? 1 : 0.5 - 0.5 * Math.cos(Math.PI * e / TP_FADE);
};

// A sine at rate/`div` of `amp` (of full scale) starting at `phaseDeg`.
export function tpSine(div, amp, phaseDeg) {
  const x = new Float32Array(TP_LENGTH);
  const ph = phaseDeg * Math.PI / 180;
  for (let i = 0; i < TP_LENGTH; i++) x[i] = amp * fade(i) * Math.sin(2 * Math.PI * i / div + ph);
  return x;
}

// Ideal low-pass at 0.45 of the rate, Hann-windowed over +-64 samples.
const LP_HALF = 64;
const lowpass = (t) => {
  if (Math.abs(t) >= LP_HALF) return 0;
  const c = 0.9;  // twice the cut-off, per sample rate
  const sinc = t === 0 ? c : Math.sin(Math.PI * c * t) / (Math.PI * t);
  return sinc * (0.5 + 0.5 * Math.cos(Math.PI * t / LP_HALF));
};

// One period of rate/4 at full scale in a sine of rate/6 at half scale,
// band-limited, its start `offset` samples after a sample instant (cases
// 20-23 use four offsets). Scaled so that the band-limited signal's own
// peak between samples, found on a grid of 1/32 sample, is full scale.
export function tpBurst(offset) {
  const t0 = Math.round(TP_LENGTH * 0.472) + offset;
  const base = (t) => 0.5 * Math.sin(2 * Math.PI * (t - t0) / 6);
  // The burst's difference from the base signal, integrated against the
  // low-pass on a grid of 1/64 sample.
  const STEP = 1 / 64;
  const taus = [];
  for (let tau = t0 + STEP / 2; tau < t0 + 4; tau += STEP) taus.push([tau, Math.sin(Math.PI / 2 * (tau - t0)) - base(tau)]);
  const at = (t) => {
    let v = base(t);
    for (const [tau, d] of taus) v += d * lowpass(t - tau) * STEP;
    return v;
  };
  let peak = 0;
  for (let t = t0 - LP_HALF; t <= t0 + 4 + LP_HALF; t += 1 / 32) peak = Math.max(peak, Math.abs(at(t)));
  const x = new Float32Array(TP_LENGTH);
  for (let i = 0; i < TP_LENGTH; i++) {
    const near = i > t0 - LP_HALF - 1 && i < t0 + 4 + LP_HALF + 1;
    x[i] = (near ? at(i) : base(i) * fade(i)) / peak;
  }
  return x;
}

// Bursts of a 1 kHz tone, each after its own silence; the maximum of `key`
// (momentaryMax or shortTermMax) is read per burst, with a reset (RESET) before each.
function burstMaxima(bursts, key) {
  const rig = new MeterRig();
  const out = [];
  for (const [silence, sec, level] of bursts) {
    rig.bank.resetIntegrated();
    const x = toneSegments([[silence, null], [sec, level], [0.5, null]]);
    rig.feed(x, x);
    out.push(rig.frame()[key]);
  }
  return out;
}

const row = (c, signal, what, expected, lo, hi, reading, unit) => ({
  case: c, signal, what, expected, lo, hi, reading, unit,
  pass: Number.isFinite(reading) && reading >= expected + lo - 1e-9 && reading <= expected + hi + 1e-9,
});
const na = (c, signal, why) => ({ case: c, signal, what: '', expected: NaN, lo: 0, hi: 0, reading: NaN, unit: '', pass: null, why });
const range = (seen, key, from, to) => {
  const v = seen.filter((s) => s.t >= from && s.t <= to).map((s) => s[key]);
  return [Math.min(...v), Math.max(...v)];
};

// The case table: each entry runs and returns its rows.
export function cases() {
  const haveFiles = existsSync(EBU_DIR);
  const file = (name, synth) => {
    if (haveFiles && existsSync(EBU_DIR + name)) return { src: name, ch: wav(name) };
    const x = synth();
    return { src: 'synthesised', ch: [x, x] };
  };
  const tone = (segs) => () => toneSegments(segs);
  const loud = (c, seg, keys, want, srcName) => () => {
    const f = srcName ? file(srcName, tone(seg)) : { src: 'synthesised', ch: [toneSegments(seg)] };
    const { last } = run(f.ch[0], f.ch[1] || f.ch[0]);
    return keys.map(([k, what]) => row(c, f.src, what, want, -0.1, 0.1, last[k], 'LUFS'));
  };
  const tp = (c, name, want, synth) => () => {
    const f = file(name, synth);
    const { last } = run(f.ch[0], f.ch[1]);
    return [row(c, f.src, 'max true peak', want, -0.4, 0.2, last.truePeakMax, 'dBTP')];
  };
  const lra = (c, seg, want) => () => {
    const { last } = run(toneSegments(seg));
    return [row(c, 'synthesised', 'LRA', want, -1, 1, last.loudnessRange, 'LU')];
  };
  const MI = [['momentary', 'M'], ['shortTerm', 'S'], ['integrated', 'I']];
  return [
    ['3341-1', loud('3341-1', [[20, -23]], MI, -23, 'seq-3341-1-16bit.wav')],
    ['3341-2', loud('3341-2', [[20, -33]], MI, -33, 'seq-3341-2-16bit.wav')],
    ['3341-3', loud('3341-3', [[10, -36], [60, -23], [10, -36]], [['integrated', 'I']], -23)],
    ['3341-4', loud('3341-4', [[10, -72], [10, -36], [60, -23], [10, -36], [10, -72]], [['integrated', 'I']], -23)],
    ['3341-5', loud('3341-5', [[20, -26], [20.1, -20], [20, -26]], [['integrated', 'I']], -23)],
    ['3341-6', () => [na('3341-6', '5.0 channels', 'five-channel signal; the instrument meters two channels')]],
    ['3341-7', () => [na('3341-7', 'programme', 'authentic programme material, not among the reference files')]],
    ['3341-8', () => [na('3341-8', 'programme', 'authentic programme material, not among the reference files')]],
    ['3341-9', () => {
      const { seen } = run(toneSegments(rep(20, [[1.34, -20], [1.66, -30]])));
      const [lo, hi] = range(seen, 'shortTerm', 3, 60);
      return [row('3341-9', 'synthesised', 'min S after 3 s', -23, -0.1, 0.1, lo, 'LUFS'),
        row('3341-9', 'synthesised', 'max S after 3 s', -23, -0.1, 0.1, hi, 'LUFS')];
    }],
    ['3341-10', () => {
      const rows = [];
      const f = file('seq-3341-10-1-24bit.wav', tone([[0.15, null], [3, -23], [1, null]]));
      rows.push(row('3341-10-1', f.src, 'max S', -23, -0.1, 0.1, run(f.ch[0], f.ch[1] || f.ch[0]).last.shortTermMax, 'LUFS'));
      // Further offsets that fall between any 10 ms grid.
      const maxS = burstMaxima(Array.from({ length: 19 }, (_, k) => [0.1513 + 0.0173 * (k + 1), 3, -23]), 'shortTermMax');
      maxS.forEach((v, k) => rows.push(row(`3341-10-${k + 2}`, 'synthesised', 'max S', -23, -0.1, 0.1, v, 'LUFS')));
      return rows;
    }],
    ['3341-11', () => {
      const levels = Array.from({ length: 20 }, (_, k) => -38 + k);
      const maxS = burstMaxima(levels.map((lv, k) => [0.5 + 0.0371 * k, 3, lv]), 'shortTermMax');
      return maxS.map((v, k) => row(`3341-11-${k + 1}`, 'synthesised', 'max S', levels[k], -0.1, 0.1, v, 'LUFS'));
    }],
    ['3341-12', () => {
      const f = file('seq-3341-12-24bit.wav', tone(rep(25, [[0.18, -20], [0.22, -30]])));
      const [lo, hi] = range(run(f.ch[0], f.ch[1] || f.ch[0]).seen, 'momentary', 1, 9.5);
      return [row('3341-12', f.src, 'min M after 1 s', -23, -0.1, 0.1, lo, 'LUFS'),
        row('3341-12', f.src, 'max M after 1 s', -23, -0.1, 0.1, hi, 'LUFS')];
    }],
    ['3341-13', () => {
      const rows = [];
      const offsets = Array.from({ length: 20 }, (_, k) => 0.02 + 0.36 * k / 19);
      offsets.forEach((off, k) => {
        const name = k === 0 ? 'seq-3341-13-1-24bit.wav' : k === 19 ? 'seq-3341-13-20-24bit.wav' : '';
        if (!name) return;
        const f = file(name, tone([[off, null], [0.4, -23], [1, null]]));
        rows.push(row(`3341-13-${k + 1}`, f.src, 'max M', -23, -0.1, 0.1, run(f.ch[0], f.ch[1] || f.ch[0]).last.momentaryMax, 'LUFS'));
      });
      const mid = offsets.slice(1, 19);
      burstMaxima(mid.map((o) => [o, 0.4, -23]), 'momentaryMax')
        .forEach((v, k) => rows.push(row(`3341-13-${k + 2}`, 'synthesised', 'max M', -23, -0.1, 0.1, v, 'LUFS')));
      return rows.sort((a, b) => Number(a.case.split('-')[2]) - Number(b.case.split('-')[2]));
    }],
    ['3341-14', () => {
      const levels = Array.from({ length: 20 }, (_, k) => -38 + k);
      const maxM = burstMaxima(levels.map((lv, k) => [0.3 + 0.0137 * k, 0.4, lv]), 'momentaryMax');
      return maxM.map((v, k) => row(`3341-14-${k + 1}`, 'synthesised', 'max M', levels[k], -0.1, 0.1, v, 'LUFS'));
    }],
    // rate/4, /6 and /8 at half scale with sample peaks below their true peaks.
    ...[[15, 4, 0], [16, 4, 45], [17, 6, 60], [18, 8, 67.5]].map(([n, div, ph]) =>
      [`3341-${n}`, tp(`3341-${n}`, `seq-3341-${n}.wav`, -6, () => tpSine(div, 0.5, ph))]),
    // rate/4 at 1.41 of full scale, phase 45°: samples at full scale, +3 dBTP.
    ['3341-19', tp('3341-19', 'seq-3341-19.wav', 3, () => tpSine(4, Math.SQRT2, 45))],
    ...[20, 21, 22, 23].map((n, k) =>
      [`3341-${n}`, tp(`3341-${n}`, `seq-3341-${n}.wav`, 0, () => tpBurst(k / 4))]),
    ['3342-1', lra('3342-1', [[20, -20], [20, -30]], 10)],
    ['3342-2', lra('3342-2', [[20, -20], [20, -15]], 5)],
    ['3342-3', lra('3342-3', [[20, -40], [20, -20]], 20)],
    ['3342-4', lra('3342-4', [[20, -50], [20, -35], [20, -20], [20, -35], [20, -50]], 15)],
  ];
}

// The cases that cannot be run here: programme material (not published as a
// definition), and a five-channel signal for a two-channel instrument.
export const NOT_APPLICABLE = new Set(['3341-6', '3341-7', '3341-8']);

// Runs every case; rows of all of them, in order. A case with a published
// definition that gave no reading is a miss.
export function runConformance() {
  const rows = [];
  for (const [name, fn] of cases()) {
    const got = fn();
    if (!got.length) got.push(na(name, '—', 'no rows'));
    for (const r of got) {
      if (r.pass === null && !NOT_APPLICABLE.has(name)) rows.push({ ...r, pass: false, what: 'missing: ' + r.why });
      else rows.push(r);
    }
  }
  return rows;
}

const sgn = (v) => (v >= 0 ? '+' : '−') + Math.abs(v).toFixed(1);
const num = (v, d = 2) => (Number.isFinite(v) ? v.toFixed(d).replace('-', '−') : '—');

// The published table (Markdown).
export function conformanceMarkdown(rows) {
  const counted = rows.filter((r) => r.pass !== null);
  const passed = counted.filter((r) => r.pass).length;
  const out = [
    '# Loudness-meter conformance',
    '',
    'Generated by `scripts/conformance`: every case below runs through the analyzer page\'s own meter modules,',
    'fed as the native sample stream feeds them (48 kHz, right/left pairs in stream blocks, display frames at 60',
    'per second). Maxima are the meters\' own `momentaryMax`, `shortTermMax` and `truePeakMax` fields, reset',
    'before each measurement. Signals come from the published reference files in `' + EBU_DIR_SHOWN + '` (or',
    '`$TRACELUX_EBU_DIR`) where they exist, and are synthesised from the case descriptions otherwise: 1 kHz',
    'stereo sines, in phase, levels as per-channel peak; for true peak (3341-15 to -23), sines at a quarter, a',
    'sixth and an eighth of the rate, faded in and out, and one band-limited period at a quarter of the rate in',
    'a sine at a sixth, at four offsets between samples. Without the files every case but 3341-6 to -8 is',
    'synthesised; those three need programme material or five channels.',
    '',
    `**${passed} of ${counted.length} readings pass.**`,
    '',
    '| Case | Signal | Reading of | Expected | Tolerance | Reading | Pass |',
    '|---|---|---|---|---|---|---|',
  ];
  for (const r of rows) {
    if (r.pass === null) {
      out.push(`| ${r.case} | ${r.signal} | — | — | — | — | not applicable: ${r.why} |`);
      continue;
    }
    const tol = -r.lo === r.hi ? `±${r.hi.toFixed(1)}` : `${sgn(r.hi)}/${sgn(r.lo)}`;
    out.push(`| ${r.case} | ${r.signal} | ${r.what} | ${num(r.expected, 1)} ${r.unit} | ${tol} | ${num(r.reading)} | ${r.pass ? 'yes' : '**NO**'} |`);
  }
  return out.join('\n') + '\n';
}
