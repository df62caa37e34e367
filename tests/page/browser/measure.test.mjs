// Measurement controls in Chromium: RESET, HOLD and the key R, a change of
// source that leaves the old signal behind, the L/R meters, the spectrum's
// peak hold and cursor, "Copy readings" and "Export log" through a fake bridge.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, powerOn, until, frameSample, viewTexts, meterReadings as M } from '../../support/page_browser.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

// A powered page reading a native stream of a 1 kHz tone at window.__amp
// (start 0.1, -20 dBFS per channel) and window.__hz.
async function tonePage(opts = {}) {
  const opened = await openPage(browser, { host: opts.host || true, init: opts.init });
  await powerOn(opened.page);
  // The stream begins with a cut naming its rate, as the host's does.
  await opened.page.evaluate(() => { __page.state.route = true; });
  await opened.host.cut(48000);
  await opened.host.stream('const v = (window.__amp ?? 0.1) * Math.sin(2 * Math.PI * (window.__hz ?? 1000) * i / sr); return [v, v];');
  return opened;
}

const near = (a, b, tol) => typeof a === 'number' && Math.abs(a - b) <= tol;

test('RESET, HOLD and the key R', async () => {
  const { context, page, host, errors } = await tonePage();
  await page.click('#mode button[data-mode="levels"]');
  await page.evaluate(() => { __page.resetLoudness(); });
  await until(async () => near((await M(page)).integrated, -20, 0.2), { what: 'I at -20 LUFS' });

  await page.click('#mhold');
  assert.equal(await page.getAttribute('#mhold', 'class'), 'tog on');
  const before = await M(page);
  await page.evaluate(() => { window.__amp = 0.5; });
  await until(async () => near((await M(page)).shortTerm, -6, 0.2), { timeout: 30000, what: 'S at -6 LUFS while held' });
  let m = await M(page);
  for (const k of ['integrated', 'momentaryMax', 'truePeakMax']) assert.equal(m[k], before[k], `${k} held`);
  assert.ok(near(m.integrated, -20, 0.3) && near(m.momentaryMax, -20, 0.3) && near(m.truePeakMax, -20, 0.3), `held: ${JSON.stringify(m)}`);
  assert.match((await frameSample(page)).ro, / · HOLD$/);

  await page.click('#mhold');
  await until(async () => (await M(page)).integrated > -12, { what: 'I takes in the louder signal after HOLD' });
  m = await M(page);
  assert.ok(near(m.momentaryMax, -6, 0.2) && near(m.truePeakMax, -6, 0.2), `after hold: ${JSON.stringify(m)}`);

  // R: I, LRA and the maxima start together; I reads "—" until a block passes.
  // With the stream paused, so no block can pass before the reading.
  await host.stopStream();
  await page.keyboard.press('r');
  m = await until(async () => { const r = await M(page); return r.integrated === -99 && r; }, { what: 'I "—" after R' });
  assert.ok(m.loudnessRange === -99 && m.momentaryMax === -99 && m.shortTermMax === -99 && m.truePeakMax === -99, `after R: ${JSON.stringify(m)}`);
  // The picture is still once drawn: draw it once more to read its texts.
  const drawn = await viewTexts(page, 'levels');
  assert.ok(drawn.includes('—'), `I drawn as "—": ${drawn}`);
  await host.stream('const v = (window.__amp ?? 0.1) * Math.sin(2 * Math.PI * (window.__hz ?? 1000) * i / sr); return [v, v];');
  await until(async () => near((await M(page)).integrated, -6, 0.2), { what: 'I again, -6 LUFS' });
  await page.evaluate(() => { window.__amp = 0.1; });
  await until(async () => near((await M(page)).momentary, -20, 0.2), { what: 'M back at -20' });
  await page.click('#mreset');
  m = await M(page);
  assert.ok(m.momentaryMax === -99 || near(m.momentaryMax, -20, 0.2), `max M after RESET: ${m.momentaryMax}`);
  assert.ok(m.truePeakMax < -19, `max TP after RESET: ${m.truePeakMax}`);
  assert.deepEqual(errors, []);
  await context.close();
});

