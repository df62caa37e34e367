// Views, generator and the native sample bridge in Chromium.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, powerOn, until, viewTexts } from '../../support/page_browser.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

async function poweredWithTone(opts = {}) {
  const o = await openPage(browser, opts);
  await powerOn(o.page);
  await o.page.evaluate(() => {
    Object.assign(__page.state, { genOn: true, genType: 'sine', genFreq: 1000, genLevel: -20, monOn: false });
    __page.applyGen();
  });
  return o;
}

const readout = (page) => page.evaluate(() => document.getElementById('readout').textContent);
const waitReadout = (page, re, what) => until(async () => re.test(await readout(page)), { what: `${what} (${re})` })
  .catch(async (e) => { throw new Error(`${e.message}; readout "${await readout(page)}"`); });

test('each view reads out the generator tone', async () => {
  const { context, page } = await poweredWithTone();
  assert.equal(await page.evaluate(() => document.getElementById('genOn').textContent), 'ON');
  await waitReadout(page, /^TIME · free · pk -20\.0 dBFS$/, 'scope');
  await page.evaluate(() => { __page.state.trigOn = true; });
  await waitReadout(page, /^TIME · trig · pk -20\.0 dBFS$/, 'triggered scope');
  await page.evaluate(() => { __page.state.mode = 'spectrum'; });
  await waitReadout(page, /^FFT · peak 1\.00k Hz · -20\.0 dB$/, 'spectrum');
  await page.evaluate(() => { __page.state.mode = 'phase'; });
  await waitReadout(page, /^PHASE · corr 1\.00$/, 'phase');
  await context.close();
});

test('waveforms reach the analysers; the level slider moves the peak by the set dB', async () => {
  const { context, page } = await poweredWithTone();
  // crest factor (peak / rms) of the left block tells the waveforms apart
  const crest = () => page.evaluate(() => {
    const { blockL } = __page;
    let pk = 0, e = 0;
    for (const v of blockL) { pk = Math.max(pk, Math.abs(v)); e += v * v; }
    return pk / Math.sqrt(e / blockL.length);
  });
  const pick = (w) => page.evaluate((v) => {
    const s = document.getElementById('wave');
    s.value = v;
    s.dispatchEvent(new Event('change'));
  }, w);
  for (const [w, ok] of [['square', (c) => c < 1.25], ['noise', (c) => c > 1.55], ['sine', (c) => Math.abs(c - 1.414) < 0.05]]) {
    await pick(w);
    await until(async () => ok(await crest()), { what: `crest of ${w}` });
  }
  await waitReadout(page, /pk -20\.0 dBFS$/, 'sine at -20');
  await page.evaluate(() => {
    const l = document.getElementById('level');
    l.value = '-6.5';
    l.dispatchEvent(new Event('input'));
  });
  await waitReadout(page, /pk -6\.5 dBFS$/, 'sine at -6.5');
  assert.equal(await page.evaluate(() => document.getElementById('levelRd').textContent), '-6.5 dB');
  // generator off: silence
  await page.click('#genOn');
  await waitReadout(page, /pk -140\.0 dBFS$/, 'generator off');
  assert.equal(await page.evaluate(() => document.getElementById('genOn').textContent), 'OFF');
  await context.close();
});

test('presets and the frequency slider set the tone and its text', async () => {
  const { context, page } = await poweredWithTone();
  await page.click('#fpre button[data-f="15000"]');
  assert.deepEqual(await page.evaluate(() => [document.getElementById('freqRd').textContent, __page.state.genFreq,
    document.querySelectorAll('#fpre .on').length]), ['15.00 kHz', 15000, 0]);
  await until(() => page.evaluate(() => Math.abs(__page.gen.node.frequency.value - 15000) < 1e-6), { what: 'oscillator at 15k' });
  // 15 kHz: every harmonic lies above half the sample rate; THD is not claimed
  const harm = await until(async () => {
    const t = await viewTexts(page, 'harmonics');
    return t.some((x) => /^NO HARMONICS IN BAND: ALL ABOVE 2\d\.\d\dk Hz$/.test(x)) && t;
  }, { what: 'no harmonics in band' });
  assert.ok(harm.some((x) => /^THD --   THD\+N /.test(x)), JSON.stringify(harm));
  await page.click('#fpre button[data-f="100"]');
  assert.equal(await page.evaluate(() => document.getElementById('freqRd').textContent), '100 Hz');
  await page.evaluate(() => {
    const f = document.getElementById('freq');
    f.value = '4.3';
    f.dispatchEvent(new Event('input'));
  });
  assert.equal(await page.evaluate(() => document.getElementById('freqRd').textContent), '19.95 kHz');
  await page.evaluate(() => { __page.state.mode = 'spectrum'; });
  await waitReadout(page, /^FFT · peak 19\.9\dk Hz/, 'spectrum at 19.95k');
  // the sweep shows its range and period, not the tone's frequency
  await page.selectOption('#wave', 'sweep');
  assert.deepEqual(await page.evaluate(() => [document.getElementById('freqRd').textContent,
    document.getElementById('hint').textContent]), ['20 Hz–20 kHz / 5.0 s',
    'SWEEP - 20 Hz to 20 kHz, one pass every 5.0 s, then again from 20 Hz.']);
  await context.close();
});

