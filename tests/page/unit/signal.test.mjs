// Signal modules: K filters, rate estimate, rings, FFT spectrum, peak,
// trigger, correlation, frequency texts and noise.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { kShelf, kHighpass } from '../../../page/lib/kfilter.js';
import { snapRate, RateEstimator } from '../../../page/lib/rate.js';
import { drain, HelperRings } from '../../../page/lib/ring.js';
import { RecordReader, FRAMES_RECORD, CUT_RECORD } from '../../../page/lib/records.js';
import { TruePeakMeter } from '../../../page/lib/truepeak.js';
import { SpectrumFFT, fftMagDb, flatTopWindow } from '../../../page/lib/fft.js';
import { specPeak, binHz, peakHz } from '../../../page/lib/peak.js';
import { findTrigger } from '../../../page/lib/trigger.js';
import { correlation } from '../../../page/lib/corr.js';
import { fmtF, fmtPeakHz } from '../../../page/lib/fmt.js';
import { fillNoise } from '../../../page/lib/noise.js';

const close = (a, b, tol, what) => assert.ok(Math.abs(a - b) <= tol, `${what}: ${a} vs ${b}`);

test('K filters at 48 kHz give the tabulated coefficients', () => {
  const s = kShelf(48000), h = kHighpass(48000);
  const want = [
    [s.b0, 1.53512485958697], [s.b1, -2.69169618940638], [s.b2, 1.19839281085285],
    [s.a1, -1.69065929318241], [s.a2, 0.73248077421585],
    [h.a1, -1.99004745483398], [h.a2, 0.99007225036621],
  ];
  for (const [got, w] of want) close(got, w, 1e-9, 'coefficient');
  assert.deepEqual([h.b0, h.b1, h.b2], [1, -2, 1]);
});

test('K weighting: +4 dB shelf at high frequency, DC removed, at every rate', () => {
  // Gain (dB) of both stages at f Hz, from their transfer functions.
  const gainAt = (fs, f) => {
    const w = 2 * Math.PI * f / fs;
    const mag = (c) => {
      const z = (b0, b1, b2) => Math.hypot(b0 + b1 * Math.cos(w) + b2 * Math.cos(2 * w), b1 * Math.sin(w) + b2 * Math.sin(2 * w));
      return z(c.b0, c.b1, c.b2) / z(1, c.a1, c.a2);
    };
    return 20 * Math.log10(mag(kShelf(fs)) * mag(kHighpass(fs)));
  };
  for (const fs of [44100, 48000, 96000]) {
    close(gainAt(fs, 10000), 4.0, 0.15, `10 kHz at ${fs}`);
    close(gainAt(fs, 1000), 0.7, 0.2, `1 kHz at ${fs}`);
    assert.ok(gainAt(fs, 10) < -10, `10 Hz at ${fs}`);
    assert.ok(gainAt(fs, 0.001) < -100, `DC at ${fs}`);
  }
});

test('rate snapping and the estimate window', () => {
  for (const [m, want] of [[47000, 48000], [46050, 44100], [44100, 44100], [90000, 88200], [1e6, 192000], [0, 44100]]) {
    assert.equal(snapRate(m), want, `${m}`);
  }
  // 48 kHz in 10 ms blocks: nothing before 1 s, then 48000
  const r = new RateEstimator();
  let t = 1000, first = null;
  for (let i = 0; i < 150; i++, t += 10) {
    const rate = r.push(480, t);
    if (rate && first === null) first = i;
  }
  assert.equal(first, 100);
  assert.equal(r.rate, 48000);
  // a window that spans 1 s but holds no more than 20000 frames gives none
  const slow = new RateEstimator();
  slow.push(10000, 0);
  assert.equal(slow.push(10000, 1500), 0);
  // a pause: the window spanning it reads low, the next one corrects it
  const p = new RateEstimator();
  t = 0;
  for (let i = 0; i < 310; i++, t += 10) p.push(480, t);   // window restarts at 3 s
  t += 700;                                                 // 0.7 s gap
  for (let i = 0; i < 40; i++, t += 10) p.push(480, t);
  assert.ok(p.rate < 48000, `after the pause ${p.rate}`);
  for (let i = 0; i < 300; i++, t += 10) p.push(480, t);
  assert.equal(p.rate, 48000);
});

test('drain copies the newest entries oldest first', () => {
  const ring = Float32Array.from([10, 11, 12, 13, 14, 15, 16, 17]);   // next write at 3
  const all = new Float32Array(8), last3 = new Float32Array(3);
  drain(ring, 3, all);
  drain(ring, 3, last3);
  assert.deepEqual([...all], [13, 14, 15, 16, 17, 10, 11, 12]);
  assert.deepEqual([...last3], [10, 11, 12]);
});