test('choosing a silent input measures only what follows its cut', async () => {
  const { context, page, host, errors } = await tonePage();
  await host.emit('helper-devices', JSON.stringify([{ uid: 'mic-1', name: 'Bench mic', ch: 2, default: true }]));
  await page.click('#src button[data-src="system"]').catch(() => page.evaluate(() => __page.setSrc('system', true)));
  await page.evaluate(() => { __page.state.mode = 'levels'; });
  await host.cut(48000);   // the helper's new route begins
  await until(async () => near((await M(page)).integrated, -20, 0.2), { what: 'I of the tone' });
  // Live Input is chosen; 0.3 s more of the tone arrives after the choice,
  // as queued samples of the old source do, then the cut and the silent input.
  await page.evaluate(() => {
    window.__stopStream();
    document.querySelector('#src button[data-src="mic"]').click();
    for (let b = 0, i = 0; b < 14; b++) {
      const block = new Array(2048);
      for (let k = 0; k < 1024; k++, i++) block[2 * k] = block[2 * k + 1] = 0.1 * Math.sin(2 * Math.PI * 1000 * i / 48000);
      window.__hostFrames(new Uint8Array(Float32Array.from(block).buffer));
    }
    window.__hostCut(48000);
    window.__stopStream = window.__hostStream('return [0, 0];');
  });
  // Once the momentary window holds only the silent input, the integrated
  // loudness holds nothing of the tone before the cut.
  const m = await until(async () => { const r = await M(page); return r.momentary < -90 && r; }, { what: 'M of the silent input' });
  assert.equal(m.integrated, -99, `I after the switch: ${JSON.stringify(m)}`);
  const calls = (await host.calls()).filter((c) => c.command === 'choose_route').map((c) => c.args);
  assert.ok(calls.some((a) => a.kind === 'input' && a.device === 'mic-1'), JSON.stringify(calls));
  const drawn = await viewTexts(page, 'levels');
  assert.ok(drawn.includes('—'), `I drawn as "—": ${drawn}`);
  assert.deepEqual(errors, []);
  await context.close();
});

