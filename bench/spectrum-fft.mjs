// µs per 8192-point dB spectrum: ours (fftMagDb) against the npm package
// fft.js (bench only) doing the same job: Hann window into its input array,
// realTransform, then |X[k]|/n*4 in dB floored at -180 for bins 0..n/2-1
// with Math.log. A second pair compares the transforms alone: our windowed
// transform into re/im (window, split step included) against realTransform
// on input windowed beforehand. fft.js gets a plain Array as input and its
// own complex array as output, its fastest combination here.
//
// The two run interleaved (alternating order) so a loaded machine slows both
// alike; each round times a batch of calls; figures are medians over rounds,
// the ratio is the median of the per-round ratios.
//
//   node bench/spectrum-fft.mjs [rounds=201] [batch=20]
import { createRequire } from 'node:module';
import { loadavg, cpus } from 'node:os';
import { SpectrumFFT, fftMagDb } from '../page/lib/fft.js';

const ROUNDS = +(process.argv[2] || 201);
const BATCH = +(process.argv[3] || 20);
const n = 8192, h = n / 2;

const require = createRequire(import.meta.url);
const FFTJS = require('fft.js');

const x = new Float32Array(n);
for (let i = 0; i < n; i++) x[i] = Math.sin(i * 0.1) + 0.3 * Math.sin(i * 1.3) + 0.01 * Math.sin(i * i * 1e-4);

// ours
const dbOurs = new Float32Array(h);
const ours = new SpectrumFFT(n);
const oRe = new Float64Array(h), oIm = new Float64Array(h);

// fft.js with the same window and dB step
const ref = new FFTJS(n);
const win = new Float64Array(n);
for (let i = 0; i < n; i++) win[i] = 0.5 - 0.5 * Math.cos(2 * Math.PI * i / (n - 1));
const input = new Array(n).fill(0.5);
const out = ref.createComplexArray();
const dbRef = new Float32Array(h);
const DB = 10 / Math.LN10, S = 16 / (n * n);
function refMagDb(src, dst) {
  for (let i = 0; i < n; i++) input[i] = src[i] * win[i];
  ref.realTransform(out, input);
  for (let k = 0; k < h; k++) {
    const re = out[2 * k], im = out[2 * k + 1];
    const p = (re * re + im * im) * S;
    dst[k] = p > 1e-18 ? Math.log(p) * DB : -180;
  }
}
const preWin = new Array(n).fill(0.5);
for (let i = 0; i < n; i++) preWin[i] = x[i] * win[i];

// both give the same spectrum (compared in double precision)
const chkOurs = new Float64Array(h), chkRef = new Float64Array(h);
fftMagDb(x, chkOurs);
refMagDb(x, chkRef);
let worst = 0;
for (let k = 0; k < h; k++) worst = Math.max(worst, Math.abs(chkOurs[k] - chkRef[k]));
if (!(worst < 1e-3)) throw new Error(`spectra differ by ${worst} dB`);

function batch(fn) {
  const t0 = process.hrtime.bigint();
  for (let i = 0; i < BATCH; i++) fn();
  return Number(process.hrtime.bigint() - t0) / 1000 / BATCH;
}
const median = (a) => { const s = [...a].sort((p, q) => p - q); return s[s.length >> 1]; };

function compare(label, a, b) {
  for (let i = 0; i < 2000; i++) { a(); b(); }
  const ta = [], tb = [], r = [];
  for (let k = 0; k < ROUNDS; k++) {
    let u, v;
    if (k & 1) { v = batch(b); u = batch(a); } else { u = batch(a); v = batch(b); }
    ta.push(u); tb.push(v); r.push(u / v);
  }
  const q = (arr) => `${median(arr).toFixed(1).padStart(7)} (min ${Math.min(...arr).toFixed(1)})`;
  console.log(`${label}\n  ours    ${q(ta)} µs\n  fft.js  ${q(tb)} µs\n  ratio ours/fft.js median ${median(r).toFixed(2)}, ratio of minima ${(Math.min(...ta) / Math.min(...tb)).toFixed(2)}`);
}

console.log(`8192-point spectrum, node ${process.version}, ${cpus().length} CPUs, load ${loadavg().map((v) => v.toFixed(1)).join(' ')}`);
console.log(`${ROUNDS} interleaved rounds of ${BATCH} calls; max |ours - fft.js| ${worst.toExponential(1)} dB\n`);
compare('whole spectrum (window, transform, dB of 4096 bins)', () => fftMagDb(x, dbOurs), () => refMagDb(x, dbRef));
compare('transform only (ours windows too; fft.js gets windowed input)', () => ours.transform(x, oRe, oIm), () => ref.realTransform(out, preWin));
console.log(`\nload after ${loadavg().map((v) => v.toFixed(1)).join(' ')}`);
