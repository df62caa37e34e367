// Level and loudness meters against EBU Tech 3341 and the display's own rules,
// fed as the native bridge feeds them (48 kHz, (left, right) frames, display frames at 60/s).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { MeterRig, toneSegments, RATE } from '../../support/meter_rig.mjs';
import { readWav } from '../../support/wav.mjs';
import { windowPlan } from '../../../page/lib/loudness.js';

const EBU_DIR = fileURLToPath(new URL('../../../../shared/testdata/ebu-3341/', import.meta.url));
const haveEbu = existsSync(EBU_DIR);
const noEbu = haveEbu ? false : `EBU Tech 3341 signals not found at ../shared/testdata/ebu-3341`;

const near = (got, want, tol, what) =>
  assert.ok(Math.abs(got - want) <= tol, `${what}: ${got.toFixed(3)}, want ${want} ±${tol}`);

// Runs a signal through the rig and collects per-frame readings.
function run(L, R = L, rig = new MeterRig()) {
  const seen = [];
  rig.feed(L, R, (M, t) => seen.push({ t, ...M }));
  return { rig, seen, last: seen[seen.length - 1] };
}
const range = (seen, key, from, to = Infinity) => {
  const v = seen.filter((s) => s.t >= from && s.t <= to).map((s) => s[key]);
  return [Math.min(...v), Math.max(...v)];
};

test('EBU Tech 3341 cases, synthesised 1 kHz tones', async (t) => {
  const rep = (n, parts) => Array(n).fill(parts).flat();
  const cases = [
    { name: '1', seg: [[20, -23]], M: -23, S: -23, I: -23 },
    { name: '2', seg: [[20, -33]], M: -33, S: -33, I: -33 },
    { name: '3', seg: [[10, -36], [60, -23], [10, -36]], I: -23 },
    { name: '4', seg: [[10, -72], [10, -36], [60, -23], [10, -36], [10, -72]], I: -23 },
    { name: '5', seg: [[20, -26], [20.1, -20], [20, -26]], I: -23 },
    { name: '9', seg: rep(20, [[1.34, -20], [1.66, -30]]), Sconst: [3, 60] },
    { name: '12', seg: rep(25, [[0.18, -20], [0.22, -30]]), Mconst: [1, 10] },
  ];
  for (const c of cases) {
    await t.test(`case ${c.name}`, () => {
      const { seen, last } = run(toneSegments(c.seg));
      if (c.M !== undefined) near(last.momentary, c.M, 0.1, 'M');
      if (c.S !== undefined) near(last.shortTerm, c.S, 0.1, 'S');
      if (c.I !== undefined) near(last.integrated, c.I, 0.1, 'I');
      for (const [key, span] of [['shortTerm', c.Sconst], ['momentary', c.Mconst]]) {
        if (!span) continue;
        const [lo, hi] = range(seen, key, ...span);
        near(lo, -23, 0.1, `min ${key}`);
        near(hi, -23, 0.1, `max ${key}`);
      }
    });
  }
});

test('EBU Tech 3341 signal files', { skip: noEbu }, async (t) => {
  const file = (name) => {
    const w = readWav(EBU_DIR + name);
    assert.equal(w.rate, RATE);
    return run(w.channels[0], w.channels[1]);
  };
  await t.test('case 1 and 2: M, S, I', () => {
    for (const [name, want] of [['seq-3341-1-16bit.wav', -23], ['seq-3341-2-16bit.wav', -33]]) {
      const { last } = file(name);
      for (const key of ['momentary', 'shortTerm', 'integrated']) near(last[key], want, 0.1, `${name} ${key}`);
    }
  });
  await t.test('case 10: maximum short-term', () => {
    near(range(file('seq-3341-10-1-24bit.wav').seen, 'shortTerm', 0)[1], -23, 0.1, 'max S');
  });
  await t.test('case 12: momentary constant after 1 s', () => {
    const [lo, hi] = range(file('seq-3341-12-24bit.wav').seen, 'momentary', 1, 10);
    near(lo, -23, 0.1, 'min M');
    near(hi, -23, 0.1, 'max M');
  });
  await t.test('case 13: maximum momentary of a 400 ms burst', () => {
    for (const name of ['seq-3341-13-1-24bit.wav', 'seq-3341-13-20-24bit.wav']) {
      near(range(file(name).seen, 'momentary', 0)[1], -23, 0.1, `${name} max M`);
    }
  });
});