// System, Live Input, System: each source's frames follow a cut, the last of
// the old source right before it. After each cut the integrated loudness and
// the maxima hold only the new source (a 1 kHz sine of amplitude a in both
// channels reads 20 log10(a) LUFS and dBTP), and a tone taken up at its crest
// reads no overshoot.
test('cuts between sources: the meters hold only the new source', async () => {
  const { context, page, host, errors } = await tonePage();
  await host.stopStream();
  await host.emit('helper-devices', JSON.stringify([{ uid: 'mic-1', name: 'Bench mic', ch: 2, default: true }]));
  await page.evaluate(() => { __page.state.mode = 'levels'; });
  const sources = [['system', 0.1, -20], ['mic', 0.0316227766, -30], ['system', 0.1, -20]];
  for (const [src, amp, want] of sources) {
    // The old source goes on for 0.2 s after the choice, then the new one
    // begins at its crest, 4 s of it in 20 ms blocks.
    const done = await page.evaluate(([s, a]) => new Promise((resolve) => {
      document.querySelector(`#src button[data-src="${s}"]`).click();
      const blocks = [];
      const block = (fn, from) => {
        const b = new Float32Array(960 * 2);
        for (let k = 0; k < 960; k++) b[2 * k] = b[2 * k + 1] = fn(from + k);
        return new Uint8Array(b.buffer);
      };
      const old = window.__lastAmp ?? 0.5;
      for (let i = 0; i < 10; i++) blocks.push(block((k) => old * Math.sin(2 * Math.PI * 1000 * k / 48000), i * 960));
      blocks.push('cut');
      for (let i = 0; i < 200; i++) blocks.push(block((k) => a * Math.cos(2 * Math.PI * 1000 * k / 48000), i * 960));
      window.__lastAmp = a;
      let i = 0;
      const t = setInterval(() => {
        for (let n = 0; n < 5 && i < blocks.length; n++, i++) {
          if (blocks[i] === 'cut') window.__hostCut(48000); else window.__hostFrames(blocks[i]);
        }
        if (i === blocks.length) { clearInterval(t); resolve(true); }
      }, 20);
    }), [src, amp]);
    assert.ok(done);
    const m = await until(async () => { const r = await M(page); return near(r.shortTerm, want, 0.1) && r; }, { what: `S of ${src}` });
    // The integrated loudness comes to the new source's (the maxima hold
    // whatever they met, so a wrong one stays wrong).
    const r = await until(async () => { const x = await M(page); return near(x.integrated, want, 0.05) && x; },
      { what: `${src}: I at ${want}` });
    assert.ok(near(r.momentaryMax, want, 0.05) && near(r.shortTermMax, want, 0.05), `${src}: max M ${r.momentaryMax}, max S ${r.shortTermMax}`);
    assert.ok(near(r.truePeakMax, want, 0.05), `${src}: max TP ${r.truePeakMax}, want ${want}`);
    assert.ok(m.integrated > -99);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

// The default output goes from 48 to 44.1 kHz while it is captured: every
// block after the cut is measured at 44.1 kHz, none before it, and the
// spectrum reads the new 1 kHz tone as 1.00k within a second of its frames.
test('a change of rate mid-stream: no block measured at the wrong rate', async () => {
  const { context, page, host, errors } = await tonePage();
  await host.stopStream();
  await page.evaluate(() => {
    __page.state.mode = 'spectrum';
    window.__blocks = [];
    __page.helperStream.sinks.push((lr, n) => {
      const ro = document.getElementById('readout').textContent;
      window.__blocks.push({ gen: __page.helperStream.generation, rate: __page.meterBank.rate, sr: __page.sampleRate(), n, ro });
    });
  });
  await host.stream('return [0.5 * Math.sin(2 * Math.PI * 2000 * i / sr), 0];');
  await until(async () => /peak 2\.00k/.test(await page.textContent('#readout')), { what: '2.00k at 48 kHz' });
  await host.stopStream();
  await host.cut(44100);
  await host.stream('return [0.5 * Math.sin(2 * Math.PI * 1000 * i / sr), 0];', { rate: 44100 });
  await until(async () => /peak 1\.00k/.test(await page.textContent('#readout')), { what: '1.00k at 44.1 kHz' });
  await host.stopStream();
  const blocks = await page.evaluate(() => window.__blocks);
  const cutGen = blocks.at(-1).gen;
  const before = blocks.filter((b) => b.gen !== cutGen), after = blocks.filter((b) => b.gen === cutGen);
  assert.ok(before.length > 0 && after.length > 0);
  assert.deepEqual([...new Set(before.map((b) => `${b.rate}/${b.sr}`))], ['48000/48000']);
  assert.deepEqual([...new Set(after.map((b) => `${b.rate}/${b.sr}`))], ['44100/44100']);
  // Frames of the new rate until the readout first said 1.00k (read with the
  // block after it was drawn).
  let frames = 0;
  for (const b of after) {
    if (/peak 1\.00k/.test(b.ro)) break;
    frames += b.n;
  }
  assert.ok(frames <= 44100, `1.00k after ${frames} frames at 44.1 kHz`);
  assert.deepEqual(errors, []);
  await context.close();
});

test('spectrum: peak hold behind the live trace and the cursor readout', async () => {
  const { context, page, errors } = await tonePage();
  await page.click('#mode button[data-mode="spectrum"]');
  await page.evaluate(() => { window.__amp = 0.5; });
  await page.click('#pkhold');
  await until(() => page.evaluate(() => __page.spectrum.specHeld[171] > -12), { what: 'the 1 kHz peak held' });
  await page.evaluate(() => { window.__hz = 3000; });
  // The pointer over the 1 kHz bin: the live level is gone, the held one stays.
  const { x, y } = await page.evaluate(() => {
    const { screenCtx, scr, spectrum: { specX } } = __page;
    const r = screenCtx.canvas.getBoundingClientRect();
    return { x: r.left + specX[171] * scr.W, y: r.top + scr.H / 2 };
  });
  await page.mouse.move(x, y);
  const ro = await until(async () => {
    const t = (await frameSample(page)).ro;
    const m = /^FFT · cursor (\S+) Hz · live (\S+) dB · held (\S+) dB$/.exec(t);
    return m && Number(m[2]) < -40 && m;
  }, { what: 'cursor readout with the tone moved away' });
  assert.equal(ro[1], '1.00k');
  assert.ok(Number(ro[3]) > -12, `held level ${ro[3]}`);
  // The held trace is drawn: a lit pixel above the live floor at 1 kHz.
  const lit = await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => {
    const { screenCtx, scr: { W, H, DPR }, spectrum: { specX, specY, specHeld } } = __page;
    const px = screenCtx.getImageData(Math.round(specX[171] * W * DPR), Math.round(specY(specHeld[171] - 1, H) * DPR), 3, 3).data;
    let g = 0;
    for (let i = 1; i < px.length; i += 4) g = Math.max(g, px[i]);
    resolve(g);
  })));
  assert.ok(lit > 40, `held trace lit (${lit})`);
  await page.mouse.move(5, 5);
  await until(async () => /^FFT · peak 3\.00k Hz/.test((await frameSample(page)).ro), { what: 'peak readout back' });
  await page.click('#pkhold');
  assert.equal(await page.evaluate(() => __page.spectrum.specHold.on), false);
  assert.deepEqual(errors, []);
  await context.close();
});

