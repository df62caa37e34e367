#!/usr/bin/env node
// Cost per display frame of the meters and the harmonic analysis (pure
// modules, node). Prints the median and 95th percentile in ms.
//
//   node bench/page-meters.mjs [frames]
import { MeterBank } from '../page/lib/meterbank.js';
import { HarmonicAnalyzer, HARM_N } from '../page/lib/harmonics.js';

const FRAMES = Number(process.argv[2]) || 600;
const FPS = 60;

function stats(ms) {
  const s = ms.slice().sort((a, b) => a - b);
  const q = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
  return `median ${q(0.5).toFixed(3)} ms  p95 ${q(0.95).toFixed(3)} ms`;
}

function measure(name, setup) {
  const step = setup();
  for (let i = 0; i < 60; i++) step(i);          // warm-up
  const ms = [];
  for (let i = 0; i < FRAMES; i++) {
    const t = performance.now();
    step(i);
    ms.push(performance.now() - t);
  }
  console.log(`${name.padEnd(44)} ${stats(ms)}`);
}

const sine = (i, sr) => 0.5 * Math.sin(2 * Math.PI * 997 * i / sr);

// Native path: the stream blocks of one frame interval, then the frame.
for (const sr of [48000, 96000, 192000]) {
  measure(`meters, native stream at ${sr} Hz`, () => {
    const bank = new MeterBank();
    bank.setRate(sr);
    const per = Math.round(sr / FPS);
    const blocks = [];
    for (let b = 0; b < 8; b++) {
      const p = new Float32Array(per * 2);
      for (let k = 0; k < per; k++) { const v = sine(b * per + k, sr); p[2 * k] = v; p[2 * k + 1] = v; }
      blocks.push(p);
    }
    const L = new Float32Array(2048).map((_, i) => sine(i, sr)), R = L.slice();
    const M = {};
    return (i) => { bank.nativeBlock(blocks[i % 8]); bank.frame(L, R, M); };
  });
}

// Browser path: 800 new samples of 2048-sample analyser blocks, then the frame.
measure('meters, browser path at 48000 Hz', () => {
  const bank = new MeterBank();
  const L = new Float32Array(2048).map((_, i) => sine(i, 48000)), R = L.slice();
  const M = {};
  return () => { bank.browserBlock(L, R, L, R, 800); bank.frame(L, R, M); };
});

measure('harmonics, 8192 samples', () => {
  const h = new HarmonicAnalyzer();
  const x = new Float32Array(HARM_N).map((_, i) => sine(i, 48000) + 0.005 * Math.sin(2 * Math.PI * 2991 * i / 48000));
  return () => h.analyze(x, 48000);
});

// Cost per second of audio of the sample-exact loudness (K filters, the
// sliding 400 ms and 3 s windows with their maxima, gating blocks and the
// loudness range), as a share of one core: one minute of stereo audio fed in
// 1024-frame blocks.
import { LoudnessMeter } from '../page/lib/loudness.js';
import { kShelf, kHighpass } from '../page/lib/kfilter.js';

for (const sr of [48000, 192000]) {
  const loud = new LoudnessMeter();
  loud.setRate(sr);
  loud.setFilters(kShelf(sr), kHighpass(sr));
  const B = 1024;
  const L = new Float32Array(B), R = new Float32Array(B);
  const seconds = 60;
  const blocks = Math.ceil(seconds * sr / B);
  const feed = (n) => {
    for (let b = 0; b < n; b++) {
      // A tone whose level moves, so the range and the maxima have work to do.
      const a = 0.05 + 0.2 * (1 + Math.sin(b / 200));
      for (let k = 0; k < B; k++) { L[k] = a * Math.sin(0.13 * (b * B + k)); R[k] = 0.7 * L[k]; }
      loud.process(L, R, 0, B);
      if (b % 5 === 0) { loud.integrated(); loud.range(); }
    }
  };
  feed(Math.ceil(sr / B));                         // warm-up, 1 s
  // CPU time of this thread (the machine may be busy with other work).
  const cpuMs = () => { const u = process.cpuUsage(); return (u.user + u.system) / 1000; };
  const t0 = cpuMs();
  feed(blocks);
  const ms = cpuMs() - t0;
  // The signal generation is part of the loop; measure it alone and take it off.
  const g0 = cpuMs();
  for (let b = 0; b < blocks; b++) {
    const a = 0.05 + 0.2 * (1 + Math.sin(b / 200));
    for (let k = 0; k < B; k++) { L[k] = a * Math.sin(0.13 * (b * B + k)); R[k] = 0.7 * L[k]; }
  }
  const gen = cpuMs() - g0;
  const perSec = (ms - gen) / (blocks * B / sr);
  console.log(`${('loudness M/S/I/LRA, sample-exact, ' + sr + ' Hz').padEnd(44)} ${perSec.toFixed(3)} ms per second of audio (${(perSec / 10).toFixed(3)} % of a core)`);
}

// Long harmonic analyses for low fundamentals (the view runs one at most every 100 ms).
for (const n of [32768, 131072]) {
  const h = new HarmonicAnalyzer(n);
  const x = new Float32Array(n).map((_, i) => 0.5 * Math.sin(2 * Math.PI * 20 * i / 48000));
  for (let i = 0; i < 3; i++) h.analyze(x, 48000);
  const cpu = () => { const u = process.cpuUsage(); return (u.user + u.system) / 1000; };
  const t0 = cpu();
  for (let i = 0; i < 10; i++) h.analyze(x, 48000);
  console.log(`${('harmonics, ' + n + ' samples').padEnd(44)} ${((cpu() - t0) / 10).toFixed(2)} ms CPU per analysis`);
}
