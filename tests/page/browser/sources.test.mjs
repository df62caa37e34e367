// Source selection and the device list inside the host (fake host bridge).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, powerOn, until, sourceState as state, reloadPage, pageTurn } from '../../support/page_browser.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const GEN_HINT = 'GEN - generator output. Pick SYSTEM or LIVE INPUT above.';
const HOSTILE = '<img src=x onerror="window.__pwned=1">';

// What the page asked the host to tell the helper, as the helper's commands.
const helperAsk = (c) => (c.command === 'list_devices' ? 'LIST'
  : c.args.kind === 'system' ? 'SYSTEM' : c.args.kind === 'input' ? 'INPUT ' + c.args.device : 'STOP');
const helperAsks = async (host) => (await host.calls())
  .filter((c) => c.command === 'choose_route' || c.command === 'list_devices').map(helperAsk);
const devices = (host, list) => host.emit('helper-devices', typeof list === 'string' ? list : JSON.stringify(list));

// Restarts of integrated loudness by a choice of source.
const resets = (page) => page.evaluate(() => __page.loudnessRuns.started);

test('System is inserted before Gen; LIST is asked twice; sources wait for POWER ON, which lands on Gen, and later on the source chosen last', async () => {
  const { context, page, host, errors } = await openPage(browser, { host: true });
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#src button')].map((b) => [b.textContent, b.dataset.src])),
    [['System', 'system'], ['Gen', 'gen'], ['Live Input', 'mic'], ['Capture', 'cap']]);
  let s = await state(page);
  assert.equal(s.route, false);
  assert.equal(s.sys, false);
  assert.equal(s.hidden, true, 'the list is hidden while empty');

  await until(async () => (await helperAsks(host)).length >= 2, { what: 'two LIST requests' });
  // The list fills and shows before POWER ON.
  await devices(host, [{ uid: 'a', name: 'Mic A', ch: 1, default: false }, { uid: 'b', name: 'Mic B', ch: 2, default: false }]);
  // Before POWER ON neither the buttons nor the list choose a source.
  await page.click('#src button[data-src="system"]');
  await page.selectOption('#device', 'b');
  s = await state(page);
  assert.deepEqual([s.src, s.on, s.route, s.hidden, s.value], ['gen', ['gen'], false, false, 'b']);
  await pageTurn(page);
  assert.deepEqual(await helperAsks(host), ['LIST', 'LIST'], 'LIST twice and nothing else');

  await powerOn(page);
  s = await state(page);
  assert.deepEqual([s.src, s.on, s.route, s.hint], ['gen', ['gen'], false, GEN_HINT]);
  assert.equal(await resets(page), 0, 'POWER ON is no user choice');

  // A new run starts on the source chosen last.
  await page.click('#src button[data-src="system"]');
  await reloadPage(page);
  await powerOn(page);
  s = await state(page);
  assert.deepEqual([s.src, s.on, s.route, s.hint], ['system', ['system'], true, 'SYSTEM - analyzing the audio this computer is playing.']);
  assert.deepEqual(errors, []);
  await context.close();
});

test('each source sends its exact command and sets the route; Gen and Capture stop the helper; a cancelled Capture goes back', async () => {
  const { context, page, host, errors } = await openPage(browser, { host: true });
  // The user cancels the screen-capture prompt.
  await page.evaluate(() => {
    navigator.mediaDevices.getDisplayMedia = () => new Promise((_, reject) =>
      setTimeout(() => reject(new DOMException('cancelled', 'NotAllowedError')), 1000));
  });
  await powerOn(page);
  await devices(host, [{ uid: 'BuiltInMic:0', name: 'Built-in Mic', ch: 1, default: true }, { uid: 'usb 2', name: 'USB', ch: 2 }]);
  const sent = async (fn) => {
    const n = (await helperAsks(host)).length;
    await fn();
    await pageTurn(page);
    return (await helperAsks(host)).slice(n).filter((l) => l !== 'LIST');
  };
  const click = (s) => () => page.click(`#src button[data-src="${s}"]`);

  for (const [what, act, lines, expect] of [
    ['System', click('system'), ['SYSTEM'], { src: 'system', route: true, sys: true, hint: 'SYSTEM - analyzing the audio this computer is playing.' }],
    ['System again', click('system'), ['SYSTEM'], { src: 'system', route: true, sys: true }],
    ['Gen', click('gen'), ['STOP'], { src: 'gen', route: false, sys: false, hint: GEN_HINT }],
    ['Live Input', click('mic'), ['INPUT BuiltInMic:0'], { src: 'mic', route: true, sys: false, hint: 'LIVE INPUT - Built-in Mic (1ch)' }],
    ['device chosen', () => page.selectOption('#device', 'usb 2'), ['INPUT usb 2'], { src: 'mic', route: true, hint: 'LIVE INPUT - USB (2ch)' }],
    ['System after input', click('system'), ['SYSTEM'], { src: 'system', route: true, sys: true }],
    ['Capture', click('cap'), ['STOP'], { route: false, sys: false }],
  ]) {
    assert.deepEqual(await sent(act), lines, what);
    const s = await state(page);
    for (const [k, v] of Object.entries(expect)) assert.equal(s[k], v, `${what}: ${k}`);
    if (expect.src) assert.deepEqual(s.on, [expect.src], `${what}: lit button`);
  }
  await until(async () => (await state(page)).hint === 'Capture cancelled.', { what: 'capture fall-back' });
  const s = await state(page);
  assert.deepEqual([s.src, s.on, s.route], ['system', ['system'], true]);
  assert.equal(await resets(page), 7, 'every user choice restarts integrated loudness');
  assert.deepEqual(errors, []);
  await context.close();
});