test('monitor opens its gate only with the generator on, and its warning stays while sound goes out', async () => {
  const { context, page } = await poweredWithTone({ host: true });
  const WARN = 'MONITOR ON: the tone plays on your output device.';
  const state = () => page.evaluate(() => [__page.gen.mon.gain.value, __page.gen.toAn.gain.value,
    document.getElementById('hint').textContent]);
  await page.click('#monitor');
  assert.deepEqual(await state(), [1, 1, WARN]);
  // Other messages come after the warning while the tone is heard.
  await page.click('#src [data-src=system]');
  const [, , text] = await state();
  assert.ok(text.startsWith(WARN + ' SYSTEM'), text);
  await page.click('#src [data-src=gen]');
  await page.click('#monitor');
  assert.deepEqual(await state(), [0, 1, 'Monitor off: the tone is no longer played on the output.']);
  await page.click('#genOn');     // generator off
  await page.click('#monitor');
  assert.deepEqual(await state(), [0, 0, 'Monitor on: turn the tone on to play it on your output device.']);
  await page.click('#genOn');     // on again: the monitor gate opens with it, and the warning shows
  const [mon, an, t2] = await state();
  assert.deepEqual([mon, an], [1, 1]);
  assert.ok(t2.startsWith(WARN), t2);
  await context.close();
});

// Every source reads the same calibrated spectrum: a sine's peak says its
// level in dBFS, and the cursor on the peak's bin says the same.
test('spectrum: calibrated levels for the generator and the host stream', async () => {
  const { context, page, host } = await poweredWithTone({ host: true });
  await page.evaluate(() => { __page.state.mode = 'spectrum'; });
  const rows = [
    ['Gen', 0, /^FFT · peak 1\.00k Hz · -?0\.0 dB$/],
    ['Gen', -20, /^FFT · peak 1\.00k Hz · -20\.0 dB$/],
    ['Gen', -6, /^FFT · peak 1\.00k Hz · -6\.0 dB$/],
    ['host stream', 1, /^FFT · peak 1\.00k Hz · -?0\.0 dB$/],
    ['host stream', 0, /^FFT · no signal$/],  // digital silence has no peak to name
    ['host stream', 0.1, /^FFT · peak 1\.00k Hz · -20\.0 dB$/],
  ];
  for (const [source, level, re] of rows) {
    if (source === 'Gen') {
      await page.evaluate((l) => { Object.assign(__page.state, { route: false, genLevel: l }); __page.applyGen(); }, level);
    } else {
      await host.stopStream();
      await host.stream(`const v = ${level} * Math.sin(2 * Math.PI * 1000 * i / sr); return [v, v];`);
      await page.evaluate(() => { __page.state.route = true; });
      await until(() => page.evaluate(() => __page.sampleRate() === 48000), { timeout: 30000, what: 'sampleRate() 48000' });
    }
    await waitReadout(page, re, `${source} at ${level}`);
  }
  // The cursor over the peak's bin reads what the peak readout says.
  const peak = await readout(page);
  const box = await page.locator('#c').boundingBox();
  const x = await page.evaluate(() => {
    const { specX } = __page.spectrum;
    const bin = Math.round(1000 * 8192 / __page.sampleRate());
    return specX[bin] * __page.scr.W;
  });
  await page.mouse.move(box.x + x, box.y + box.height / 2);
  await until(async () => /cursor/.test(await readout(page)), { what: 'cursor readout' });
  const cursor = await readout(page);
  const num = (t, re) => Number(t.match(re)[1]);
  assert.ok(Math.abs(num(cursor, /live (-?[\d.]+) dB/) - num(peak, /· (-?[\d.]+) dB$/)) <= 0.1, `${cursor} / ${peak}`);
  await context.close();
});