test('channels are weighted and summed, not mixed to mid', () => {
  // Full-scale 997 Hz: both channels 0.0 LUFS; one channel alone -3.0 LUFS.
  const x = toneSegments([[4, 0]], 997);
  const both = run(x).last;
  near(both.rmsDb, -3.01, 0.05, 'RMS both');
  near(both.momentary, 0, 0.05, 'M both');
  near(both.shortTerm, 0, 0.05, 'S both');
  const left = run(x, new Float32Array(x.length)).last;
  near(left.rmsDb, -6.02, 0.05, 'RMS left only');
  near(left.momentary, -3.01, 0.05, 'M left only');
  // Right channel is the first number of each pair: it must land in R.
  const right = run(new Float32Array(x.length), x).last;
  near(right.momentary, -3.01, 0.05, 'M right only');
});

test('silence after a signal: floors, holds and the integrated value', () => {
  const rig = new MeterRig();
  // The tone, then half a second for the last gating block to leave it.
  run(toneSegments([[5, -20], [0.5, null]]), undefined, rig);
  const integratedBefore = rig.M.integrated;
  near(integratedBefore, -20, 0.2, 'I of the tone');
  const { seen, last } = run(new Float32Array(RATE * 4), undefined, rig);
  assert.equal(last.peakDb, -140);
  assert.equal(last.truePeakDb, -140);
  assert.equal(last.rmsDb, -140);
  // Digital silence is below "no value" (-99), as the peak is: the view reads -∞.
  assert.ok(last.momentary <= -99 && last.shortTerm <= -99, `M ${last.momentary}, S ${last.shortTerm}`);
  assert.equal(last.integrated, integratedBefore, 'gated silence leaves I where it was');
  // From a fresh meter, silence alone gives no integrated value.
  assert.equal(run(new Float32Array(RATE)).last.integrated, -99);
  assert.ok(seen.every((s) => s.truePeakHold >= s.peakHold - 1e-9 && s.truePeakDb >= s.peakDb));
});

test('peak hold falls 0.4 dB a frame: 0 dBFS to -60 in 150 frames', () => {
  const rig = new MeterRig();
  const click = new Float32Array(800);
  click[10] = 1;
  rig.push(click);
  rig.frame();
  assert.equal(rig.M.peakHold, 0);
  // The click leaves the 2048-sample block before the next frame.
  rig.push(new Float32Array(2048));
  for (let f = 0; f < 150; f++) rig.frame();
  near(rig.M.peakHold, -60, 1e-9, 'hold after 150 frames');
  assert.equal(rig.M.peakDb, -140);
});

test('RMS smoothing: fall into silence, return at once', () => {
  const rig = new MeterRig();
  // -20 dBFS RMS: a square of amplitude 0.1 in both channels.
  const sq = new Float32Array(RATE);
  for (let i = 0; i < sq.length; i++) sq[i] = (i >> 4) & 1 ? 0.1 : -0.1;
  run(sq, undefined, rig);
  near(rig.M.rmsDb, -20, 1e-4, 'settled RMS');
  const falls = [];
  rig.push(new Float32Array(2048));
  for (let f = 0; f < 6; f++) falls.push(rig.frame().rmsDb);
  const want = [-44, -63.2, -78.56, -90.848, -100.6784, -140];
  falls.forEach((v, i) => near(v, want[i], 0.01, `frame ${i + 1}`));
  rig.push(sq.subarray(0, 2048));
  near(rig.frame().rmsDb, -20, 1e-4, 'back at once');
});

test('null and non-finite samples count as silence and leave no NaN behind', () => {
  const rig = new MeterRig();
  const bad = new Array(4000).fill(0).map((_, i) => [NaN, null, Infinity, -Infinity, undefined, 0.5][i % 6]);
  rig.bank.nativeBlock(bad);
  // Blocks as the display reads them may hold the same values.
  rig.bank.frame(Float32Array.from(bad.slice(0, 2048)), new Float32Array(2048), rig.M);
  for (const [k, v] of Object.entries(rig.M)) assert.ok(Number.isFinite(v), `${k} = ${v}`);
  const { last } = run(toneSegments([[3, -20]]), undefined, rig);
  near(last.momentary, -20, 0.1, 'M after bad input');
  near(last.peakDb, -20, 0.01, 'peak after bad input');
});