test('tap rings: left first, given frame counts, non-finite values, wrap and the rate', () => {
  const t = new HelperRings(8, 16);
  assert.equal(t.push(new Float32Array(0), 0, 0), 0);
  assert.equal(t.push(null, 2, 0), 0);
  assert.equal(t.active, false);
  // two frames of a longer buffer; NaN reads as 0
  assert.equal(t.push(Float32Array.from([0.9, 0.1, 0.5, NaN, 7, 7]), 2, 0), 2);
  assert.equal(t.active, true);
  const L = new Float32Array(8), R = new Float32Array(8), M = new Float32Array(16);
  t.left(L); t.right(R); t.mid(M);
  close(L[6], 0.9, 1e-7, 'L0'); close(R[6], 0.1, 1e-7, 'R0');
  close(L[7], 0.5, 1e-7, 'L1'); assert.equal(R[7], 0);
  close(M[15], 0.25, 1e-7, 'mid');
  // the rings advance together and wrap
  const block = new Float32Array(40);
  for (let i = 0; i < 20; i++) { block[2 * i] = i; block[2 * i + 1] = -i; }
  t.push(block, 20, 10);
  t.left(L);
  assert.deepEqual([...L], [12, 13, 14, 15, 16, 17, 18, 19]);
  assert.equal(t.widx, (2 + 20) % 8);
  assert.equal(t.widxM, (2 + 20) % 16);
  t.push(Float32Array.from([NaN, Infinity, 0.1, 0.1]), 2, 20);
  t.left(L);
  t.right(R);
  assert.deepEqual([L[6], R[6], ...L.slice(7), ...R.slice(7)].map((v) => Math.round(v * 10) / 10), [0, 0, 0.1, 0.1]);
  // an announced rate replaces the estimate at once and stays
  assert.equal(t.rate(), 0);
  t.announce(44100);
  assert.equal(t.rate(), 44100);
  t.push(new Float32Array(2 * 30000), 30000, 2000);   // would estimate about 48000 Hz
  assert.equal(t.rate(), 44100);
});

// The host's records: frames as (left, right) pairs and cuts between them,
// however the chunks cut them, and a frames record read from its own chunk
// without a copy.
test('stream records: frames and cuts in order, whatever the chunks', () => {
  const frames = (from, n) => {
    const b = new ArrayBuffer(8 + 8 * n);
    new Uint32Array(b, 0, 2).set([FRAMES_RECORD, n]);
    const f = new Float32Array(b, 8);
    for (let i = 0; i < n; i++) { f[2 * i] = from + i; f[2 * i + 1] = -(from + i); }
    return new Uint8Array(b);
  };
  const cut = (generation, rate) => new Uint8Array(Uint32Array.from([CUT_RECORD, generation, rate, 2]).buffer);
  const stream = [cut(1, 48000), frames(0, 3), frames(3, 500), cut(2, 44100), frames(503, 1), cut(3, 96000), frames(504, 9000)];
  const whole = new Uint8Array(stream.reduce((n, r) => n + r.length, 0));
  let at = 0;
  for (const r of stream) { whole.set(r, at); at += r.length; }
  const want = 'c1@0 c2@503 c3@504 end@9504';
  for (const sizes of [null, [1], [3, 5, 7], [4101], [16, 8, 4000], [whole.length]]) {
    const seen = [];
    let n = 0, inOrder = true, copied = 0;
    const r = new RecordReader((lr, k) => {
      for (let i = 0; i < k; i++, n++) inOrder = inOrder && lr[2 * i] === n && lr[2 * i + 1] === -n;
      if (!stream.some((rec) => rec.buffer === lr.buffer)) copied++;
    }, (c) => seen.push(`c${c.generation}@${n}`));
    if (!sizes) {
      for (const rec of stream) r.push(rec);   // a record per chunk, as the host sends them
      assert.equal(copied, 0, 'one record per chunk is read in place');
    } else {
      // chunks at odd offsets too: the bytes are then put together
      for (let p = 0, k = 0; p < whole.length; k++) {
        const len = Math.min(sizes[k % sizes.length], whole.length - p);
        const chunk = new Uint8Array(len + 1).subarray(1);
        chunk.set(whole.subarray(p, p + len));
        r.push(chunk);
        p += len;
      }
    }
    seen.push(`end@${n}`);
    assert.equal(seen.join(' '), want, `chunks ${sizes}`);
    assert.ok(inOrder, `frames in order, chunks ${sizes}`);
  }
});

