// The sweep measurement in node: a synchronized sweep through a device known
// in closed form (filter, curve, delay), a digital loop-back, each input that
// must give no result, and the stepped mode.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { RealFFT } from '../../../page/lib/bigfft.js';
import { designSweep, fillSweep, harmonicOffset, sweepFrequency } from '../../../page/lib/sweep.js';
import { SweepMeasurement } from '../../../page/lib/response.js';
import { SteppedResponse } from '../../../page/lib/stepper.js';
import { responseCsv, steppedCsv } from '../../../page/lib/responsecsv.js';
import { calibrationLine } from '../../../page/lib/calline.js';
import { runDevice, deviceExpected, devicePeak, DeviceStream, DEVICE_LEVEL } from '../../support/sweep_device.mjs';

const LEAD = 480;

// The measurement's recording of a sweep sent through `through` (a function
// of the sent samples and the recording's length, per channel).
function measure({ rate = 48000, seconds = 3, level = DEVICE_LEVEL, through, channels = 2 }) {
  const m = new SweepMeasurement({ rate, seconds, level, lead: LEAD, channels });
  const sent = new Float32Array(m.frames);
  fillSweep(m.design, sent, 0, m.design.n, LEAD);
  const rec = [];
  for (let c = 0; c < channels; c++) rec.push(through(sent, m.frames, c));
  return { m, sent, rec };
}

const delayed = (x, length, by, gain = 1) => {
  const y = new Float32Array(length);
  for (let i = 0; i + by < length && i < x.length; i++) y[i + by] = gain * x[i];
  return y;
};

test('the long real FFT matches a direct DFT and inverts; bad sizes are refused', () => {
  for (const n of [16, 256, 2048]) {
    const f = new RealFFT(n);
    const x = Float64Array.from({ length: n }, (_, i) => Math.sin(i * 0.37) + ((i * 7919) % 13) / 13 - 0.4);
    const a = Float64Array.from(x);
    f.forward(a);
    for (const k of [0, 1, 3, n / 4, n / 2 - 1, n / 2]) {
      let re = 0, im = 0;
      for (let i = 0; i < n; i++) { re += x[i] * Math.cos(2 * Math.PI * k * i / n); im -= x[i] * Math.sin(2 * Math.PI * k * i / n); }
      const gr = k === 0 ? a[0] : k === n / 2 ? a[1] : a[2 * k], gi = k === 0 || k === n / 2 ? 0 : a[2 * k + 1];
      assert.ok(Math.abs(gr - re) < 1e-9 * n && Math.abs(gi - im) < 1e-9 * n, `n ${n} bin ${k}`);
    }
    f.inverse(a);
    for (let i = 0; i < n; i++) assert.ok(Math.abs(a[i] - x[i]) < 1e-12, `n ${n} sample ${i}`);
  }
  for (const n of [8, 1000, 1 << 25]) assert.throws(() => new RealFFT(n), /power of two/);
});