test('window plan: the hop divides 100 ms and is at most 10 ms at any rate', () => {
  for (const [fs, hop] of [[48000, 480], [44100, 441], [96000, 960], [192000, 1920], [22050, 147], [8000, 80]]) {
    const p = windowPlan(fs);
    assert.deepEqual([p.hop, p.step, p.mom, p.short], [hop, fs / 10, 0.4 * fs, 3 * fs], `${fs} Hz`);
  }
  // Rates whose 100 ms has few divisors still hop at most every 10 ms, at least 20 hops a step.
  for (const fs of [48017, 44111, 12345]) {
    const p = windowPlan(fs);
    assert.ok(p.hop <= fs / 100 && p.step % p.hop === 0 && p.step / p.hop <= 20 && Math.abs(p.step - fs / 10) <= fs / 100,
      `${fs} Hz: ${JSON.stringify(p)}`);
  }
});

// Every rate a sound server runs at: a 997 Hz tone reads its level (to the
// 0.1 LU of EBU Tech 3341) in M, S and I from its first windows on, through
// the rate's own K-weighting, windows and gating steps; a quieter part after
// it moves I by the gate, and silence reads below "no value".
const SERVER_RATES = [8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000];
test('loudness at every rate a sound server runs: readings, windows and gates', () => {
  for (const fs of SERVER_RATES) {
    const p = windowPlan(fs);
    assert.ok(Math.abs(p.step / fs - 0.1) <= 0.001 && p.mom === 4 * p.step && p.short === 30 * p.step && p.step % p.hop === 0,
      `${fs} Hz: plan ${JSON.stringify(p)}`);
    const rig = new MeterRig(fs);
    // -20 dBFS for 4 s, then -40 (below I's relative gate) for 1 s.
    const { seen, last } = run(toneSegments([[4, -20], [1, -40]], 997, fs), undefined, rig);
    const at = (t) => seen.find((s) => s.t >= t);
    near(at(0.41).momentary, -20, 0.1, `${fs} Hz: M after 400 ms`);
    assert.equal(at(0.38).integrated, -99, `${fs} Hz: no gating block before 400 ms`);
    near(at(0.41).integrated, -20, 0.1, `${fs} Hz: I from the first block`);
    near(at(3.98).shortTerm, -20, 0.1, `${fs} Hz: S`);
    near(at(3.98).loudnessRange, 0, 0.1, `${fs} Hz: LRA`);
    near(last.momentary, -40, 0.1, `${fs} Hz: M of the quiet part`);
    near(last.integrated, -20, 0.3, `${fs} Hz: I gates the quiet part out (-21 if it did not)`);
    const quiet = run(new Float32Array(fs), undefined, rig).last;
    assert.ok(quiet.momentary <= -99 && quiet.peakDb <= -99, `${fs} Hz: silence M ${quiet.momentary}`);
  }
});

test('momentary and short-term windows end at the newest sample, at any rate', () => {
  for (const fs of SERVER_RATES) {
    // The K-weighting's gain at 1 kHz differs by a few hundredths of a dB
    // from rate to rate (each rate's own filter design): the windows are
    // judged against the tone's steady reading at that rate.
    const g = run(toneSegments([[1, -20]], 1000, fs), undefined, new MeterRig(fs)).last.momentary + 20;
    const near = (got, want, tol, what) => assert.ok(Math.abs(got - g - want) <= tol, `${what}: ${got.toFixed(3)}, want ${want} + ${g.toFixed(3)} ±${tol}`);
    // A 400 ms burst at an offset off any 10 ms grid, then 200 ms + 17 samples of silence.
    const rig = new MeterRig(fs);
    const burst = toneSegments([[0.1234, null], [0.4, -20]], 1000, fs);
    rig.push(burst);
    rig.push(new Float32Array(Math.round(0.2 * fs) + 17));
    const M = rig.frame();
    const share = (0.4 * fs - Math.round(0.2 * fs) - 17) / (0.4 * fs);
    near(M.momentary, -20 + 10 * Math.log10(share), 0.02, `${fs} Hz: M`);
    near(M.momentaryMax, -20, 0.02, `${fs} Hz: max M`);
    // Short-term of the whole: the burst's energy over what there is (0.7234 s + 17 samples).
    near(M.shortTerm, -20 + 10 * Math.log10(0.4 * fs / (burst.length + Math.round(0.2 * fs) + 17)), 0.02, `${fs} Hz: S`);
    // Max S counts the missing part of its window as silence: 0.4 s of 3 s.
    near(M.shortTermMax, -20 + 10 * Math.log10(0.4 / 3), 0.02, `${fs} Hz: max S`);
  }
});