test('the device list: default, kept selection, empty list, name-less device, bad JSON, hostile names', async () => {
  const { context, page, host, errors } = await openPage(browser, { host: true });
  await powerOn(page);
  // The page asks for the list twice as it settles; count commands after that.
  await until(async () => (await helperAsks(host)).filter((l) => l === 'LIST').length >= 2, { what: 'two LIST requests' });
  const two = [{ uid: 'one', name: 'First', ch: 2, default: false }, { uid: 'two', name: 'Second', ch: 1, default: true }];
  await devices(host, two);
  let s = await state(page);
  assert.deepEqual([s.options, s.value, s.hidden], [[['one', 'First (2ch)'], ['two', 'Second (1ch)']], 'two', false]);

  // The user picks the first; a refill keeps it and does not re-apply the source.
  await page.selectOption('#device', 'one');
  const before = (await helperAsks(host)).length;
  await devices(host, [...two, { uid: 'three', name: '', ch: 2 }, { uid: 'four', name: 'Zero', ch: 0 }]);
  s = await state(page);
  assert.equal(s.value, 'one');
  assert.deepEqual(s.options.slice(2), [['three', 'input (2ch)'], ['four', 'Zero']]);
  assert.equal((await helperAsks(host)).length, before, 'a refill sends nothing');
  assert.equal(s.hint, 'LIVE INPUT - First (2ch)');

  // A payload that is not JSON leaves the list alone.
  await devices(host, '[{"uid":"x",');
  assert.equal((await state(page)).options.length, 4);

  // Empty hides, a later list shows again.
  await devices(host, []);
  s = await state(page);
  assert.deepEqual([s.options, s.hidden], [[], true]);
  // Live Input with nothing to choose: its own hint, lit, the helper stopped, the graph is read.
  const n = (await helperAsks(host)).length;
  await page.click('#src button[data-src="mic"]');
  s = await state(page);
  assert.deepEqual([s.on, s.route, s.hint], [['mic'], false, 'No input device found. Connect one and it will appear here.']);
  assert.deepEqual((await helperAsks(host)).slice(n), ['STOP']);

  // Hostile names are text in the list and in the hint.
  await devices(host, [{ uid: HOSTILE, name: HOSTILE, ch: 2, default: true }]);
  s = await state(page);
  assert.deepEqual([s.options, s.hidden], [[[HOSTILE, HOSTILE + ' (2ch)']], false]);
  await page.click('#src button[data-src="mic"]');
  s = await state(page);
  assert.equal(s.hint, 'LIVE INPUT - ' + HOSTILE + ' (2ch)');
  assert.equal((await helperAsks(host)).at(-1), 'INPUT ' + HOSTILE);
  await pageTurn(page);
  assert.equal(await page.evaluate(() => [document.querySelectorAll('img').length, window.__pwned]).then(JSON.stringify), '[0,null]');
  assert.deepEqual(errors, []);
  await context.close();
});