test('the sweep: f1·L whole, harmonics sin(kφ) land L ln k early, fades, pieces equal the whole', () => {
  for (const [rate, seconds] of [[44100, 1], [48000, 3], [96000, 10]]) {
    const d = designSweep({ rate, seconds, level: 0.5 });
    assert.ok(Math.abs(d.f1 * d.L - Math.round(d.f1 * d.L)) < 1e-9, `f1 L ${d.f1 * d.L}`);
    assert.equal(d.n, Math.round(seconds * rate));
    assert.ok(d.f1 > 3 && d.f1 < (seconds > 1 ? 6 : 8), `f1 ${d.f1}`);
    assert.ok(Math.abs(sweepFrequency(d, d.n) / d.f2 - 1) < 1e-3);
    assert.ok(d.high <= 20000 && d.high > 0.4 * rate * 0.9 - 1 || d.high === 20000, `high ${d.high}`);
    // sin(k φ(t)) = sin(φ(t + L ln k)): the harmonic's time advance is exact
    const w = 2 * Math.PI * d.f1 * d.L;
    for (const k of [2, 3, 5]) {
      const t = 0.3 * seconds, dt = harmonicOffset(d, k);
      const a = Math.sin(k * w * Math.expm1(t / d.L)), b = Math.sin(w * Math.expm1((t + dt) / d.L));
      assert.ok(Math.abs(a - b) < 1e-6, `k ${k}: ${a} vs ${b}`);
    }
    const whole = fillSweep(d, new Float32Array(d.n + 10));
    assert.equal(whole[0] === 0 || Math.abs(whole[0]) < 1e-6, true);
    assert.equal(whole[d.n], 0);
    assert.ok(Math.abs(whole[d.n - 1]) < 1e-3);
    let peak = 0;
    for (const v of whole) peak = Math.max(peak, Math.abs(v));
    assert.ok(peak <= 0.5 && peak > 0.4999, `peak ${peak}`);
    const part = new Float32Array(d.n + 10);
    for (let from = 0; from < d.n + 10; from += 4096) fillSweep(d, part, from, Math.min(4096, d.n + 10 - from), from);
    assert.deepEqual(part, whole);
  }
  assert.throws(() => designSweep({ rate: 48000, seconds: 0 }), /length/);
  assert.throws(() => designSweep({ rate: 48000, level: 0 }), /level/);
});

// Rate, sweep length, delays (samples) of the two channels.
const DEVICE_CASES = [
  [48000, 3, [1234, 1250]],
  [44100, 3, [77, 77]],
  [96000, 10, [4800, 9601]],
];

test('a device in closed form: response, H2 and H3 against frequency, and its delay', () => {
  for (const [rate, seconds, delays] of DEVICE_CASES) {
    const name = `${rate} Hz, ${seconds} s`;
    const { m, rec } = measure({ rate, seconds,
      through: (x, n, c) => runDevice(x, n, { fs: rate, delay: delays[c], noise: 1e-5, seed: c + 1 }) });
    const r = m.analyze(rec, m.frames);
    assert.equal(r.ok, true, `${name}: ${r.problems.map((p) => p.text)}`);
    r.channels.forEach((ch, c) => assert.equal(ch.delaySamples, delays[c] + devicePeak(rate), `${name} delay ${c}`));
    assert.ok(Math.abs(r.ppm) < 20, `${name}: ${r.ppm} ppm`);
    let worst = 0, worstH = 0, read = 0;
    for (const cur of r.curves) {
      cur.grid.forEach((f, i) => {
        const e = deviceExpected(f, rate);
        const err = Math.abs(cur.gain[i] - e.gainDb);
        worst = Math.max(worst, err);
        assert.ok(err <= (f >= 30 && f <= 16000 ? 0.1 : 0.3), `${name}: ${f.toFixed(1)} Hz reads ${cur.gain[i]} dB, ${e.gainDb} expected`);
        for (const [j, want] of [[0, e.h2Db], [1, e.h3Db]]) {
          const got = cur.harmDb[j][i];
          if (!(got >= cur.floorDb[j][i] + 20)) continue;
          read++;
          worstH = Math.max(worstH, Math.abs(got - want));
          assert.ok(Math.abs(got - want) <= 1, `${name}: H${j + 2} at ${f.toFixed(1)} Hz reads ${got} dB, ${want} expected`);
        }
      });
      assert.ok(Math.abs(cur.rel[cur.grid.findIndex((f) => f >= 1000)]) < 0.05, 'relative to 1 kHz');
    }
    // H2 and H3 are read over most of the band
    assert.ok(read > 0.8 * 2 * r.curves.length * r.curves[0].grid.filter((f) => 3 * f < m.design.high).length,
      `${name}: ${read} harmonic points read`);
    assert.ok(worst < 0.1 && worstH < 1);
  }
});