test('hold pauses the measurement, reset starts it afresh with the log', () => {
  const rig = new MeterRig();
  run(toneSegments([[5, -20]]), undefined, rig);
  near(rig.M.integrated, -20, 0.05, 'I before hold');
  rig.bank.setHeld(true);
  run(toneSegments([[5, -10]]), undefined, rig);
  near(rig.M.momentary, -10, 0.05, 'M runs on while held');
  near(rig.M.integrated, -20, 0.05, 'I held');
  near(rig.M.momentaryMax, -20, 0.05, 'max M held');
  near(rig.M.truePeakMax, -20, 0.05, 'max true peak held');
  assert.equal(rig.bank.log.rows, 50, 'no log rows while held');
  rig.bank.setHeld(false);
  run(toneSegments([[5, -10]]), undefined, rig);
  near(rig.M.momentaryMax, -10, 0.05, 'max M after hold');
  assert.ok(rig.M.integrated > -14 && rig.M.integrated < -12, `I takes in the louder part: ${rig.M.integrated}`);
  near(rig.M.loudnessRange, 10, 0.5, 'LRA of -20 then -10');

  rig.bank.resetIntegrated();
  rig.frame();
  for (const k of ['integrated', 'loudnessRange', 'momentaryMax', 'shortTermMax', 'truePeakMax']) assert.equal(rig.M[k], -99, `${k} after reset`);
  near(rig.M.momentary, -10, 0.05, 'M is not a measurement');
  assert.equal(rig.bank.log.rows, 0);
  // The first gating block after a reset comes 400 ms into the new measurement.
  rig.push(new Float32Array(0.39 * RATE).fill(0.1));
  assert.equal(rig.frame().integrated, -99);
  rig.push(new Float32Array(0.02 * RATE).fill(0.1));
  assert.ok(rig.frame().integrated > -99);
});

test('log: a row every 100 ms with the units in the header', () => {
  const rig = new MeterRig();
  const x = toneSegments([[1, -20], [1, -6]]);
  rig.feed(x, x);
  const lines = rig.bank.log.csv().trim().split('\n');
  assert.equal(lines[0], 'time_s,momentary_LUFS,short_term_LUFS,integrated_LUFS,true_peak_dBTP');
  assert.equal(lines.length, 21);
  const row = (i) => lines[i].split(',');
  // No integrated value before the first gating block: an empty field.
  assert.deepEqual(row(3).slice(0, 1).concat(row(3)[3]), ['0.3', '']);
  assert.equal(row(4)[0], '0.4');
  for (const v of row(4).slice(1)) near(Number(v), -20, 0.05, `row 0.4 s: ${lines[4]}`);
  assert.equal(row(20)[0], '2.0');
  near(Number(row(20)[1]), -6, 0.05, 'M of the last row');
  near(Number(row(20)[4]), -6, 0.05, 'true peak of the last 100 ms');
  near(Number(row(10)[4]), -20, 0.05, 'true peak of a row before the step');
});

test('a rate change in the middle of a step carries on', () => {
  const rig = new MeterRig(48000);
  rig.push(toneSegments([[5.09, -20]], 1000, 48000));      // 4320 samples into a 4800 step
  rig.bank.setRate(44100);                                  // 4410 samples a step
  rig.push(toneSegments([[2, -20]], 1000, 44100));
  const M = rig.frame();
  near(M.momentary, -20, 0.05, 'M at the new rate');
  // The windows keep their newest samples: no gap, no half-empty block pulls I down.
  near(M.integrated, -20, 0.02, 'I across the change');
  near(M.loudnessRange, 0, 0.05, 'LRA across the change');
  assert.equal(rig.bank.log.rows, 70);
});