test('true peak redesigned for another rate goes on without a step', () => {
  const tone = (i, fs) => 0.5 * Math.cos(2 * Math.PI * 1000 * i / fs);
  // The true-peak history survives a change of oversampling.
  const tp = new TruePeakMeter();
  tp.setRate(192000);
  tp.process(Float32Array.from({ length: 1920 }, (_, i) => tone(i, 192000)), 0, 1920);
  tp.setRate(48000);
  const y = Float32Array.from({ length: 480 }, (_, i) => tone(i, 48000));
  const peak = tp.process(y, 0, 12);
  assert.ok(peak < 0.5 * 1.01, `true peak ${peak} of a 0.5 tone right after the change`);
});

test('FFT spectrum: matches a direct DFT and reads a full-scale sine on a bin at 0 dB', () => {
  const n = 256;
  const x = new Float64Array(n);
  for (let i = 0; i < n; i++) x[i] = Math.sin(i * 0.37) + 0.25 * Math.cos(i * 1.9) + ((i * 7919) % 13) / 13 - 0.5;
  const f = new SpectrumFFT(n);
  const re = new Float64Array(n / 2), im = new Float64Array(n / 2);
  f.transform(x, re, im);
  for (let k = 0; k < n / 2; k++) {
    let sr = 0, si = 0;
    for (let i = 0; i < n; i++) {
      const w = 0.5 - 0.5 * Math.cos(2 * Math.PI * i / (n - 1));
      sr += x[i] * w * Math.cos(2 * Math.PI * k * i / n);
      si -= x[i] * w * Math.sin(2 * Math.PI * k * i / n);
    }
    close(re[k], sr, 1e-9, `re ${k}`);
    close(im[k], si, 1e-9, `im ${k}`);
  }
  const N = 8192;
  const s = new Float32Array(N), out = new Float32Array(N / 2);
  for (let i = 0; i < N; i++) s[i] = Math.sin(2 * Math.PI * 1024 * i / N);
  fftMagDb(s, out);
  close(out[1024], 0, 0.05, 'bin 1024');
  assert.equal(specPeak(out), 1024);
  fftMagDb(new Float32Array(N), out);
  assert.ok(out.every((v) => v === -180));
  assert.throws(() => new SpectrumFFT(1000), /power of two/);
});

test('FFT spectrum: dB values match a direct DFT for every pass layout and level', () => {
  // sizes cover a radix-4 and a radix-2 first pass, with zero, one and several later passes
  for (const n of [8, 16, 32, 256, 2048]) {
    for (const gain of [1, 3e-5]) {
      const x = Float64Array.from({ length: n }, (_, i) => gain * (Math.sin(i * 0.37) + 0.25 * Math.cos(i * 1.9) + ((i * 7919) % 13) / 13 - 0.5));
      const out = new Float64Array(n / 2);
      fftMagDb(x, out);
      for (let k = 0; k < n / 2; k++) {
        let sr = 0, si = 0;
        for (let i = 0; i < n; i++) {
          const w = 0.5 - 0.5 * Math.cos(2 * Math.PI * i / (n - 1));
          const a = 2 * Math.PI * ((k * i) % n) / n;
          sr += x[i] * w * Math.cos(a);
          si -= x[i] * w * Math.sin(a);
        }
        const want = 20 * Math.log10(Math.max(Math.hypot(sr, si) / n * 4, 1e-9));
        close(out[k], want, 1e-6, `n ${n} gain ${gain} bin ${k}`);
      }
    }
  }
  // at or below the 1e-9 magnitude floor, and NaN, read -180
  const out = new Float64Array(4);
  fftMagDb(Float64Array.from({ length: 8 }, (_, i) => 1e-10 * (i % 2)), out);
  assert.deepEqual([...out], [-180, -180, -180, -180]);
  fftMagDb(new Float64Array(8).fill(NaN), out);
  assert.deepEqual([...out], [-180, -180, -180, -180]);
});

test('spectrum peak, bin frequency and readout text', () => {
  // 1 kHz at 48 kHz peaks in bin 171 and reads 1.00k
  const N = 8192, sr = 48000;
  const s = new Float32Array(N), out = new Float32Array(N / 2);
  for (let i = 0; i < N; i++) s[i] = 0.1 * Math.sin(2 * Math.PI * 1000 * i / sr);
  fftMagDb(s, out);
  const b = specPeak(out);
  assert.equal(b, 171);
  assert.equal(fmtPeakHz(binHz(b, sr, N)), '1.00k');
  assert.equal(fmtPeakHz(999), '999');
  assert.equal(fmtPeakHz(1000), '1.00k');
  // bin 0 never counts; ties go to the first; nothing above -999 gives bin 0
  assert.equal(specPeak(Float32Array.from([5, -3, 1, 1, 0])), 2);
  assert.equal(specPeak(new Float32Array(8).fill(-Infinity)), 0);
  assert.equal(specPeak(new Float32Array(8).fill(-999)), 0);
});