test('host samples: left is the first value of a frame, the views show them while the route is on', async () => {
  const { context, page, host } = await poweredWithTone({ host: true });
  // left 0.5 sine, right 0.25 sine, 1 kHz at 48 kHz
  await host.stream('const v = Math.sin(2 * Math.PI * 1000 * i / sr); return [0.5 * v, 0.25 * v];');
  await waitReadout(page, /pk -20\.0 dBFS$/, 'generator while the route is off');
  await page.evaluate(() => { __page.state.route = true; });
  await waitReadout(page, /pk -6\.0 dBFS$/, 'left channel of the stream');
  const ch = await page.evaluate(() => {
    const pk = (a) => a.reduce((m, v) => Math.max(m, Math.abs(v)), 0);
    return [pk(__page.blockL), pk(__page.blockR)];
  });
  assert.ok(Math.abs(ch[0] - 0.5) < 0.01 && Math.abs(ch[1] - 0.25) < 0.01, `peaks ${ch}`);
  await page.evaluate(() => { __page.state.mode = 'spectrum'; });
  // native spectrum: mid 0.375 reads -8.5 dB once the rate is known
  await waitReadout(page, /^FFT · peak 1\.00k Hz · -8\.5 dB$/, 'native spectrum');
  // A stalled page makes one window of the rate estimate come out wrong; the
  // next window (at most 3 s later) corrects it.
  await until(() => page.evaluate(() => __page.sampleRate() === 48000), { timeout: 30000, what: 'sampleRate() 48000' });
  await page.evaluate(() => { __page.state.mode = 'phase'; });
  await waitReadout(page, /^PHASE · corr 1\.00$/, 'phase of the stream');
  // right only: correlation 0
  await host.stopStream();
  await host.stream('return [0, 0.5 * Math.sin(2 * Math.PI * 500 * i / sr)];');
  await waitReadout(page, /^PHASE · corr 0\.00$/, 'right-only stream');
  // route off: back to the generator
  await page.evaluate(() => { __page.state.route = false; });
  await waitReadout(page, /^PHASE · corr 1\.00$/, 'generator again');
  await host.stopStream();
  await context.close();
});

test('phase trace: left-only runs up-left by "L", right-only up-right by "R"', async () => {
  const { context, page } = await poweredWithTone();
  await page.evaluate(() => { const { VIEWS } = __page; VIEWS.__none = { glow: 'over', draw() {} }; __page.state.mode = '__none'; });
  // lit pixels per quadrant after the view's own trace of a ramp from 0 to (l, r),
  // drawn into a canvas of the test's own so the live display cannot interfere
  const quadrants = (l, r) => page.evaluate(([a, b]) => {
    const { scr: { W, H }, BLOCK_LENGTH, blockL, blockR, VIEWS, fillFrame, phase: { ph, phaseGeom, phaseTrace } } = __page;
    const off = document.createElement('canvas');
    off.width = Math.round(W); off.height = Math.round(H);
    const c = off.getContext('2d', { willReadFrequently: true });
    for (let i = 0; i < BLOCK_LENGTH; i++) { blockL[i] = a * i / BLOCK_LENGTH; blockR[i] = b * i / BLOCK_LENGTH; }
    c.strokeStyle = '#fff';
    c.lineWidth = 1.5;
    const frame = fillFrame(VIEWS.phase);
    phaseGeom(frame);
    phaseTrace(c, frame);
    const d = c.getImageData(0, 0, off.width, off.height).data;
    const q = { upLeft: 0, upRight: 0, down: 0 };
    const cx = ph.cx, cy = ph.cy;
    for (let y = 0; y < off.height; y++) {
      for (let x = 0; x < off.width; x++) {
        if (d[(y * off.width + x) * 4 + 3] < 128) continue;
        if (y > cy + 2) q.down++; else if (x < cx - 2) q.upLeft++; else if (x > cx + 2) q.upRight++;
      }
    }
    return q;
  }, [l, r]);
  const left = await quadrants(0.8, 0);
  assert.ok(left.upLeft > 50 && left.upRight === 0 && left.down === 0, JSON.stringify(left));
  const right = await quadrants(0, 0.8);
  assert.ok(right.upRight > 50 && right.upLeft === 0 && right.down === 0, JSON.stringify(right));
  await context.close();
});
