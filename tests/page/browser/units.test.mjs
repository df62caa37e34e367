// Calibrated units in Chromium through a fake bridge: a 1 kHz tone of known
// level in the host's stream, calibrated on the card with a made-up
// voltmeter reading, then every level readout in each unit; refusals of a
// moving or missing tone; the generator's output calibration and LEVEL in
// dBu; a stored bad ratio; what Copy readings, Export log, Export spectrum
// and Save picture hand on.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, powerOn, until, frameSample, viewTexts } from '../../support/page_browser.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

// A powered page reading System: a 1 kHz sine of amplitude window.__amp
// (0.1: -20 dBFS peak, -23.0 dBFS RMS) on both channels, or window.__ampR
// on the right when set.
async function tonePage(opts = {}) {
  const opened = await openPage(browser, { host: opts.host || true, init: opts.init });
  await powerOn(opened.page);
  await opened.page.evaluate(() => { __page.state.route = true; __page.state.src = 'system'; });
  await opened.host.cut(48000);
  await opened.host.stream('const a = window.__amp ?? 0.1, v = Math.sin(2 * Math.PI * 1000 * i / sr); return [a * v, (window.__ampR ?? a) * v];');
  return opened;
}

const view = (page, mode) => page.click(`#mode button[data-mode="${mode}"]`);
const said = (page) => page.textContent('#calsaid');

// Opens the card and waits until it sees the steady tone; then enters the reading.
async function calibrate(page, reading, unit = 'V') {
  await view(page, 'levels');
  await page.click('#calopen');
  await until(async () => /^Tone: 1(\.00 k|000 )Hz at -23\.0 dBFS RMS$/.test(await page.textContent('#caltone')),
    { what: 'the card sees the tone', timeout: 30000 });
  await page.fill('#calin', reading);
  await page.selectOption('#calinunit', unit);
  // A busy machine can drop a block of the browser's tone; the card then
  // rightly refuses a level that moved, and a user takes it again.
  for (let tries = 1; ; tries++) {
    await page.click('#caltake');
    const answer = await until(() => said(page), { what: 'the card answers' });
    if (!/^The level moves by /.test(answer) || tries === 5) return;
    await until(async () => /^Tone: 1(\.00 k|000 )Hz at -23\.0 dBFS RMS$/.test(await page.textContent('#caltone')),
      { what: 'the card sees the tone again', timeout: 30000 });
  }
}

// Every readout that follows the unit, for the tone at -20 dBFS peak once
// 100 mV RMS was read of it (1 V RMS at full scale, 0 dBV = +2.2 dBu), as
// [value, unit]; the level rows show dBFS without its name.
const EXPECTED = [
  { unit: 'dBFS', peak: [-20, ''], rms: [-23, ''], scope: [-20, 'dBFS'], spec: [-20, 'dB'], f0: [-20, 'dBFS'], axis: '0dB', y: '+1.0' },
  { unit: 'dBu', peak: [-17.8, 'dBu'], rms: [-17.8, 'dBu'], scope: [-17.8, 'dBu'], spec: [-17.8, 'dBu'], f0: [-17.8, 'dBu'], axis: '+2.2dBu', y: '+1.41V' },
  { unit: 'dBV', peak: [-20, 'dBV'], rms: [-20, 'dBV'], scope: [-20, 'dBV'], spec: [-20, 'dBV'], f0: [-20, 'dBV'], axis: '0.0dBV', y: '+1.41V' },
  { unit: 'V', peak: [141.4, 'mVpk'], rms: [100, 'mV'], scope: [141.4, 'mVpk'], spec: [100, 'mV'], f0: [100, 'mV'], axis: '1.00V', y: '+1.41V' },
];
// Whether a text ends in the value and unit: within 0.1 dB (the readouts'
// step) or, in volts, 0.3 % (the tone's RMS as read moves by a few
// hundredths of a dB, which four digits show).
function reads(text, [value, unit]) {
  const m = /(-?[\d.]+)(?: (\S+))?$/.exec(String(text));
  if (!m || (m[2] || '') !== unit) return false;
  return unit.includes('V') && !unit.startsWith('dB') ? Math.abs(m[1] / value - 1) <= 0.003 : Math.abs(m[1] - value) <= 0.1 + 1e-9;
}
const next = (texts, label) => texts[texts.indexOf(label) + 1];
// The levels view's number of a row: its labels and scale are a picture drawn
// first (its glow, then itself), then the rows' numbers in their order.
const ROWS = ['PEAK', 'TRUE PK', 'RMS', 'LUFS M', 'LUFS S', 'LUFS I'];
const rowValue = (texts, label) => texts.slice(texts.lastIndexOf('0') + 1)[ROWS.indexOf(label)];