test('Copy readings: a plain-text summary on the clipboard', async () => {
  const init = () => {
    Object.defineProperty(navigator, 'clipboard', {
      value: { writeText: (t) => { window.__copied = t; return Promise.resolve(); } },
    });
  };
  const { context, page, errors } = await tonePage({ init });
  await until(async () => near((await M(page)).integrated, -20, 0.2) && near((await M(page)).momentaryMax, -20, 0.2), { what: 'I at -20' });
  await page.click('#mcopy');
  const text = await until(() => page.evaluate(() => window.__copied), { what: 'copied text' });
  const lines = text.split('\n');
  assert.match(lines[0], /^TRACELUX readings · \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC$/);
  assert.equal(lines[1], 'Source: Generator · 48000 Hz');
  for (const re of [
    /^Peak: -20\.0 dBFS \(L -20\.0 dBFS, R -20\.0 dBFS\)$/m,
    /^RMS: -23\.[01] dBFS \(L -23\.[01] dBFS, R -23\.[01] dBFS\)$/m,
    /^Momentary: -20\.\d LUFS \(max -(19\.9|20\.\d) LUFS\)$/m,
    /^Integrated: -(19\.9|20\.\d) LUFS$/m,
    /^Loudness range: (—|\d+\.\d LU)$/m,
    // (a stream that starts mid-wave overshoots the interpolator once)
    /^True peak max: -(19|20)\.\d dBTP$/m,
    /^f0: 1\.00k Hz$/m,
    /^THD: 0\.0\d+ % · THD\+N: 0\.0\d+ %$/m,
    /^Harmonics \(re f0\): H2 (<-80|-?\d+) dB, H3 .*, H9 .*$/m,
  ]) assert.match(text, re);
  assert.deepEqual(errors, []);
  await context.close();
});