test('the curves as CSV: who, what and when above, one row per frequency, unread harmonics empty', () => {
  const { m, rec } = measure({ through: (x, n, c) => runDevice(x, n, { fs: 48000, delay: 64, noise: 1e-5, seed: c + 1 }) });
  const r = m.analyze(rec, m.frames);
  const csv = responseCsv(r, { device: 'Out, "A"\nB', input: 'Mic', date: new Date(Date.UTC(2026, 0, 2, 3, 4, 5)) });
  const lines = csv.trimEnd().split('\n');
  const comments = lines.filter((l) => l.startsWith('#'));
  assert.deepEqual(comments.slice(1), ['# output device: Out, "A" B', '# input device: Mic',
    '# output rate: 48000 Hz; input rate: 48000 Hz', `# sweep: 3 s at -6.0 dBFS; delay: ${r.delayMs.toFixed(3)} ms`,
    '# date: 2026-01-02T03:04:05.000Z']);
  const [head, ...rows] = lines.slice(comments.length);
  const cols = head.split(',');
  assert.equal(cols.length, 1 + 2 * (2 + 4 + 2 + 4));
  assert.equal(rows.length, r.curves[0].grid.length);
  const at = (f, col) => {
    const row = rows.find((l) => +l.split(',')[0] >= f).split(',');
    return row[cols.indexOf(col)];
  };
  assert.ok(Math.abs(+at(1000, 'L_re_1khz_db')) < 0.05);
  assert.ok(Math.abs(+at(1000, 'R_h2_db') - deviceExpected(1000, 48000).h2Db) < 0.2);
  assert.equal(at(10000, 'L_h3_db'), '', 'H3 of 10 kHz lies past the band');
  for (const row of rows) assert.equal(row.split(',').length, cols.length);

  // A calibrated input's line goes above the date of either method; the
  // figures stay in dBFS, so nothing else changes.
  const unitLine = calibrationLine({ unit: 'dBFS', inRatio: Math.SQRT2, device: 'Mic · 3/4' });
  assert.match(unitLine, /^Unit: dBFS · input calibration \(Mic · 3\/4\): 0 dBFS RMS = 1\.41\d V RMS = \+5\.2 dBu$/);
  const stepped = { readings: [], rate: 48000, inputRate: 48000, levelDbfs: -6 };
  for (const [write, res] of [[responseCsv, r], [steppedCsv, stepped]]) {
    const meta = { device: 'Out', input: 'Mic', date: 'then' };
    const plain = write(res, meta).split('\n');
    const cal = write(res, { ...meta, unitLine }).split('\n');
    const at = plain.indexOf('# date: then');
    assert.deepEqual(cal, [...plain.slice(0, at), '# ' + unitLine, ...plain.slice(at)]);
  }
});

test('a digital loop-back reads flat within 0.05 dB with no harmonic read above -100 dB', () => {
  for (const [rate, delay] of [[48000, 0], [44100, 2047]]) {
    const { m, rec } = measure({ rate, through: (x, n) => delayed(x, n, delay) });
    const r = m.analyze(rec, m.frames);
    assert.equal(r.ok, true, r.problems.map((p) => p.text).join());
    assert.equal(r.delaySamples, delay);
    assert.ok(Math.abs(r.delayMs - delay / rate * 1000) < 1e-3);
    for (const cur of r.curves) {
      cur.grid.forEach((f, i) => {
        assert.ok(Math.abs(cur.gain[i]) <= 0.05, `${f} Hz: ${cur.gain[i]} dB`);
        assert.ok(Math.abs(cur.dbfs[i] - 20 * Math.log10(DEVICE_LEVEL)) <= 0.05);
        // a harmonic is either read under -100 dB or marked as under the floor
        cur.harmDb.forEach((h, j) => assert.ok(!(h[i] > -100) || !cur.readable[j][i], `${f} Hz: H${j + 2} at ${h[i]} dB`));
        assert.ok(!(cur.thdDb[i] > -100) || !cur.thdReadable[i]);
        if (f >= 50) cur.harmDb.forEach((h) => assert.ok(!(h[i] > -100)));
      });
    }
  }
});