test('a tone calibrated with a voltmeter reading: every readout in each unit', async () => {
  const { context, page, errors } = await tonePage();
  // Uncalibrated, only dBFS is offered, and a calibrated unit says how to get it.
  await page.click('#unit button[data-unit="dBu"]');
  assert.match(await page.textContent('#hint'), /System reads in dBFS until it is calibrated: feed a steady tone/);
  assert.equal(await page.getAttribute('#unit button[data-unit="dBFS"]', 'class'), 'on');

  await calibrate(page, '100 mV');
  assert.match(await said(page), /^Calibrated System: the tone reads 1(\.00 k|000 )Hz at -23\.0 dBFS RMS, the meter 100 mV\.$/);
  assert.match(await page.textContent('#calinnow'), /^0 dBFS RMS = 1\.41[1-7] V RMS = \+5\.2 dBu$/);
  await page.click('#calx');

  const problems = [];
  for (const e of EXPECTED) {
    await page.click(`#unit button[data-unit="${e.unit}"]`);
    await view(page, 'levels');
    const levels = await viewTexts(page, 'levels');
    for (const [label, want] of [['PEAK', e.peak], ['TRUE PK', e.peak], ['RMS', e.rms]]) {
      if (!reads(rowValue(levels, label), want)) problems.push(`${e.unit} levels ${label} ${want}: ${levels}`);
    }
    // loudness stays in LUFS (the tone on both channels reads -20 LUFS)
    for (const label of ['LUFS M', 'LUFS S']) if (rowValue(levels, label) !== '-20.0') problems.push(`${e.unit} ${label}: ${levels}`);
    const ro = (await frameSample(page)).ro;
    if (!/LRA \S+ LU · max M -\d+\.\d · max S -\d+\.\d LUFS · max TP -\d+\.\d dBTP$/.test(ro)) problems.push(`${e.unit} levels readout ${ro}`);

    await view(page, 'scope');
    let s = await until(async () => { const f = await frameSample(page); return reads(f.ro.replace(/ · gain.*/, ''), e.scope) && f; },
      { what: `scope ${e.unit}` }).catch(() => null);
    if (!s) problems.push(`${e.unit} scope readout: ${(await frameSample(page)).ro}`);
    const scopeGrid = await gridTexts(page, 'scope');
    if (scopeGrid[0] !== e.y) problems.push(`${e.unit} scope's +1 line ${e.y}: ${scopeGrid}`);

    await view(page, 'spectrum');
    s = await until(async () => { const f = await frameSample(page); return /^FFT · peak/.test(f.ro) && reads(f.ro, e.spec) && f; },
      { what: `spectrum ${e.unit}` }).catch(() => null);
    if (!s) problems.push(`${e.unit} spectrum peak: ${(await frameSample(page)).ro}`);
    const specGrid = await gridTexts(page, 'spectrum');
    if (next(specGrid, '10k') !== e.axis) problems.push(`${e.unit} spectrum 0 dB line ${e.axis}: ${specGrid}`);
    // the cursor over the tone's bin reads its level too (the pointer lands
    // on that bin or a neighbour: within 0.3 dB)
    const cursor = await page.evaluate(() => {
      const { scr, spectrum } = __page;
      const r = document.getElementById('c').getBoundingClientRect();
      const bin = Math.round(1000 * 8192 / 48000);
      return { x: r.left + spectrum.specX[bin] * scr.W, y: r.top + scr.H / 2 };
    });
    await page.mouse.move(cursor.x, cursor.y);
    const c = await until(async () => { const f = await frameSample(page); return f.ro.startsWith('FFT · cursor') && f.ro; }, { what: 'cursor' });
    const [, num, unit] = /live (-?[\d.]+) (\S+)/.exec(c) || [];
    const tol = unit === 'mV' ? 3.5 : 0.3;
    if (unit !== e.spec[1] || !(Math.abs(num - e.spec[0]) <= tol)) problems.push(`${e.unit} cursor: ${c}`);
    await page.mouse.move(2, 2);

    await view(page, 'harmonics');
    const h = await viewTexts(page, 'harmonics');
    if (!h[0].startsWith('f0 1.00k Hz · ') || !reads(h[0], e.f0)) problems.push(`${e.unit} harmonics f0: ${h}`);
  }
  assert.deepEqual(problems, []);

  // Reset forgets this device's calibration: dBFS only again.
  await view(page, 'levels');
  await page.click('#calopen');
  await page.click('#calreset');
  assert.equal(await page.textContent('#calinnow'), 'Not calibrated: levels read in dBFS.');
  assert.equal(await page.getAttribute('#unit button[data-unit="dBFS"]', 'class'), 'on');
  assert.equal(await page.getAttribute('#unit button[data-unit="V"]', 'class'), 'uncal');
  assert.deepEqual(errors, []);
  await context.close();
});