// The peak readout names the tone, not its bin: 100 Hz reads 100 at 44.1 kHz
// (whose nearest bin is 102 Hz) as at 48 kHz, and so on for every rate and
// tone at least six bins above DC, through the page's own calibrated
// transform (flat-top window), whatever the phase.
test('spectrum peak frequency: the tone to the whole Hz at any rate', () => {
  const N = 8192, fft = new SpectrumFFT(N, flatTopWindow(N));
  const x = new Float32Array(N), out = new Float32Array(N / 2);
  const read = (f, sr, phase, amp = 0.5) => {
    for (let i = 0; i < N; i++) x[i] = amp * Math.sin(2 * Math.PI * f * i / sr + phase);
    fft.magDb(x, out);
    return peakHz(out, specPeak(out), sr, N);
  };
  assert.equal(binHz(specPeak((read(100, 44100, 0), out)), 44100, N), 102, 'the bin alone is off at 44.1 kHz');
  for (const sr of [8000, 22050, 44100, 48000, 96000, 192000, 384000]) {
    for (const f of [63, 100, 440, 997, 1000, 1234, 3000, 10000, 15000, 19950]) {
      if (f < 6 * sr / N || f > 0.45 * sr) continue;
      for (const [phase, amp] of [[0, 0.5], [1.3, 1e-3]]) assert.equal(read(f, sr, phase, amp), f, `${f} Hz at ${sr} Hz`);
    }
  }
  // Nothing in the spectrum: no frequency.
  assert.equal(peakHz(new Float32Array(16).fill(-180), 0, 48000, 32), 0);
});

test('trigger: first rising zero crossing in the first half, else free run', () => {
  const n = 2048;
  const at = (k) => Float32Array.from({ length: n }, (_, i) => (i < k ? -0.5 : 0.5));
  assert.equal(findTrigger(at(512), n / 2), 512);
  assert.equal(n - findTrigger(at(512), n / 2), 1536);
  assert.equal(findTrigger(at(1023), n / 2), 1023);
  assert.equal(findTrigger(at(1024), n / 2), 0);
  assert.equal(findTrigger(new Float32Array(n), n / 2), 0);
  // a sine starting at a falling edge crosses upward half a period in
  const sine = Float32Array.from({ length: n }, (_, i) => -Math.sin(2 * Math.PI * (i + 0.5) / 100));
  assert.equal(findTrigger(sine, n / 2), 50);
});

test('correlation: identical, opposite, one silent, orthogonal', () => {
  const n = 2048;
  const a = Float32Array.from({ length: n }, (_, i) => Math.sin(2 * Math.PI * 8 * i / n));
  const c = Float32Array.from({ length: n }, (_, i) => Math.cos(2 * Math.PI * 8 * i / n));
  const neg = a.map((v) => -v);
  for (const [l, r, want] of [[a, a, 1], [a, neg, -1], [a, new Float32Array(n), 0], [a, c, 0]]) {
    close(correlation(l, r), want, 1e-6, `want ${want}`);
  }
});

test('frequency text', () => {
  for (const [f, want] of [[1000, '1.00k'], [15000, '15.00k'], [Math.pow(10, 1.3), '20'], [Math.pow(10, 4.3), '19.95k'],
    [999.4, '999'], [100, '100']]) {
    assert.equal(fmtF(f), want, `${f}`);
  }
});

test('noise: white within [-1, 1), pink lower in the highs, both from the given source', () => {
  let seed = 1;
  const rand = () => { seed = (seed * 16807) % 2147483647; return (seed - 1) / 2147483646; };
  const n = 1 << 15;
  const w = new Float32Array(n), p = new Float32Array(n);
  fillNoise(w, false, rand);
  fillNoise(p, true, rand);
  assert.ok(w.every((v) => v >= -1 && v < 1));
  const hiShare = (x) => {
    let d = 0, e = 0;
    for (let i = 1; i < x.length; i++) { d += (x[i] - x[i - 1]) ** 2; e += x[i] * x[i]; }
    return d / e;
  };
  assert.ok(hiShare(w) > 1.5, `white ${hiShare(w)}`);
  assert.ok(hiShare(p) < 0.5, `pink ${hiShare(p)}`);
  const once = new Float32Array(4), again = new Float32Array(4);
  seed = 7; fillNoise(once, true, rand);
  seed = 7; fillNoise(again, true, rand);
  assert.deepEqual(once, again);
});