// A sweep recorded by an input whose clock runs `ratio` times the output's:
// the same sweep evaluated at the input's sample times.
function stretched(ratio) {
  return (x, n) => {
    const d0 = designSweep({ rate: 48000, seconds: 3, level: DEVICE_LEVEL });
    const d = designSweep({ rate: 48000 * ratio, seconds: 3, level: DEVICE_LEVEL, f2: d0.f2 });
    return fillSweep(d, new Float32Array(n), 0, Math.min(d.n, n - LEAD - 100), LEAD + 100);
  };
}

// The device fed a sweep that glitched on its way out at `at` s into it:
// `lose` frames of it silent, or skipped.
const glitchOut = (at, lose, skip = false) => (x, n, c) => {
  const y = Float32Array.from(x), i = LEAD + Math.round(at * 48000);
  if (skip) y.copyWithin(i, i + lose);
  else y.fill(0, i, i + lose);
  return runDevice(y, n, { fs: 48000, delay: 300, noise: 1e-5, seed: c + 1 });
};
const glitch = (p) => p.code === 'glitch' && /glitch .* Measure again\.$/.test(p.text);

test('inputs that give no result: each says what happened, and where', () => {
  const cases = [
    ['the output loses 5 ms early in the sweep (30 Hz)', { through: glitchOut(0.65, 240) }, glitch],
    ['the output loses 2 ms late in the sweep (1.4 kHz)', { through: glitchOut(2, 96) }, glitch],
    ['the output skips 256 frames (3 kHz)', { through: glitchOut(2.3, 256, true) },
      (p) => glitch(p) || p.code === 'dropout'],
    ['nothing comes back', { through: (x, n) => runDevice(new Float32Array(0), n, { fs: 48000, noise: 1e-5 }) },
      (p) => p.code === 'no-return' && /below −80 dBFS/.test(p.text)],
    ['the return clips (6 dB of extra gain)', { through: (x, n) => runDevice(x, n, { fs: 48000, delay: 300, drive: 4 }) },
      (p) => p.code === 'return-clips' && p.fromHz > 40 && p.fromHz < 200 && p.toHz > 8000 && p.overDb > 1 &&
        /lower the LEVEL/.test(p.text)],
    ['the output clips', { level: 1.4, through: (x, n) => delayed(x, n, 10, 0.5) },
      (p) => p.code === 'output-clips' && Math.abs(p.overDb - 20 * Math.log10(1.4)) < 0.01],
    ['the input runs 8.8 % slow', { through: stretched(48000 / 44100) },
      (p) => p.code === 'rate-mismatch' && /different rates/.test(p.text)],
    ['the return comes 3.1 s late, after the most the recording waits for it', { through: (x, n) => delayed(x, n, 148800) },
      (p) => p.code === 'late-return' && /more than 3 s/.test(p.text)],
    ['the clocks drift apart by 200 ppm', { through: stretched(1 + 200e-6) },
      (p) => p.code === 'clock-drift' && Math.abs(p.ppm - 200) < 20],
    ['the return drops out for 50 ms', {
      through: (x, n) => {
        const y = delayed(x, n, 100);
        y.fill(0, LEAD + 100 + 48000, LEAD + 100 + 48000 + 2400);
        return y;
      } },
    (p) => p.code === 'dropout' && Math.abs(p.ms - 50) <= 10 && Math.abs(p.atHz / sweepFrequency(designSweep({ rate: 48000, seconds: 3 }), 48000) - 1) < 0.05],
  ];
  for (const [name, opts, pass] of cases) {
    const { m, rec } = measure(opts);
    const r = m.analyze(rec, m.frames);
    assert.equal(r.ok, false, name);
    assert.ok(r.problems.some(pass), `${name}: ${JSON.stringify(r.problems)}`);
  }
  // a sweep stopped early, and an input at another nominal rate
  const { m, rec } = measure({ through: (x, n) => delayed(x, n, 10) });
  m.analyze(rec, m.frames);
  assert.deepEqual(m.analyze(rec, m.minFrames - 1).problems.map((p) => p.code), ['interrupted']);
  assert.ok(m.curves[0].gain.every(Number.isNaN), 'no curve left from the run before');
  assert.deepEqual(m.analyze(rec, m.frames, { complete: false }).problems.map((p) => p.code), ['interrupted']);
  assert.deepEqual(m.analyze(rec, m.frames, { inputRate: 44100 }).problems.map((p) => p.code), ['rate-mismatch']);
  // ... and the same recording, whole, is a result
  const r = m.analyze(rec, m.frames);
  assert.equal(r.ok, true);
  assert.ok(Math.abs(r.ppm) < 5, `${r.ppm} ppm`);
  // clocks 30 ppm apart: under the limit, read as such, and the response still flat
  const d = measure({ through: stretched(1 + 30e-6) });
  const rd = d.m.analyze(d.rec, d.m.frames);
  assert.equal(rd.ok, true, rd.problems.map((p) => p.text).join());
  assert.ok(Math.abs(rd.ppm - 30) < 5, `${rd.ppm} ppm`);
  for (const g of rd.curves[0].gain) assert.ok(Math.abs(g) < 0.01, `${g} dB`);
});