// The grid's texts: the grid is drawn once per scale into its own picture.
function gridTexts(page, mode) {
  return page.evaluate((m) => {
    const texts = [];
    const real = CanvasRenderingContext2D.prototype.fillText;
    CanvasRenderingContext2D.prototype.fillText = function (t, x, y) { texts.push(String(t)); return real.call(this, t, x, y); };
    try { __page.units.revision++; const v = __page.VIEWS[m]; v.draw(__page.fillFrame(v)); } finally { CanvasRenderingContext2D.prototype.fillText = real; }
    return texts;
  }, mode);
}

test('a moving or missing tone is refused, saying why', async () => {
  const { context, page, errors } = await tonePage();
  await view(page, 'levels');
  // 0.1 and 0.115 by turns every 120 ms: the level moves by about 1.2 dB.
  await page.evaluate(() => { window.__wobble = setInterval(() => { window.__amp = window.__amp === 0.115 ? 0.1 : 0.115; }, 120); });
  await page.click('#calopen');
  await until(async () => /moves by/.test(await page.textContent('#caltone')), { what: 'a moving tone seen', timeout: 30000 });
  await page.fill('#calin', '1 V');
  await page.click('#caltake');
  assert.match(await said(page), /^The level moves by \d+\.\d\d dB: wait for a steady tone \(within 0\.1 dB\)\.$/);
  await page.evaluate(() => { clearInterval(window.__wobble); window.__amp = 0; });
  await until(async () => /No tone/.test(await page.textContent('#caltone')), { what: 'silence seen', timeout: 30000 });
  await page.click('#caltake');
  assert.match(await said(page), /^No tone: nothing is above -60 dBFS\./);
  assert.equal(await page.textContent('#calinnow'), 'Not calibrated: levels read in dBFS.');
  assert.equal(await page.getAttribute('#unit button[data-unit="dBu"]', 'class'), 'uncal');
  // a reading that is no level
  await page.evaluate(() => { window.__amp = 0.1; });
  await until(async () => /^Tone: 1\.00 kHz/.test(await page.textContent('#caltone')), { what: 'the tone again', timeout: 30000 });
  await page.fill('#calin', 'twelve');
  await page.click('#caltake');
  assert.equal(await said(page), '"twelve" does not start with a number.');
  assert.deepEqual(errors, []);
  await context.close();
});

