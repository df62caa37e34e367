// Levels and harmonics views in Chromium: what they draw, their texts, and
// meters that keep measuring behind another view.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, powerOn, until, frameSample, meterReadings as M } from '../../support/page_browser.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

// A powered page whose signal source reads a native stream of fn(i, sr) -> [left, right].
async function streamingPage(fnSrc) {
  const opened = await openPage(browser, { host: true });
  await powerOn(opened.page);
  await opened.page.evaluate(() => { __page.state.route = true; });
  await opened.host.stream(fnSrc);
  return opened;
}


test('levels view: bars, hold markers, values and readout from a -20 dBFS tone', async () => {
  const { context, page, errors } = await streamingPage(
    'const v = 0.1 * Math.sin(2 * Math.PI * 1000 * i / sr); return [v, v];');
  await page.evaluate(() => { __page.state.mode = 'levels'; });
  // Peak -20 dBFS, RMS -23 dBFS, loudness -20 LUFS (two channels), true peak at the peak.
  await until(async () => {
    const m = await M(page);
    return Math.abs(m.momentary + 20) < 0.1 && Math.abs(m.shortTerm + 20) < 0.1 && Math.abs(m.peakDb + 20) < 0.05 &&
      Math.abs(m.rmsDb + 23.01) < 0.05 && m.truePeakDb >= m.peakDb && m.truePeakDb < -19.9 && m;
  }, { what: 'readings of a -20 dBFS tone' });

  // A steady tone makes a nearly still picture: once the fade has settled,
  // frames draw nothing until a bar or a number moves. On a busy machine the
  // stream can come in bursts, which the bars rightly show; so the picture
  // must stand still in one of three windows of 2 s (a view that draws every
  // frame fails all three).
  const windows = [];
  for (let i = 0; i < 3; i++) {
    const w = await page.evaluate(() => new Promise((resolve) => {
      // frames that put anything on the screen
      let drawn = 0, frames = 0, last = -1;
      const { screenCtx, clock } = __page;
      const real = screenCtx.drawImage;
      screenCtx.drawImage = function (...a) {
        if (clock.at !== last) { last = clock.at; drawn++; }
        return real.apply(this, a);
      };
      const count = () => { frames++; requestAnimationFrame(count); };
      requestAnimationFrame(count);
      setTimeout(() => { screenCtx.drawImage = real; resolve({ drawn, frames }); }, 2000);
    }));
    windows.push(w);
    if (w.frames > 10 && w.drawn < w.frames / 4) break;
  }
  const { drawn, frames } = windows[windows.length - 1];
  assert.ok(frames > 10 && drawn < frames / 4,
    `levels drawn in ${windows.map((w) => `${w.drawn} of ${w.frames}`).join(', ')} frames of a steady tone`);
  const { W, H } = await frameSample(page);
  await page.evaluate(() => { __page.still.view = null; __page.resize(); });   // the next frames draw it afresh
  const rowH = (H - 26 - 30) / 6, barX = 110, barW = W - 180;
  const y = (i) => 26 + i * rowH + rowH / 2;
  // PEAK row: -20 fills 2/3 of the bar.
  const s = await frameSample(page, [
    [barX + barW * 0.60, y(0)], [barX + barW * 0.75, y(0)],   // inside / past the bar
    [barX + barW * 0.60, y(4)],                               // LUFS S bar
    [barX + barW * 0.3, y(0) + rowH * 0.45],                  // between rows: dark
  ]);
  // The maxima count everything since power-on (the generator's tone too).
  assert.match(s.ro, /^LEVELS · LRA (—|\d+\.\d) LU · max M -?\d+\.\d · max S (—|-?\d+\.\d) LUFS · max TP -?\d+\.\d dBTP$/);
  assert.ok(s.px[0] > 150, `bar lit (${s.px})`);
  assert.ok(s.px[1] < s.px[0] / 2, `track only past the value (${s.px})`);
  assert.ok(s.px[2] > 150, `LUFS S bar lit (${s.px})`);
  assert.ok(s.px[3] < 40, `gap between rows dark (${s.px})`);
  for (const label of ['PEAK', 'TRUE PK', 'RMS', 'LUFS M', 'LUFS S', 'LUFS I', '-60', '-40', '-20', '-6', '0', '-20.0']) {
    assert.ok(s.texts.includes(label), `"${label}" drawn: ${JSON.stringify(s.texts)}`);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('harmonics view: 1 kHz with 1 % third harmonic', async () => {
  const { context, page, errors } = await streamingPage(
    'const w = 2 * Math.PI * 1000 * i / sr; const v = 0.5 * Math.sin(w) + 0.005 * Math.sin(3 * w); return [v, v];');
  await page.evaluate(() => { __page.state.mode = 'harmonics'; });
  const { W, H } = await frameSample(page);
  const slotW = (W - 40) / 8, top = 60, barsBot = H - 50, areaH = barsBot - top;
  const cx = (j) => 24 + slotW * j + slotW / 2;
  // H3 at -40 dB fills half its slot; H2 has nothing above its floor.
  const pts = [[cx(1), barsBot - areaH * 0.25], [cx(1), barsBot - areaH * 0.75], [cx(0), barsBot - areaH * 0.25]];
  // The stream's rate estimate may wander while the machine is loaded: wait for a frame at 48 kHz.
  const s = await until(async () => {
    const r = await frameSample(page, pts);
    // (the fundamental's level, 0.5 of full scale, in the unit shown: dBFS uncalibrated)
    return r.texts.slice(0, 2).join('|') === 'f0 1.00k Hz · -6.0 dBFS|THD 1.00%   THD+N 1.00%' && r;
  }, { what: 'f0 and THD texts' });
  assert.equal(s.ro, '');
  for (const label of ['H2', 'H3*', 'H4', 'H9', '-40']) assert.ok(s.texts.includes(label), `"${label}" drawn`);
  assert.ok(s.px[0] > 150, `H3 bar lit (${s.px})`);
  assert.ok(s.px[1] < s.px[0] / 2 && s.px[2] < s.px[0] / 2, `track only above H3 and in H2 (${s.px})`);

  // Silence: no signal, dashes and bare slots; the strip fills again in another view.
  await page.evaluate(() => { window.__stopStream(); window.__stopStream = window.__hostStream('return [0, 0];'); });
  const q = await until(async () => {
    const r = await frameSample(page, pts);
    // a sample spans two frames: take one where both were already silent
    return r.texts.includes('THD --   THD+N --') && !r.texts.some((t) => /^THD \d/.test(t)) && r;
  }, { what: 'no-signal text' });
  assert.ok(!q.texts.includes('-40'));
  await page.evaluate(() => { __page.state.mode = 'levels'; });
  await until(async () => /^LEVELS · /.test((await frameSample(page, [])).ro), { what: 'readout back' });
  assert.deepEqual(errors, []);
  await context.close();
});

test('loudness integrates behind another view and restarts with resetLoudness()', async () => {
  // Left channel only at -20 dBFS (-23 LUFS); the test steps it down 20 dB.
  const { context, page, errors } = await streamingPage(
    'const v = (window.__amp ?? 0.1) * Math.sin(2 * Math.PI * 997 * i / sr); return [v, 0];');
  await page.evaluate(() => { __page.state.mode = 'scope'; });
  // A stalled page can make one window of the stream's rate estimate come out
  // wrong (the next one corrects it); measure from the moment the rate is right.
  await until(() => page.evaluate(() => __page.state.rate === 48000), { timeout: 30000, what: 'rate 48000' });
  await page.evaluate(() => __page.resetLoudness());
  await until(async () => Math.abs((await M(page)).integrated + 23) < 0.2, { what: 'integrated -23 LUFS' });
  // Two seconds more of the louder part, so the quiet blocks that follow stay
  // below the relative gate however long the short-term window takes to fall.
  await new Promise((r) => setTimeout(r, 2000));
  await page.evaluate(() => { window.__amp = 0.01; });
  await until(async () => (await M(page)).shortTerm < -40, { timeout: 30000, what: 'short-term after the step' });
  assert.ok((await M(page)).integrated > -30, 'integrated keeps the louder part');
  await page.evaluate(() => __page.resetLoudness());
  await until(async () => Math.abs((await M(page)).integrated + 43) < 0.2, { what: 'integrated restarts at -43 LUFS' });
  assert.equal(await page.evaluate(() => __page.state.mode), 'scope');
  assert.deepEqual(errors, []);
  await context.close();
});

test('browser path: exact K-weighting per channel from the page graph', async () => {
  const { context, page, errors } = await openPage(browser);
  await powerOn(page);
  await page.evaluate(() => {
    // The tone generator's way into the analysis is closed; our own tone takes its place.
    const { gen, audio: { ac: AC, input } } = __page;
    if (gen.toAn) gen.toAn.gain.value = 0;
    const o = AC.createOscillator();
    o.frequency.value = 997;
    const g = AC.createGain();
    g.gain.value = 0.1;
    const merge = AC.createChannelMerger(2);
    o.connect(g);
    g.connect(merge, 0, 0);
    g.connect(merge, 0, 1);
    merge.connect(input);
    o.start();
    __page.state.mode = 'levels';
  });
  await until(async () => {
    const m = await M(page);
    return Math.abs(m.shortTerm + 20) < 0.15 && Math.abs(m.momentary + 20) < 0.15 && Math.abs(m.peakDb + 20) < 0.1;
  }, { what: 'short-term -20 LUFS and peak -20 dBFS on the browser path' });
  assert.deepEqual(errors, []);
  await context.close();
});
