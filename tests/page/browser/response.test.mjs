// The response view in Chromium: a sweep through the page's own graph and
// back, its curves, cursor and CSV; a stopped sweep and a silent return.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, powerOn, until, frameSample } from '../../support/page_browser.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const hintText = (page) => page.evaluate(() => document.getElementById('hint').textContent);
const respState = (page) => page.evaluate(() => {
  const { resp } = __page.response;
  return { phase: resp.phase, ok: !!resp.result };
});
const idle = (page, what) => until(async () => (await respState(page)).phase === 'idle', { what, timeout: 30000 });

async function responseView(opts) {
  const o = await openPage(browser, opts);
  await powerOn(o.page);
  await o.page.keyboard.press('e');
  await until(() => o.page.evaluate(() => __page.state.mode === 'response' && !document.getElementById('respbar').hidden),
    { what: 'response view and its controls' });
  await o.page.click('#resplen button[data-s="1"]');
  return o;
}

test('a sweep through the page\'s own graph reads flat, with no harmonic, and the cursor reads every curve', async () => {
  const { context, page, errors } = await responseView();
  assert.match(await page.getAttribute('#respgo', 'title'), /sweep on your output device at the tone's LEVEL \(-20\.0 dBFS\)/);
  await page.click('#respgo');
  assert.equal(await page.textContent('#respgo'), 'Stop');
  await idle(page, 'the sweep ends and is analysed');
  assert.equal((await respState(page)).ok, true, await hintText(page));
  assert.match(await hintText(page), /^Response measured: delay \d+\.\d\d ms/);
  const r = await page.evaluate(() => {
    const res = __page.response.resp.result, out = [];
    for (const cur of res.curves) {
      let dev = 0, harm = -Infinity;
      cur.grid.forEach((f, i) => {
        if (f >= 30 && f <= 16000) dev = Math.max(dev, Math.abs(cur.rel[i]));
        for (let j = 0; j < cur.harmDb.length; j++) if (cur.readable[j][i]) harm = Math.max(harm, cur.harmDb[j][i]);
      });
      out.push({ dev, harm, ref: cur.refDbfs });
    }
    return { out, delay: res.delayMs };
  });
  // the recording and the sweep run on one clock: the page's own loop has no delay
  assert.ok(Math.abs(r.delay) < 0.05, `delay ${r.delay} ms`);
  for (const c of r.out) {
    assert.ok(c.dev < 0.1, `response within 0.1 dB: ${c.dev}`);
    assert.ok(Math.abs(c.ref + 20) < 0.1, `1 kHz at the level: ${c.ref}`);
    assert.ok(!(c.harm > -100), `no harmonic read above -100 dB: ${c.harm}`);
  }
  // the figures, the curves' names, and the cursor at the plot's middle
  const box = await page.locator('#c').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  const s = await frameSample(page);
  assert.ok(s.texts.some((t) => /^delay \d+\.\d\d ms · sweep 1 s at -20\.0 dBFS · out \d+ Hz · in \d+ Hz$/.test(t)), s.texts.join('|'));
  for (const name of ['L', 'R']) assert.ok(s.texts.includes(name), name);
  assert.match(s.ro, /^RESP · [\d.]+ k?Hz · L -?0\.0 dB · R -?0\.0 dB · L: H2 <-?[\d.]+ H3 <-?[\d.]+ H4 <-?[\d.]+ H5 <-?[\d.]+ THD <-?[\d.]+ dB$/);
  await page.click('#resppct');
  await page.mouse.move(box.x + box.width / 2 + 3, box.y + box.height / 2);
  await until(async () => /THD <[\d.]+%$/.test(await page.textContent('#readout')), { what: 'the cursor in %' });
  // the view reads the choices of the frame it is given, not the page's settings
  const given = await page.evaluate(() => {
    const { VIEWS, fillFrame, state, response: { responseCursorText } } = __page;
    const frame = fillFrame(VIEWS.response);
    const asked = { ...frame, response: { ...frame.response, abs: !state.respAbs, pct: !state.respPct } };
    return { abs: state.respAbs, pct: state.respPct, text: responseCursorText(asked, 1000) };
  });
  assert.deepEqual([given.abs, given.pct], [false, true]);
  assert.match(given.text, /^RESP · [\d.]+ k?Hz · L -(19|20)\.\d dBFS · R -(19|20)\.\d dBFS · L: .* THD <-?[\d.]+ dB$/);
  // still: nothing is drawn while nothing changes
  const drawnIn = () => page.evaluate(() => new Promise((res) => { const n = __page.clock.drawn; setTimeout(() => res(__page.clock.drawn - n), 400); }));
  await until(async () => (await drawnIn()) === 0, { what: 'a still picture: no frame drawn while nothing changes' });
  // the CSV and the picture as downloads
  const names = [];
  page.on('download', (d) => names.push(d.suggestedFilename()));
  await page.click('#respsave');
  await until(() => names.length === 2, { what: 'two downloads' });
  assert.deepEqual(names, ['TRACELUX-response.csv', 'TRACELUX-response.png']);
  const csv = await page.evaluate(() => __page.response.responseText());
  assert.match(csv, /^# TRACELUX response measurement\n/);
  assert.match(csv, /\nfrequency_hz,L_dbfs,L_re_1khz_db,/);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a stopped sweep silences the output and shows no result; Esc and a change of source stop it', async () => {
  const { context, page } = await responseView();
  // (Live Input finds no device here, and says so on the hint line instead)
  for (const [stop, said] of [
    [() => page.keyboard.press('Escape'), /^The sweep was interrupted: no result\.$/],
    [() => page.click('#respgo'), /^The sweep was interrupted: no result\.$/],
    [() => page.evaluate(() => __page.setSrc('mic', true)), /./],
  ]) {
    await page.evaluate(() => __page.setSrc('gen', true));
    await page.click('#respgo');
    await until(async () => (await respState(page)).phase === 'sweeping', { what: 'sweeping' });
    await stop();
    await idle(page, 'stopped');
    assert.equal((await respState(page)).ok, false);
    assert.match(await hintText(page), said);
    assert.equal(await page.evaluate(() => __page.audio.sweeping), false);
    assert.equal(await page.textContent('#respgo'), 'Measure');
    assert.equal(await page.evaluate(() => document.getElementById('respsave').disabled), true);
  }
  await context.close();
});

test('a silent return through the host\'s stream says so on the hint line and draws no curve', async () => {
  const { context, page, host } = await responseView({ host: true });
  await page.evaluate(() => { __page.state.route = true; });
  const rate = await page.evaluate(() => __page.audio.ac.sampleRate);
  await host.cut(rate);
  await host.stream('return [0, 0];', { rate });
  await until(() => page.evaluate(() => __page.helperStream.generation > 0), { what: 'the stream' });
  await page.click('#respgo');
  await idle(page, 'the sweep ends');
  await host.stopStream();
  assert.equal(await hintText(page), 'No return: the input stayed below −80 dBFS during the sweep.');
  assert.equal((await respState(page)).ok, false);
  const s = await frameSample(page);
  assert.ok(!s.texts.some((t) => /^delay/.test(t)), s.texts.join('|'));
  await context.close();
});

// A device in the page's own loop: a 2nd-order high-pass at 50 Hz, a 2nd-order
// low-pass at 12 kHz, -3 dB, y = x + a2 x² + a3 x³ and 10 ms, between the
// sweep and the analysis input. Its response is the filters' own (the
// engine's getFrequencyResponse); H2 = a2 A / 2 and H3 = a3 A² / 4 re the
// fundamental of amplitude A at the curve.
const A2 = 0.09, A3 = 0.8, DELAY_S = 0.01;
function deviceInLoop([a2, a3, delay]) {
  const real = AudioNode.prototype.connect;
  AudioNode.prototype.connect = function (dst, ...rest) {
    const p = window.__page;
    if (!p || dst !== p.audio.input || this === p.gen.toAn || !(this instanceof GainNode)) return real.call(this, dst, ...rest);
    const ac = p.audio.ac;
    const hp = ac.createBiquadFilter(); hp.type = 'highpass'; hp.frequency.value = 50; hp.Q.value = Math.SQRT1_2;
    const lp = ac.createBiquadFilter(); lp.type = 'lowpass'; lp.frequency.value = 12000; lp.Q.value = Math.SQRT1_2;
    const g = ac.createGain(); g.gain.value = Math.SQRT1_2;
    const ws = ac.createWaveShaper();
    const n = 65537, curve = new Float32Array(n);
    for (let i = 0; i < n; i++) { const x = 2 * i / (n - 1) - 1; curve[i] = x + a2 * x * x + a3 * x * x * x; }
    ws.curve = curve;
    const d = ac.createDelay(1); d.delayTime.value = delay;
    window.__device = { hp, lp };
    real.call(this, hp); real.call(hp, lp); real.call(lp, g); real.call(g, ws); real.call(ws, d);
    return real.call(d, dst, ...rest);
  };
}

test('a known device in the loop reads its response, H2, H3 and delay; Save hands the CSV to the host', async () => {
  const { context, page, host } = await responseView({
    host: { replies: { export_log: { path: '/home/u/Documents/TRACELUX-log-1.csv' },
      export_png: { path: '/home/u/Documents/TRACELUX-response-1.png' } } },
    // (the generator's output calibrated: what the sweep's return reads through)
    init: `localStorage.setItem('tracelux_cal', ${JSON.stringify(JSON.stringify([{ device: 'output', pair: '1/2', in: null, out: 2 }]))});
      (${deviceInLoop})(${JSON.stringify([A2, A3, DELAY_S])})`,
  });
  await page.click('#resplen button[data-s="3"]');
  await page.click('#respgo');
  await idle(page, 'the sweep ends and is analysed');
  assert.equal((await respState(page)).ok, true, await hintText(page));
  const r = await page.evaluate(() => {
    const res = __page.response.resp.result, cur = res.curves[0], { hp, lp } = window.__device;
    const f = Float32Array.from(cur.grid), m1 = new Float32Array(f.length), m2 = new Float32Array(f.length), ph = new Float32Array(f.length);
    hp.getFrequencyResponse(f, m1, ph);
    lp.getFrequencyResponse(f, m2, ph);
    const k = Float32Array.of(1000), k1 = new Float32Array(1), k2 = new Float32Array(1), kp = new Float32Array(1);
    hp.getFrequencyResponse(k, k1, kp);
    lp.getFrequencyResponse(k, k2, kp);
    const ref = 20 * Math.log10(k1[0] * k2[0]);
    const rows = [];
    cur.grid.forEach((hz, i) => rows.push({ hz, rel: cur.rel[i], want: 20 * Math.log10(m1[i] * m2[i]) - ref,
      h2: cur.readable[0][i] ? cur.harmDb[0][i] : NaN, h3: cur.readable[1][i] ? cur.harmDb[1][i] : NaN, amp: 0.1 * Math.SQRT1_2 * m1[i] * m2[i] }));
    return { rows, delay: res.delayMs, rate: res.rate };
  });
  let worst = 0;
  for (const x of r.rows) if (x.hz >= 30 && x.hz <= 16000 && x.hz < r.rate * 0.4) worst = Math.max(worst, Math.abs(x.rel - x.want));
  assert.ok(worst < 0.1, `response within 0.1 dB of the filters' from 30 Hz: ${worst}`);
  let read = 0;
  for (const x of r.rows) {
    if (x.hz < 200 || x.hz > 2000) continue;
    const h2 = 20 * Math.log10(A2 * x.amp / 2), h3 = 20 * Math.log10(A3 * x.amp * x.amp / 4);
    assert.ok(Math.abs(x.h2 - h2) < 1, `H2 at ${x.hz.toFixed(0)} Hz: ${x.h2} for ${h2}`);
    assert.ok(Math.abs(x.h3 - h3) < 1, `H3 at ${x.hz.toFixed(0)} Hz: ${x.h3} for ${h3}`);
    read++;
  }
  assert.ok(read > 100, `points read: ${read}`);
  assert.ok(Math.abs(r.delay - DELAY_S * 1000) < 1000 / r.rate, `delay ${r.delay} ms`);
  // Save: the CSV and the display's picture through the host's exports, and the file on the hint line
  await page.click('#respsave');
  await until(async () => (await host.calls()).some((c) => c.command === 'export_png'), { what: 'the exports' });
  const call = (await host.calls()).find((c) => c.command === 'export_log');
  assert.match(call.args.csv, /^# TRACELUX response measurement\n(# .*\n)+frequency_hz,L_dbfs,/);
  assert.match(call.args.csv, /# sweep: 3 s at -20\.0 dBFS; delay: 10\.\d{3} ms/);
  assert.match(call.args.csv, /\n# Unit: dBFS · input calibration \(Output \(generator\)\): 0 dBFS RMS = 2\.000 V RMS = \+8\.2 dBu · /);
  const pic = (await host.calls()).find((c) => c.command === 'export_png').args;
  assert.equal(pic.name, 'response');
  const size = await page.evaluate((src) => new Promise((res, rej) => {
    const im = new Image();
    im.onload = () => res([im.width, im.height]);
    im.onerror = rej;
    im.src = src;
  }), pic.png);
  // the display, pixel for pixel (its height follows the hint line, which the save changes)
  const cvSize = await page.evaluate(() => [document.getElementById('c').width, document.getElementById('c').height]);
  assert.ok(size[0] === cvSize[0] && Math.abs(size[1] - cvSize[1]) < 24, `${size} for ${cvSize}`);
  await until(async () => (await hintText(page)).startsWith('Response saved, with its picture: /home/u/Documents/TRACELUX-log-1.csv'),
    { what: 'the saved file named' });

  // Stepped: THD and THD+N per 1/3 octave from the harmonic analyser, once settled
  await page.click('#respstep');
  await page.click('#respgo');
  await until(async () => (await respState(page)).phase === 'sweeping', { what: 'stepping' });
  await until(async () => (await respState(page)).phase === 'idle', { what: 'the steps done', timeout: 180000 });
  assert.match(await hintText(page), /^Stepped response measured: \d+ of \d+ steps read\./);
  const st = await page.evaluate(() => {
    const res = __page.response.resp.result, { hp, lp } = window.__device;
    return res.readings.map((x) => {
      const f = Float32Array.of(x.hz), m1 = new Float32Array(1), m2 = new Float32Array(1), ph = new Float32Array(1);
      hp.getFrequencyResponse(f, m1, ph);
      lp.getFrequencyResponse(f, m2, ph);
      return { hz: x.hz, settled: x.settled, ch: x.channels[0], amp: 0.1 * Math.SQRT1_2 * m1[0] * m2[0] };
    });
  });
  let stepped = 0;
  for (const x of st) {
    if (x.hz < 200 || x.hz > 2000) continue;
    assert.ok(x.settled && x.ch.present, `${x.hz.toFixed(0)} Hz read`);
    const want = 100 * Math.hypot(A2 * x.amp / 2, A3 * x.amp * x.amp / 4);
    assert.ok(Math.abs(20 * Math.log10(x.ch.thd / want)) < 1, `THD at ${x.hz.toFixed(0)} Hz: ${x.ch.thd} % for ${want} %`);
    assert.ok(x.ch.thdn >= x.ch.thd, `THD+N ${x.ch.thdn} under THD ${x.ch.thd}`);
    stepped++;
  }
  assert.ok(stepped >= 10, `steps read from 200 Hz to 2 kHz: ${stepped}`);
  const s = await frameSample(page);
  assert.ok(s.texts.some((t) => /^stepped · \d+ of \d+ steps at -20\.0 dBFS · out \d+ Hz · in \d+ Hz$/.test(t)), s.texts.join('|'));
  const steppedCsv = await page.evaluate(() => __page.response.responseText());
  assert.match(steppedCsv, /\nfrequency_hz,nominal,L_dbfs,L_thd_pct,L_thdn_pct,R_dbfs,R_thd_pct,R_thdn_pct\n/);
  assert.match(steppedCsv, /\n1000\.00,1k,-?\d+\.\d{3},\d+\.\d{5},\d+\.\d{5},/);
  await context.close();
});