test('the output calibrated: LEVEL shown and set in dBu, a level past full scale refused', async () => {
  const { context, page, errors } = await tonePage();
  await page.evaluate(() => { __page.state.genOn = true; __page.state.genType = 'sine'; __page.state.genLevel = -20; __page.applyGen(); });
  await view(page, 'levels');
  await page.click('#calopen');
  await page.fill('#calout', '245 mV');
  await page.click('#caltakeout');
  assert.equal(await said(page), 'Turn MONITOR on: the tone must play on the output to be measured.');
  await page.click('#calx');
  await page.click('#monitor');
  await page.click('#calopen');
  await page.fill('#calout', '245 mV');
  await page.click('#caltakeout');
  // 245 mV at -20 dBFS: -10.0 dBu; the unit follows the reading (V) until chosen
  assert.equal(await said(page), 'Output calibrated: LEVEL now reads 245.0 mV.');
  await page.click('#calx');
  await page.click('#unit button[data-unit="dBu"]');   // System is not calibrated: only the output is
  assert.match(await page.textContent('#hint'), /System reads in dBFS/);
  await page.click('#calopen');
  await page.fill('#callevel', '+4');
  await page.selectOption('#callevelunit', 'dBu');
  await page.click('#callevelset');
  // 245 mV at -20 dBFS is -10.0 dBu: +4 dBu is 14 dB up
  assert.equal(await said(page), 'LEVEL set: 1.228 V (-6.00 dB re full scale).');
  assert.equal(await page.textContent('#levelRd'), '1.228 V');
  assert.ok(Math.abs(await page.evaluate(() => __page.state.genLevel) - (4 - 20 * Math.log10(2.45 / Math.sqrt(0.6)))) < 1e-9);
  await page.fill('#callevel', '+20');
  await page.click('#callevelset');
  assert.equal(await said(page), '+20.0 dBu is above this output\'s full scale (+10.0 dBu).');
  // The generator's own signal reads through the output's calibration.
  await page.click('#calx');
  await page.evaluate(() => { __page.state.route = false; __page.state.src = 'gen'; });
  await until(async () => (await page.getAttribute('#unit button[data-unit="dBu"]', 'class')) === '', { what: 'dBu offered for the generator' });
  await page.click('#unit button[data-unit="dBu"]');
  assert.equal(await page.textContent('#levelRd'), '+4.0 dBu');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a stored ratio that is no ratio falls back to none and is said', async () => {
  const bad = JSON.stringify([{ device: 'system', pair: '1/2', in: -3, out: null }, { device: 'output', pair: '1/2', out: 2 }]);
  const { context, page, errors } = await tonePage({ init: `localStorage.setItem('glimmer_cal', ${JSON.stringify(bad)}); localStorage.setItem('glimmer_unit', 'dBu');` });
  await until(async () => /A stored calibration was not a usable ratio and was removed: System · 1\/2 \(input\)/.test(await page.textContent('#hint')),
    { what: 'the notice' });
  await until(async () => (await page.getAttribute('#unit button[data-unit="dBFS"]', 'class')) === 'on', { what: 'dBFS shown' });
  assert.equal(await page.getAttribute('#unit button[data-unit="dBu"]', 'class'), 'uncal');
  // (stored by an early version under the old prefix: moved to the new one, and kept there clean)
  assert.deepEqual(await page.evaluate(() => [localStorage.getItem('tracelux_cal'), localStorage.getItem('glimmer_cal')]),
    [JSON.stringify([{ device: 'output', pair: '1/2', in: null, out: 2 }]), null]);
  assert.deepEqual(errors, []);
  await context.close();
});

