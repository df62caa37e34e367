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
