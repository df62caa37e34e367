// Time from the end of a sweep recording to the curves (wall clock, and the
// CPU time it took, which a loaded machine stretches less), and the memory
// the measurement holds: a 10 s sweep at 96 kHz (the longest and fastest), two
// channels through the test device. The constructor's work (the sweep's
// reference deconvolution) is timed apart: it runs while the sweep plays.
//
// Memory: the ArrayBuffers the measurement allocates (process.memoryUsage()
// before and after it is built, the recording's own arrays excluded) and the
// process's peak resident size.
//
//   node --expose-gc bench/response-sweep.mjs [rate=96000] [seconds=10] [runs=5]
import { loadavg, cpus } from 'node:os';
import { SweepMeasurement } from '../page/lib/response.js';
import { fillSweep } from '../page/lib/sweep.js';
import { runDevice, DEVICE_LEVEL } from '../tests/support/sweep_device.mjs';

const RATE = +(process.argv[2] || 96000);
const SECONDS = +(process.argv[3] || 10);
const RUNS = +(process.argv[4] || 5);
const gc = globalThis.gc || (() => {});
const MB = (b) => (b / 1048576).toFixed(1);

const load0 = loadavg();
gc();
const before = process.memoryUsage();
let t = performance.now();
const m = new SweepMeasurement({ rate: RATE, seconds: SECONDS, level: DEVICE_LEVEL, lead: 480 });
const buildMs = performance.now() - t;
gc();
const built = process.memoryUsage();

const sent = new Float32Array(m.frames);
fillSweep(m.design, sent, 0, m.design.n, 480);
const rec = [0, 1].map((c) => runDevice(sent, m.frames, { fs: RATE, delay: 1234 + c, noise: 1e-5, seed: c + 1 }));

const times = [], cpu = [];
let r;
for (let i = 0; i < RUNS; i++) {
  const c0 = process.cpuUsage();
  t = performance.now();
  r = m.analyze(rec, m.frames);
  times.push(performance.now() - t);
  const c = process.cpuUsage(c0);
  cpu.push((c.user + c.system) / 1000);
}
cpu.sort((a, b) => a - b);
gc();
const after = process.memoryUsage();
times.sort((a, b) => a - b);
const load1 = loadavg();

console.log(`sweep ${SECONDS} s at ${RATE} Hz, 2 channels: ${m.frames} frames recorded, FFT of ${m.dec.N} points`);
console.log(`  windows: linear ${m.dec.W1}, harmonics ${m.dec.Wh}, noise ${m.dec.Wn} samples; ${m.grid.length} frequencies`);
console.log(`  result ok: ${r.ok}, delay ${r.delaySamples} samples`);
console.log(`end of recording to curves: median ${times[times.length >> 1].toFixed(0)} ms, ` +
  `min ${times[0].toFixed(0)} ms, max ${times[times.length - 1].toFixed(0)} ms (${RUNS} runs)`);
console.log(`  CPU time of that: median ${cpu[cpu.length >> 1].toFixed(0)} ms, min ${cpu[0].toFixed(0)} ms ` +
  '(what it takes on an idle core)');
console.log(`built before the sweep ends (reference deconvolution): ${buildMs.toFixed(0)} ms`);
console.log(`memory of the measurement: ${MB(built.arrayBuffers - before.arrayBuffers)} MB of arrays ` +
  `(+${MB(Math.max(0, built.heapUsed - before.heapUsed))} MB heap); after the runs ${MB(after.arrayBuffers - before.arrayBuffers)} MB ` +
  `with the two ${MB(m.frames * 4)} MB recordings`);
console.log(`process peak resident: ${MB(process.resourceUsage().maxRSS * 1024)} MB`);
console.log(`load average ${load0.map((v) => v.toFixed(2)).join(' ')} before, ${load1.map((v) => v.toFixed(2)).join(' ')} after ` +
  `(${cpus().length} cores)`);