test('copies and exports carry the unit and calibration; the spectrum CSV\'s peak row is the readout\'s', async () => {
  const init = () => {
    Object.defineProperty(navigator, 'clipboard', {
      value: { writeText: (t) => { window.__copied = t; return Promise.resolve(); } },
    });
  };
  const { context, page, host, errors } = await tonePage({ init, host: { replies: {
    export_log: { path: '/tmp/l.csv' }, export_spectrum: { path: '/tmp/s.csv' }, save_picture: { path: '/tmp/p.png' },
  } } });
  await calibrate(page, '100 mV');
  await page.click('#calx');
  await page.click('#unit button[data-unit="dBu"]');

  await page.click('#mcopy');
  const text = await until(() => page.evaluate(() => window.__copied), { what: 'copied text' });
  // The ratio is taken from the tone's RMS as read at that moment: within
  // a few hundredths of a dB of 100 mV at -23 dBFS RMS (1.414 V full scale).
  assert.match(text, /\nUnit: dBu · input calibration \(System · 1\/2\): 0 dBFS RMS = 1\.41[1-7] V RMS = \+5\.2 dBu/);
  assert.match(text, /\nPeak: -17\.8 dBu \(L -17\.8 dBu, R -17\.8 dBu\)\n/);
  assert.match(text, /\nRMS: -17\.8 dBu /);
  assert.match(text, /\nMomentary: -20\.0 LUFS/);

  await page.click('#mexport');
  await page.click('#mode button[data-mode="spectrum"]');
  const ro = await until(async () => { const f = await frameSample(page); return /peak .* dBu$/.test(f.ro) && f.ro; }, { what: 'peak readout' });
  await page.click('#sexport');
  await page.click('#psave');
  const calls = await until(async () => { const c = await host.calls(); return c.some((x) => x.command === 'save_picture') && c; }, { what: 'calls' });
  const log = calls.find((c) => c.command === 'export_log').args.csv;
  assert.match(log, /^# Unit: dBu · input calibration \(System · 1\/2\)/m);
  const csv = calls.find((c) => c.command === 'export_spectrum').args.csv;
  assert.match(csv, /^# Unit: dBu · input calibration/m);
  const rows = csv.split('\n').filter((l) => /^\d/.test(l)).map((l) => l.split(',').map(Number));
  assert.equal(csv.split('\n').find((l) => l.startsWith('frequency_hz')), 'frequency_hz,mid_dbu,L_dbu,R_dbu');
  const peak = rows.reduce((a, r) => (r[1] > a[1] ? r : a));
  const [, hz, level] = /peak ([\d.]+)k Hz · (-?[\d.]+) dBu$/.exec(ro);
  assert.ok(Math.abs(peak[0] - hz * 1000) <= 48000 / 8192, `peak row ${peak} vs readout ${ro}`);
  assert.equal(peak[1].toFixed(1), level, `peak row ${peak} vs readout ${ro}`);

  const png = calls.find((c) => c.command === 'save_picture').args.png;
  const bytes = Buffer.from(png, 'base64');
  assert.equal(bytes.subarray(1, 4).toString(), 'PNG');
  const size = await page.evaluate(() => [document.getElementById('c').width, document.getElementById('c').height]);
  assert.deepEqual([bytes.readUInt32BE(16), bytes.readUInt32BE(20)], size);
  assert.equal(await page.textContent('#hint'), 'Picture saved: /tmp/p.pngShow in folder');
  assert.deepEqual(errors, []);
  await context.close();
});

test('the spectrum CSV gives each channel its own level', async () => {
  // L at -20 dBFS, R at -26.02 dBFS: the drawn (mid) trace reads their mean, -22.5.
  const { context, page, host, errors } = await tonePage({ host: { replies: { export_spectrum: { path: '/tmp/s.csv' } } } });
  await page.evaluate(() => { window.__ampR = 0.05; });
  await view(page, 'spectrum');
  await until(async () => /peak 1\.00k Hz · -22\.5 dB$/.test((await frameSample(page)).ro), { what: 'the mid peak' });
  await page.click('#sexport');
  const calls = await until(async () => { const c = await host.calls(); return c.some((x) => x.command === 'export_spectrum') && c; }, { what: 'export' });
  const csv = calls.find((c) => c.command === 'export_spectrum').args.csv;
  assert.equal(csv.split('\n').find((l) => l.startsWith('frequency_hz')), 'frequency_hz,mid_dbfs,L_dbfs,R_dbfs');
  const rows = csv.split('\n').filter((l) => /^\d/.test(l)).map((l) => l.split(',').map(Number));
  const peak = rows.reduce((a, r) => (r[1] > a[1] ? r : a));
  assert.ok(Math.abs(peak[0] - 1000) <= 48000 / 8192, `peak row ${peak}`);
  assert.deepEqual(peak.slice(1).map((v) => v.toFixed(1)), ['-22.5', '-20.0', '-26.0'], `peak row ${peak}`);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a picture or spectrum the host cannot write is said on the hint line', async () => {
  const { context, page, errors } = await tonePage({ host: { replies: {
    save_picture: { error: 'No space left on device' }, copy_picture: { error: 'no display to hold a clipboard' },
    export_spectrum: { error: 'Permission denied' },
  } } });
  await page.keyboard.press('Control+s');
  await until(async () => (await page.textContent('#hint')) === 'Could not save the picture: No space left on device', { what: 'full disk said' });
  await page.keyboard.press('Control+Shift+C');
  await until(async () => (await page.textContent('#hint')) === 'Could not copy the picture: no display to hold a clipboard', { what: 'no clipboard said' });
  await view(page, 'spectrum');
  await page.click('#sexport');
  await until(async () => (await page.textContent('#hint')) === 'Could not save the spectrum: Permission denied', { what: 'unwritable folder said' });
  assert.deepEqual(errors, []);
  await context.close();
});