// A slow loop: the recording goes on past the least tail until the return
// has ended, so its delay is read; a return later than a recording tells is
// said to be late, whether the peak taken would be the skirt of the real
// one or the device's H2 (a second later than a 1 s recording's least).
test('a slow loop: recorded until its return has ended, read right; a return later than the recording is late', () => {
  const rate = 48000, seconds = 1;
  // where the recorder stops, fed 100 ms at a time, and what the analysis then reads
  const record = (m, rec) => {
    m.newRecording();
    let count = 0;
    while (count < m.frames) {
      count = Math.min(m.frames, count + 4800);
      if (m.enough(rec, count)) break;
    }
    return { count, r: m.analyze(rec, count) };
  };
  // the recorder stops at the first 100 ms from the least on, or from half a
  // second and the noise window after the return's end on (ends at a 10 ms block)
  const after = (m, delay) => Math.max(m.minFrames, LEAD + delay + m.design.n + m.dec.Wn + rate / 2);
  for (const [delay, kind] of [[480, 'device'], [72000, 'device'], [48100, 'plain'], [49000, 'device']]) {
    const name = `${delay} samples, ${kind}`;
    const through = kind === 'plain' ? (x, n) => delayed(x, n, delay)
      : (x, n, c) => runDevice(x, n, { fs: rate, delay, noise: 1e-5, seed: c + 1 });
    const { m, rec } = measure({ rate, seconds, through });
    const { count, r } = record(m, rec);
    const lo = after(m, delay);
    assert.ok(count >= lo && count <= lo + 4800 + 480, `${name}: stopped at ${count}, ${lo} expected`);
    assert.equal(r.ok, true, `${name}: ${r.problems.map((p) => p.text)}`);
    assert.equal(r.delaySamples, delay + (kind === 'plain' ? 0 : devicePeak(rate)), name);
    // the same return in a recording cut at the least: late once the delay passes it
    const cut = m.analyze(rec, m.minFrames);
    if (delay < rate) {
      assert.equal(cut.ok, true, name);
      continue;
    }
    assert.deepEqual(cut.problems.map((p) => p.code), ['late-return'], `${name} cut at the least`);
    assert.match(cut.problems[0].text, /more than 1 s late/);
  }
  // a return that never comes is recorded to the most, and one past the most is late
  const none = measure({ rate, seconds, through: (x, n) => runDevice(new Float32Array(0), n, { fs: rate, noise: 1e-5 }) });
  assert.equal(record(none.m, none.rec).count, none.m.frames);
  for (const by of [100, 1000]) {
    const { m, rec } = measure({ rate, seconds,
      through: (x, n, c) => runDevice(x, n, { fs: rate, delay: 3 * rate + by, noise: 1e-5, seed: c + 1 }) });
    const { count, r } = record(m, rec);
    assert.equal(count, m.frames);
    assert.deepEqual(r.problems.map((p) => p.code), ['late-return'], `3 s and ${by} samples`);
  }
});

