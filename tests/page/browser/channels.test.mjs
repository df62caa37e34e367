// Channel pairs of a multichannel input in Chromium through a fake bridge:
// the device list's entries, the route each one asks for, the choice kept
// across a restart and an unplugged device, and a mono stream measured once.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, reloadPage, powerOn, until, meterReadings as M } from '../../support/page_browser.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const HOSTILE = '<img src=x onerror=__pwned=1> Bench';
const QUAD = { uid: 'quad', name: HOSTILE, ch: 4, default: false, chnames: ['aux0', 'aux1', 'aux2', 'aux3'] };
const MIC = { uid: 'mic', name: 'Desk mic', ch: 2, default: true };

const entries = (page) => page.$$eval('#device option', (os) => os.map((o) => o.textContent));
const selected = (page) => page.$eval('#device', (d) => d.options[d.selectedIndex]?.textContent ?? '');
const routes = async (host) => (await host.calls()).filter((c) => c.command === 'choose_route').map((c) => c.args);

test('a four-channel input offers its pairs and channels; each asks for its own route', async () => {
  const { context, page, host, errors } = await openPage(browser, { host: true });
  await powerOn(page);
  await host.emit('helper-devices', JSON.stringify([MIC, QUAD]));
  assert.deepEqual(await entries(page), ['Desk mic (2ch)', ...['1/2', '2/3', '3/4', '1', '2', '3', '4'].map((p) => HOSTILE + ' · ' + p)]);
  assert.equal(await page.$eval('#device', (d) => d.querySelector('img')), null, 'names are text');
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.equal(await page.$eval('#device', (d) => d.options[3].title), HOSTILE + ' (4ch) · 3/4 (aux2, aux3)');

  for (const [label, channels] of [['3/4', [3, 4]], ['3', [3, 3]], ['1/2', undefined]]) {
    await page.selectOption('#device', { label: HOSTILE + ' · ' + label });
    const last = (await routes(host)).at(-1);
    assert.deepEqual(last, channels ? { kind: 'input', device: 'quad', channels } : { kind: 'input', device: 'quad' }, label);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('the choice survives a restart and the device unplugged and back', async () => {
  const { context, page, host, errors } = await openPage(browser, { host: true });
  await powerOn(page);
  await host.emit('helper-devices', JSON.stringify([MIC, QUAD]));
  await page.selectOption('#device', { label: HOSTILE + ' · 3' });
  await page.selectOption('#device', { label: 'Desk mic (2ch)' });
  await page.selectOption('#device', { label: HOSTILE + ' · 2/3' });

  // The next start: the stored choice is asked for once the device is listed.
  await reloadPage(page);
  await powerOn(page);
  await host.emit('helper-devices', JSON.stringify([MIC, QUAD]));
  await until(async () => (await selected(page)) === HOSTILE + ' · 2/3', { what: 'the stored choice selected' });
  await until(async () => {
    const r = (await routes(host)).at(-1);
    return r && r.device === 'quad' && JSON.stringify(r.channels) === '[2,3]';
  }, { what: 'the stored pair asked for' });

  // Unplugged: another entry stands in; plugged back: the same pair.
  await host.emit('helper-devices', JSON.stringify([MIC]));
  assert.equal(await selected(page), 'Desk mic (2ch)');
  await host.emit('helper-devices', JSON.stringify([MIC, QUAD]));
  assert.equal(await selected(page), HOSTILE + ' · 2/3');

  // The pair is kept per device in the settings store.
  const stored = await page.evaluate(() => localStorage.getItem('tracelux_pairs'));
  assert.deepEqual(JSON.parse(stored), { quad: '2/3' });
  assert.deepEqual(errors, []);
  await context.close();
});

// Pairs an early version kept under its own store prefix count from the first
// start that moves them, not only from the one after.
test('pairs of the old store are taken at the start that moves them', async () => {
  const { context, page, host, errors } = await openPage(browser, { host: true });
  await page.evaluate(() => {
    localStorage.clear();
    localStorage.setItem('glimmer_pairs', JSON.stringify({ quad: '2/3' }));
  });
  await reloadPage(page);
  await powerOn(page);
  await host.emit('helper-devices', JSON.stringify([{ ...MIC, default: false }, { ...QUAD, default: true }]));
  assert.equal(await selected(page), HOSTILE + ' · 2/3');
  assert.deepEqual(await page.evaluate(() => [localStorage.getItem('glimmer_pairs'), localStorage.getItem('tracelux_pairs')]),
    [null, JSON.stringify({ quad: '2/3' })]);
  assert.deepEqual(errors, []);
  await context.close();
});

// A 1 kHz sine of amplitude 0.1 on both sides: as one channel (a cut naming
// one channel) it reads -23.0 LUFS, the channel's own loudness; as two,
// -20.0. The peak is -20 dBFS either way.
test('a mono stream is measured as its one channel', async () => {
  const { context, page, host, errors } = await openPage(browser, { host: true });
  await powerOn(page);
  await page.evaluate(() => { __page.state.route = true; });
  const cut = (channels) => page.evaluate((ch) => {
    window.__hostGeneration += 1;
    window.__hostCutNow = new Uint8Array(Uint32Array.from([2, window.__hostGeneration, 48000, ch]).buffer);
    window.__hostSampleCtrl.enqueue(window.__hostCutNow);
  }, channels);
  await until(() => page.evaluate(() => !!window.__hostSampleCtrl), { what: 'the stream opened' });
  await cut(1);
  await host.stream('const v = 0.1 * Math.sin(2 * Math.PI * 1000 * i / sr); return [v, v];');
  const near = (a, b) => typeof a === 'number' && Math.abs(a - b) <= 0.2;
  let m = await until(async () => { const r = await M(page); return near(r.shortTerm, -23.01) && r; }, { what: 'S of the mono tone' });
  assert.ok(near(m.momentary, -23.01) && near(m.peakDb, -20), JSON.stringify(m));
  await cut(2);
  m = await until(async () => { const r = await M(page); return near(r.shortTerm, -20) && r; }, { what: 'S of the stereo tone' });
  assert.ok(near(m.momentary, -20) && near(m.peakDb, -20), JSON.stringify(m));
  await host.stopStream();
  assert.deepEqual(errors, []);
  await context.close();
});