test('Export log: the CSV goes to the host, which answers the path', async () => {
  const { context, page, host, errors } = await tonePage({
    host: { replies: { export_log: { path: '/home/u/Documents/TRACELUX-log-20260101-120000.csv' } } },
  });
  await page.evaluate(() => { __page.meterReset(); });
  await until(() => page.evaluate(() => __page.meterBank.log.rows >= 12), { what: '12 rows in the log' });
  await page.click('#mexport');
  await until(async () => (await host.calls()).some((c) => c.command === 'export_log'), { what: 'export_log call' });
  const call = (await host.calls()).find((c) => c.command === 'export_log');
  const all = call.args.csv.trim().split('\n');
  // Three comment lines: when the log started, the source, and the unit and calibration.
  assert.match(all[0], /^# TRACELUX measurement log, started \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC$/);
  assert.equal(all[1], '# source: Generator');
  assert.equal(all[2], '# Unit: dBFS · input not calibrated');
  const rows = all.slice(3);
  assert.equal(rows[0], 'time_s,momentary_LUFS,short_term_LUFS,integrated_LUFS,true_peak_dBTP');
  assert.ok(rows.length >= 12 && rows.length < 60, `${rows.length} rows`);
  assert.equal(rows[1].split(',')[0], '0.1');
  const last = rows[rows.length - 1].split(',').map(Number);
  assert.ok(near(last[1], -20, 0.2) && near(last[3], -20, 0.2) && near(last[4], -20, 0.2), rows[rows.length - 1]);
  const path = '/home/u/Documents/TRACELUX-log-20260101-120000.csv';
  await until(async () => (await page.textContent('#hint .path')) === path, { what: 'saved hint' });
  // The path as it is written (not in capitals), and the folder shown only on request.
  assert.deepEqual(await page.evaluate(() => [getComputedStyle(document.querySelector('#hint .path')).textTransform,
    document.querySelector('#hint').firstChild.textContent]), ['none', 'Log saved: ']);
  assert.equal((await host.calls()).some((c) => c.command === 'show_in_folder'), false);
  await page.click('#hint .act');
  await until(async () => (await host.calls()).some((c) => c.command === 'show_in_folder' && c.args.path === path),
    { what: 'show_in_folder' });
  await page.evaluate(() => { window.__hostReplies.show_in_folder = { error: 'no file manager and no xdg-open found' }; });
  await page.click('#hint .act');
  await until(async () => (await page.textContent('#hint')) === 'Could not show the folder: no file manager and no xdg-open found',
    { what: 'show_in_folder failure' });
  // A failure is shown with the host's text.
  await page.evaluate(() => { window.__hostReplies.export_log = { error: 'no HOME' }; });
  await page.click('#mexport');
  await until(async () => (await page.textContent('#hint')) === 'Could not save the log: no HOME', { what: 'failure hint' });
  assert.deepEqual(errors, []);
  await context.close();
});

test('levels view: a left/right pair for peak, true peak and RMS', async () => {
  const opened = await openPage(browser, { host: true });
  const { context, page, host, errors } = opened;
  await powerOn(page);
  await page.evaluate(() => { __page.state.route = true; __page.state.mode = 'levels'; });
  await host.cut(48000);

  await page.click('#mode button[data-mode="levels"]');
  await page.evaluate(() => { __page.state.route = true; });
  // Left at -20 dBFS, right at -40 dBFS.
  await host.stream('const w = Math.sin(2 * Math.PI * 1000 * i / sr); return [0.1 * w, 0.01 * w];');
  await until(async () => {
    const m = await M(page);
    return near(m.peakDbL, -20, 0.05) && near(m.peakDbR, -40, 0.05) && near(m.rmsDbL, -23.01, 0.1) && near(m.rmsDbR, -43.01, 0.1) &&
      m.truePeakDbL >= m.peakDbL && m.truePeakDbR >= m.peakDbR && near(m.peakDb, -20, 0.05);
  }, { what: 'per-channel levels' });
  await page.click('#lrpair');
  assert.equal(await page.evaluate(() => __page.state.levelsPair), true);
  const { W, H } = await frameSample(page);
  const rowH = (H - 26 - 30) / 6, barX = 110, barW = W - 180, y0 = 26 + rowH / 2;
  // (drawn afresh: a still picture draws nothing, and its labels are a picture made once per size)
  const sample = async () => { await page.evaluate(() => { __page.still.view = null; __page.resize(); }); return frameSample(page, [
    [barX + barW * 0.5, y0 - 3.5], [barX + barW * 0.5, y0 + 3.5],   // PEAK: L lit past -30, R not
    [barX + barW * 0.2, y0 + 3.5],                                 // R lit below -48
  ]); };
  const s = await until(async () => {
    const r = await sample();
    return r.texts.includes('-40.0') && r;
  }, { what: 'pair drawn' });
  for (const t of ['L', 'R', '-20.0', '-40.0', 'PEAK', 'TRUE PK', 'RMS']) assert.ok(s.texts.includes(t), `"${t}" drawn: ${s.texts}`);
  assert.ok(s.px[0] > 150 && s.px[2] > 150, `left and right bars lit (${s.px})`);
  assert.ok(s.px[1] < s.px[0] / 2, `right bar stops at -40 (${s.px})`);
  // Back to one bar; the setting is kept.
  await page.click('#lrpair');
  const one = await until(async () => { const r = await sample(); return !r.texts.includes('L') && r; }, { what: 'one bar' });
  assert.ok(!one.texts.includes('-40.0'));
  assert.equal(await page.evaluate(() => __page.load('lrpair', null)), '0');
  assert.deepEqual(errors, []);
  await context.close();
});

test('with the sound server gone the levels read "—" instead of standing at the last values', async () => {
  const { context, page, host, errors } = await tonePage();
  await page.click('#mode button[data-mode="levels"]');
  await until(async () => (await viewTexts(page, 'levels')).includes('-20.0'), { what: 'levels of the tone' });
  await host.emit('helper-state', { route: 'system', state: 'lost', reason: 'no-server' });
  const down = await viewTexts(page, 'levels');
  assert.ok(!down.some((t) => /^-?\d+\.\d$/.test(t)) && down.filter((t) => t === '—').length === 6, JSON.stringify(down));
  await host.emit('helper-state', { route: 'system', state: 'running', reason: '' });
  await until(async () => (await viewTexts(page, 'levels')).includes('-20.0'), { what: 'levels again' });
  assert.deepEqual(errors, []);
  await context.close();
});