test('a noise floor too high to read a harmonic marks it instead of reading it', () => {
  const { m, rec } = measure({ through: (x, n, c) => runDevice(x, n, { fs: 48000, delay: 50, noise: 3e-3, seed: 9 + c }) });
  const r = m.analyze(rec, m.frames);
  assert.equal(r.ok, true, r.problems.map((p) => p.text).join());
  const cur = r.curves[0];
  let marked = 0, total = 0;
  cur.grid.forEach((f, i) => {
    const e = deviceExpected(f, 48000);
    if (!Number.isFinite(cur.harmDb[1][i])) return;
    total++;
    if (!cur.readable[1][i]) { marked++; return; }
    assert.ok(cur.harmDb[1][i] > cur.floorDb[1][i] + 10);
    if (cur.harmDb[1][i] > cur.floorDb[1][i] + 20) assert.ok(Math.abs(cur.harmDb[1][i] - e.h3Db) < 1, `H3 at ${f}`);
  });
  // H3 at -60 dB under noise at -50 dBFS is mostly unreadable
  assert.ok(marked > 0.5 * total, `${marked} of ${total} marked`);
  // the floor is where the noise puts it: within 6 dB of the white noise's level in a harmonic's window
  const at = cur.grid.findIndex((f) => f >= 1000);
  assert.ok(cur.floorDb[0][at] > -80 && cur.floorDb[0][at] < -40, `floor ${cur.floorDb[0][at]} dB`);
});

test('stepped: third octaves from 20 Hz, THD and THD+N of the device at each once settled', () => {
  const rate = 48000, delay = 2000;
  const st = new SteppedResponse({ rate, channels: 2 });
  assert.equal(st.steps[0].name, '20');
  assert.equal(st.steps.at(-1).name, '20k');
  assert.equal(st.steps.length, 31);
  // The generator plays each step's frequency through the device with a delay.
  const dev = new DeviceStream({ fs: rate });
  let step = st.begin(), phase = 0, pending = new Float32Array(delay);
  const B = 4800, gen = new Float32Array(B);
  let guard = 0;
  const seen = [];
  const silentRight = new Float32Array(B);
  while (step && guard++ < 5000) {
    for (let i = 0; i < B; i++) {
      gen[i] = DEVICE_LEVEL * Math.sin(phase);
      phase += 2 * Math.PI * step.hz / rate;
    }
    const y = dev.process(gen);
    const out = new Float32Array(pending.length + B);
    out.set(pending); out.set(y, pending.length);
    const block = out.subarray(0, B);
    pending = out.slice(B);
    const r = st.push([block, silentRight], B);
    if (r) { seen.push(r.reading); step = r.next; }
  }
  assert.equal(seen.length, 31);
  for (const rd of seen) {
    const [L, R] = rd.channels;
    assert.equal(rd.settled, true, rd.name);
    assert.equal(R.present, false);
    if (rd.hz < 40 || 3 * rd.hz >= rate / 2) continue;
    const e = deviceExpected(rd.hz, rate);
    const thd = 100 * Math.hypot(Math.pow(10, e.h2Db / 20), Math.pow(10, e.h3Db / 20));
    assert.ok(Math.abs(L.thd / thd - 1) < 0.05, `${rd.name}: THD ${L.thd} %, ${thd} expected`);
    assert.ok(L.thdn >= L.thd && L.thdn < thd * 1.2, `${rd.name}: THD+N ${L.thdn} %`);
    assert.ok(Math.abs(L.levelDbfs - (e.gainDb + 20 * Math.log10(DEVICE_LEVEL))) < 0.1, `${rd.name}: ${L.levelDbfs}`);
  }
  // no return: every step times out and reads no signal
  const quiet = new SteppedResponse({ rate, channels: 1, low: 1000, high: 1600, timeout: 0.5 });
  let s = quiet.begin(), n = 0;
  const zero = new Float32Array(B);
  while (s && n++ < 100) { const r = quiet.push([zero], B); if (r) s = r.next; }
  assert.equal(quiet.readings.length, 3);
  for (const rd of quiet.readings) assert.deepEqual([rd.settled, rd.channels[0].present], [false, false]);
});
