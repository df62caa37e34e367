#!/usr/bin/env node
// Frame cost of the page's views and speed of the native spectrum.
//
//   node bench/page-frame.mjs [frames]
//
// 1. Headless Chromium, 900x620, DPR 1 and 2, a 48 kHz stereo stream through
//    the fake host bridge, route on: median and p95 ms of a whole frame (fade,
//    meters, view, glow), forced to finish by a 1-pixel read-back, for the
//    glow layer and for a plain shadow blur.
// 2. node: µs per 8192-point transform, our spectrum against fft.js.
import { launchBrowser, openPage, powerOn } from '../tests/support/page_browser.mjs';
import { SpectrumFFT } from '../page/lib/fft.js';
import { createRequire } from 'node:module';

const FRAMES = +(process.argv[2] || 150);
const stats = (a) => {
  const s = [...a].sort((x, y) => x - y);
  return { median: s[Math.floor(s.length / 2)], p95: s[Math.floor(s.length * 0.95)] };
};
const f2 = (x) => x.toFixed(2).padStart(6);

async function frames() {
  const browser = await launchBrowser();
  console.log(`frame ms over ${FRAMES} frames (median / p95)`);
  console.log('view      DPR  glow layer        shadow blur 8');
  for (const dpr of [1, 2]) {
    const { context, page, host } = await openPage(browser, { dpr, host: true });
    await powerOn(page);
    await host.stream('const t = 2 * Math.PI * i / sr; return [0.5 * Math.sin(1000 * t + 0.3), 0.3 * Math.sin(1000 * t) + 0.05 * Math.sin(7100 * t)];');
    await page.evaluate(() => { __page.state.route = true; });
    // stop the display loop; frames are driven by hand below
    await page.evaluate(() => new Promise((r) => { window.requestAnimationFrame = () => 0; setTimeout(r, 200); }));
    for (const mode of ['scope', 'spectrum', 'phase', 'levels', 'harmonics']) {
      const row = [];
      for (const shadow of [false, true]) {
        const t = await page.evaluate(async ([m, sh, n]) => {
          const { state, glow, ctx, draw } = __page;
          state.mode = m;
          glow.shadow = sh;
          const out = [];
          for (let i = 0; i < n + 10; i++) {
            await new Promise((r) => setTimeout(r, 8));   // let stream blocks arrive
            const t0 = performance.now();
            draw();
            ctx.getImageData(0, 0, 1, 1);
            if (i >= 10) out.push(performance.now() - t0);
          }
          return out;
        }, [mode, shadow, FRAMES]);
        row.push(stats(t));
      }
      console.log(`${mode.padEnd(9)} ${dpr}   ${f2(row[0].median)} / ${f2(row[0].p95)}   ${f2(row[1].median)} / ${f2(row[1].p95)}`);
    }
    await host.stopStream();
    await context.close();
  }
  await browser.close();
}

function fft() {
  const require = createRequire(import.meta.url);
  const FFTJS = require('fft.js');
  const n = 8192;
  const x = new Float32Array(n);
  for (let i = 0; i < n; i++) x[i] = Math.sin(i * 0.1) + 0.3 * Math.sin(i * 1.3);
  const ours = new SpectrumFFT(n);
  const re = new Float64Array(n / 2), im = new Float64Array(n / 2);
  const db = new Float32Array(n / 2);
  const ref = new FFTJS(n);
  const input = new Array(n).fill(0), outC = ref.createComplexArray(), inC = ref.createComplexArray();
  for (let i = 0; i < n; i++) { input[i] = x[i] * ours.win[i]; inC[2 * i] = input[i]; }
  const time = (fn) => {
    for (let i = 0; i < 200; i++) fn();
    const runs = [];
    for (let k = 0; k < 7; k++) {
      const t0 = process.hrtime.bigint();
      for (let i = 0; i < 200; i++) fn();
      runs.push(Number(process.hrtime.bigint() - t0) / 1000 / 200);
    }
    return runs.sort((a, b) => a - b)[3];
  };
  const tOurs = time(() => ours.transform(x, re, im));
  const tOursDb = time(() => ours.magDb(x, db));
  const tReal = time(() => ref.realTransform(outC, input));
  const tCplx = time(() => ref.transform(outC, inC));
  console.log('\n8192-point transform, µs (median of 7 runs of 200)');
  console.log(`ours: windowed real transform   ${tOurs.toFixed(1)}`);
  console.log(`ours: whole spectrum in dB      ${tOursDb.toFixed(1)}`);
  console.log(`fft.js realTransform            ${tReal.toFixed(1)}   ratio ours/fft.js ${(tOurs / tReal).toFixed(2)}`);
  console.log(`fft.js transform (complex)      ${tCplx.toFixed(1)}   ratio ours/fft.js ${(tOurs / tCplx).toFixed(2)}`);
}

fft();
await frames();