test('long device names: shortened in the list and the hint, whole in tooltips; the layout does not move', async () => {
  const { context, page, host, errors } = await openPage(browser, { host: true });
  await powerOn(page);
  const layout = () => page.evaluate(() => {
    const r = (id) => document.getElementById(id).getBoundingClientRect();
    return { src: Math.round(r('src').top), hint: Math.round(r('hint').height), screen: Math.round(r('c').height),
      dev: Math.round(r('device').width) };
  });
  await devices(host, [{ uid: 'short', name: 'USB Mic', ch: 2, default: true }]);
  await page.click('#src button[data-src="mic"]');
  const base = await layout();
  for (const n of [300, 1000, 60000]) {
    const name = 'N'.repeat(n - 1) + 'Z';
    await devices(host, [{ uid: 'long' + n, name, ch: 2, default: true }]);
    await page.click('#src button[data-src="gen"]');
    await page.click('#src button[data-src="mic"]');
    const got = await page.evaluate(() => {
      const hint = document.getElementById('hint'), dev = document.getElementById('device');
      return { hint: hint.textContent, hintTitle: hint.title, text: dev.options[0].text, title: dev.options[0].title,
        devTitle: dev.title };
    });
    assert.ok(got.hint.startsWith('LIVE INPUT - NNN') && got.hint.endsWith('… (2ch)') && got.hint.length < 80, `${n}`);
    assert.ok(got.text.endsWith('… (2ch)') && got.text.length < 60, `${n}`);
    assert.deepEqual([got.title, got.devTitle, got.hintTitle],
      [name + ' (2ch)', name + ' (2ch)', 'LIVE INPUT - ' + name + ' (2ch)'], `${n}`);
    const now = await layout();
    assert.deepEqual([now.src, now.hint, now.screen], [base.src, base.hint, base.screen], `${n}: the layout moved`);
    assert.ok(now.dev < 400, `${n}: the device list is ${now.dev} px wide`);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('setSource: a bridge that throws at once changes no flag; a rejected command is not shown', async () => {
  const { context, page, host, errors } = await openPage(browser, { host: { replies: { choose_route: { error: 'helper not running' }, list_devices: { error: 'helper not running' } } } });
  await powerOn(page);
  await devices(host, [{ uid: 'u', name: 'In', ch: 2, default: true }]);
  await page.click('#src button[data-src="system"]');
  await pageTurn(page);  // the command's refusal has come back
  let s = await state(page);
  assert.deepEqual([s.route, s.sys, s.hint], [true, true, 'SYSTEM - analyzing the audio this computer is playing.']);

  const r = await page.evaluate(() => {
    const real = window.__host.invoke;
    window.__host.invoke = () => { throw new Error('bridge gone'); };
    const { setNativeSource, state } = __page;
    const out = [setNativeSource('input', 'u'), state.route, state.sysActive,
      setNativeSource('input', ''), setNativeSource('off'), state.route];
    window.__host.invoke = real;
    return out;
  });
  assert.deepEqual(r, [false, true, true, false, true, false]);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a page the host reloaded after its display ended powers on with the kept source and keeps saying so until something new happens', async () => {
  const RESTARTED = 'The display stopped unexpectedly and was restarted; the loudness measured before is lost.';
  const running = JSON.stringify({ route: 'system', state: 'running', reason: '' });
  const { context, page, host, errors } = await openPage(browser, {
    query: '?recovered=1',
    host: { replies: { page_last_state: { powered: true, src: 'system', device: '' }, helper_state: running } },
  });
  await page.waitForFunction(() => document.body.classList.contains('powered'));
  await until(async () => (await state(page)).hint === RESTARTED, { what: 'the restart message' });
  // The helper repeats its state, lists its devices and restarts the route the
  // new page asked for: no news.
  await host.emit('helper-state', running);
  await host.emit('helper-state', JSON.stringify({ route: 'none', state: 'idle', reason: '' }));
  await devices(host, [{ uid: 'a', name: 'Mic A', ch: 1, default: true }]);
  await host.emit('helper-state', running);
  let s = await state(page);
  assert.deepEqual([s.src, s.route, s.hint], ['system', true, RESTARTED]);

  // A real change of capture state is said over it...
  await host.emit('helper-state', JSON.stringify({ route: 'system', state: 'lost', reason: 'no-server' }));
  assert.equal((await state(page)).hint, 'No sound server is running: capture paused. It resumes when one starts.');
  await host.emit('helper-state', running);
  assert.equal((await state(page)).hint, 'SYSTEM - analyzing the audio this computer is playing.');
  assert.deepEqual(errors, []);
  await context.close();
});

test('on a reloaded page the user\'s choice of source shows its hint at once', async () => {
  const { context, page, host, errors } = await openPage(browser, {
    query: '?recovered=1',
    host: { replies: { page_last_state: { powered: true, src: 'system', device: '' } } },
  });
  await page.waitForFunction(() => document.body.classList.contains('powered'));
  await until(async () => (await state(page)).hint.startsWith('The display stopped unexpectedly'), { what: 'the restart message' });
  await devices(host, [{ uid: 'a', name: 'Mic A', ch: 1, default: true }]);
  await page.click('#src button[data-src="mic"]');
  assert.equal((await state(page)).hint, 'LIVE INPUT - Mic A (1ch)');
  await page.click('#src button[data-src="system"]');
  assert.equal((await state(page)).hint, 'SYSTEM - analyzing the audio this computer is playing.');
  assert.deepEqual(errors, []);
  await context.close();
});
