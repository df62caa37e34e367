// Controls, settings store and display states in Chromium.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, powerOn, until, reloadPage } from '../../support/page_browser.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

// What the controls show and what the page state holds.
function controls(page) {
  return page.evaluate(() => {
    const on = (sel) => [...document.querySelectorAll(sel)].filter((b) => b.classList.contains('on')).map((b) => b.textContent);
    const v = (id) => document.getElementById(id).value;
    const { mode, tint, gainDb, gain, persist, gridOn, trigOn, genOn, monOn, genType, genFreq, genLevel } = __page.state;
    return {
      mode, tint, gainDb, gain, persist, gridOn, trigOn, genOn, monOn, genType, genFreq, genLevel,
      modeOn: on('#mode button'), tintOn: on('#tint button'), label: document.getElementById('mode-label').textContent,
      grid: on('#grid').length === 1, trig: on('#trig').length === 1, monitor: on('#monitor').length === 1,
      gainV: v('gain'), gainRd: document.getElementById('gainRd').textContent, persistV: v('persist'),
      wave: v('wave'), freqV: v('freq'), freqRd: document.getElementById('freqRd').textContent,
      level: v('level'), levelRd: document.getElementById('levelRd').textContent,
    };
  });
}

const stored = (page) => page.evaluate(() => Object.fromEntries(
  Object.keys(localStorage).filter((k) => k.startsWith('tracelux_')).map((k) => [k.slice(9), localStorage.getItem(k)])));

function setSlider(page, id, value) {
  return page.evaluate(([i, x]) => {
    const e = document.getElementById(i);
    e.value = x;
    e.dispatchEvent(new Event('input', { bubbles: true }));
  }, [id, value]);
}

const DEFAULTS = {
  mode: 'scope', tint: 'white', gainDb: 0, gain: 1, persist: 0.22, gridOn: true, trigOn: false, genOn: true,
  monOn: false, genType: 'sine', genFreq: 1000, genLevel: -20, modeOn: ['Scope'], tintOn: ['White'],
  label: 'SCOPE', grid: true, trig: false, monitor: false, gainV: '0', gainRd: '0.0 dB', persistV: '0.22',
  wave: 'sine', freqV: '3', freqRd: '1.00 kHz', level: '-20', levelRd: '-20.0 dB',
};

test('settings are stored as the controls change and come back after a reload', async () => {
  const { context, page, errors } = await openPage(browser, { host: true });
  // Before POWER ON the controls already react and store.
  await page.click('#mode button[data-mode="phase"]');
  await page.click('#tint button[data-tint="amber"]');
  await page.click('#trig');
  await page.click('#grid');
  await setSlider(page, 'gain', '-6.5');
  await setSlider(page, 'persist', '0.4');
  assert.equal(await page.textContent('#gainRd'), '-6.5 dB');
  // A click on the group itself, not on a button, is ignored.
  await page.evaluate(() => document.getElementById('mode').dispatchEvent(new MouseEvent('click', { bubbles: true })));
  assert.equal(await page.evaluate(() => __page.state.mode), 'phase');
  await powerOn(page);
  await page.selectOption('#wave', 'square');
  await page.click('#monitor');
  // MONITOR is not stored: it starts off in every run.
  assert.deepEqual(await stored(page), {
    mode: 'phase', tint: 'amber', trig: '1', grid: '0', gaindb: '-6.5', persist: '0.4', wave: 'square',
  });

  // A value stored by an earlier version that did store MONITOR is ignored too.
  await page.evaluate(() => localStorage.setItem('tracelux_mon', '1'));
  await reloadPage(page);
  const restored = {
    ...DEFAULTS, mode: 'phase', tint: 'amber', trigOn: true, gridOn: false, gainDb: -6.5, gain: Math.pow(10, -6.5 / 20),
    persist: 0.4, genType: 'square', modeOn: ['Phase'], tintOn: ['Amber'], label: 'PHASE', grid: false,
    trig: true, gainV: '-6.5', gainRd: '-6.5 dB', persistV: '0.4', wave: 'square',
  };
  // The deck shows the stored settings before POWER ON, and the same after it.
  assert.deepEqual(await controls(page), restored);
  assert.equal(await page.textContent('#genOn'), 'ON');
  await powerOn(page);
  assert.deepEqual(await controls(page), restored);
  assert.equal(await page.evaluate(() => __page.gen.mon.gain.value), 0);
  assert.doesNotMatch(await page.textContent('#hint'), /MONITOR ON/);
  assert.deepEqual(errors, []);
  await context.close();
});

test('with local storage failing every run starts at the defaults', async () => {
  const { context, page, errors } = await openPage(browser, {
    host: true,
    init: () => {
      Object.defineProperty(window, 'localStorage', { get() { throw new DOMException('denied', 'SecurityError'); } });
    },
  });
  await page.click('#tint button[data-tint="green"]');
  await page.keyboard.press('2');
  assert.equal(await page.evaluate(() => document.body.className), 'state-compact');
  await reloadPage(page);
  assert.equal(await page.evaluate(() => document.body.className), 'state-full');
  await powerOn(page);
  assert.deepEqual(await controls(page), DEFAULTS);
  assert.deepEqual(errors, []);
  await context.close();
});

test('gain readout and double-click back to 0 dB', async () => {
  const { context, page } = await openPage(browser);
  for (const [v, text] of [['0.5', '+0.5 dB'], ['-0.5', '-0.5 dB'], ['0', '0.0 dB'], ['7.5', '+7.5 dB']]) {
    await setSlider(page, 'gain', v);
    assert.equal(await page.textContent('#gainRd'), text);
  }
  await page.dblclick('#gain', { position: { x: 5, y: 1 } });
  assert.deepEqual(await page.evaluate(() => [__page.state.gainDb, __page.state.gain, document.getElementById('gain').value,
    document.getElementById('gainRd').textContent, localStorage.getItem('tracelux_gaindb')]), [0, 1, '0', '0.0 dB', '0']);
  await context.close();
});

test('display states: keys, also on a slider, state button and expand handle', async () => {
  const { context, page } = await openPage(browser);
  const look = () => page.evaluate(() => {
    const shown = (s) => { const e = document.querySelector(s); return e.offsetParent !== null || getComputedStyle(e).display !== 'none' && getComputedStyle(e).position === 'fixed'; };
    return {
      cls: document.body.className, btn: document.getElementById('statebtn').textContent,
      head: shown('.head'), deck: shown('.deck'), genrow: shown('#genrow'), hint: shown('.hint'), handle: shown('#handle'),
      stored: localStorage.getItem('tracelux_dstate'),
    };
  });
  assert.deepEqual(await look(), { cls: 'state-full', btn: '⤢ HIDE TONE ROW', head: true, deck: true, genrow: true, hint: true, handle: false, stored: null });
  await page.keyboard.press('2');
  assert.deepEqual(await look(), { cls: 'state-compact', btn: '⤢ SCREEN ONLY', head: true, deck: true, genrow: false, hint: false, handle: false, stored: 'compact' });
  await page.keyboard.press('3');
  assert.deepEqual(await look(), { cls: 'state-collapse', btn: '⤢ DIM CONTROLS', head: false, deck: false, genrow: false, hint: false, handle: true, stored: 'collapse' });
  await page.click('#handle');
  assert.deepEqual(await look(), { cls: 'state-full', btn: '⤢ HIDE TONE ROW', head: true, deck: true, genrow: true, hint: true, handle: false, stored: 'full' });
  await page.keyboard.press('4');
  const ghost = await look();
  assert.equal(ghost.cls, 'state-ghost');
  assert.equal(ghost.handle, true);
  await until(() => page.evaluate(() => getComputedStyle(document.querySelector('.hint')).opacity === '0.28'), { what: 'dimmed hint' });

  // M cycles: four presses from full come back to full.
  await page.keyboard.press('1');
  const seen = [];
  for (const k of ['m', 'M', 'm', 'M']) {
    await page.keyboard.press(k);
    seen.push((await look()).cls);
  }
  assert.deepEqual(seen, ['state-compact', 'state-collapse', 'state-ghost', 'state-full']);
  await page.click('#statebtn');
  assert.equal((await look()).cls, 'state-compact');

  // With the focus on a slider its arrow keys move it; the display keys
  // still choose the display.
  await page.keyboard.press('1');
  await page.focus('#persist');
  const persist = await page.evaluate(() => __page.state.persist);
  await page.keyboard.press('ArrowLeft');
  assert.ok(await page.evaluate((p) => __page.state.persist < p, persist), 'the arrow moves the slider');
  await page.keyboard.press('m');
  assert.equal((await look()).cls, 'state-compact');
  await page.keyboard.press('3');
  assert.equal((await look()).cls, 'state-collapse');
  await context.close();
});

test('a stored collapse applies at page load, with the handle above the POWER ON cover', async () => {
  const { context, page } = await openPage(browser);
  await page.evaluate(() => localStorage.setItem('tracelux_dstate', 'collapse'));
  await reloadPage(page);
  const r = await page.evaluate(() => {
    const h = document.getElementById('handle').getBoundingClientRect();
    const top = document.elementFromPoint(h.x + h.width / 2, h.y + h.height / 2);
    const p = document.getElementById('power').getBoundingClientRect();
    const under = document.elementFromPoint(p.x + 20, p.y + 20);
    return [document.body.className, top && top.id, under && under.closest('#power') !== null];
  });
  assert.deepEqual(r, ['state-collapse', 'handle', true]);
  // An unknown stored state is reset to full, and full is stored again.
  await page.evaluate(() => localStorage.setItem('tracelux_dstate', 'tiny'));
  await reloadPage(page);
  assert.deepEqual(await page.evaluate(() => [document.body.className, document.getElementById('statebtn').textContent,
    document.querySelector('.deck').offsetParent !== null, localStorage.getItem('tracelux_dstate')]),
  ['state-full', '⤢ HIDE TONE ROW', true, 'full']);
  await page.keyboard.press('m');
  assert.equal(await page.evaluate(() => document.body.className), 'state-compact');
  await context.close();
});

test('bad stored settings are reset, written back and named once; a store that cannot be written is said once', async () => {
  const { context, page } = await openPage(browser, { host: true });
  await page.evaluate(() => {
    for (const [k, v] of [['mode', 'garbage'], ['gaindb', '1e308'], ['freq', '-5'], ['level', '1e9'], ['tint', 'green']])
      localStorage.setItem('tracelux_' + k, v);
  });
  await reloadPage(page);
  await powerOn(page);
  const seen = await page.evaluate(() => ({
    hint: document.getElementById('hint').textContent,
    lit: [...document.querySelectorAll('#mode button.on')].map((b) => b.dataset.mode),
    gain: document.getElementById('gainRd').textContent,
    freq: document.getElementById('freqRd').textContent,
    level: document.getElementById('levelRd').textContent,
    stored: ['mode', 'gaindb', 'freq', 'level', 'tint'].map((k) => localStorage.getItem('tracelux_' + k)),
  }));
  assert.deepEqual(seen, {
    hint: 'Some stored settings were out of range and were reset: mode, gaindb, freq, level.',
    lit: ['scope'], gain: '0.0 dB', freq: '1.00 kHz', level: '-20.0 dB',
    stored: ['scope', '0', '1000', '-20', 'green'],
  });

  // Storage that refuses writes: said once, and the controls still work.
  await page.evaluate(() => {
    Storage.prototype.setItem = () => { throw new DOMException('full', 'QuotaExceededError'); };
  });
  const unwritable = 'Settings cannot be saved: changes last until the window closes.';
  await page.click('#mode button[data-mode="phase"]');
  assert.equal(await page.textContent('#hint'), unwritable);
  await page.evaluate(() => { document.getElementById('hint').textContent = 'other'; });
  await page.click('#mode button[data-mode="levels"]');
  assert.equal(await page.textContent('#hint'), 'other');
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#mode button.on')].map((b) => b.dataset.mode)), ['levels']);
  await context.close();
});

test('On Top switches the window through the bridge and is remembered, and alone without it', async () => {
  const { context, page, host } = await openPage(browser, { host: true });
  const lit = () => page.evaluate(() => document.getElementById('ontop').classList.contains('on'));
  await page.click('#ontop');
  assert.equal(await lit(), false);
  await page.click('#ontop');
  assert.equal(await lit(), true);
  let calls = (await host.calls()).filter((c) => c.command === 'setAlwaysOnTop');
  assert.deepEqual(calls.map((c) => c.args.flag), [false, true]);
  assert.equal(await page.evaluate(() => localStorage.getItem('tracelux_ontop')), '1');
  // Turned off, it stays off in the next run: the window is told at the page's start.
  await page.click('#ontop');
  assert.equal(await page.evaluate(() => localStorage.getItem('tracelux_ontop')), '0');
  await reloadPage(page);
  assert.equal(await lit(), false);
  calls = (await host.calls()).filter((c) => c.command === 'setAlwaysOnTop');
  assert.deepEqual(calls.map((c) => c.args.flag), [false]);
  await context.close();

  const bare = await openPage(browser, { init: () => { window.__host = { window: { setAlwaysOnTop: () => Promise.reject('no window') } }; } });
  await bare.page.click('#ontop');
  assert.equal(await bare.page.evaluate(() => document.getElementById('ontop').classList.contains('on')), false);
  await bare.context.close();
  const none = await openPage(browser);
  await none.page.click('#ontop');
  await until(() => none.page.evaluate(() => !document.getElementById('ontop').classList.contains('on')), { what: 'toggle' });
  assert.deepEqual(none.errors, []);
  await none.context.close();
});

test('keys choose views and HOLD; tools act only in their view; ? lists the keys; double-click resets a slider', async () => {
  const { context, page, errors } = await openPage(browser);
  await powerOn(page);
  const look = () => page.evaluate(() => ({
    mode: __page.state.mode, held: __page.meterBank.held,
    disabled: ['mhold', 'lrpair', 'pkhold'].filter((id) => document.getElementById(id).disabled),
  }));
  for (const [key, mode] of [['f', 'spectrum'], ['P', 'phase'], ['h', 'harmonics'], ['s', 'scope'], ['l', 'levels']]) {
    await page.keyboard.press(key);
    assert.equal((await look()).mode, mode, key);
  }
  assert.deepEqual(await look(), { mode: 'levels', held: false, disabled: ['pkhold'] });
  // Space holds, even right after a click on another button (which must not be pressed again)
  await page.click('#mreset');
  await page.keyboard.press(' ');
  assert.deepEqual(await look(), { mode: 'levels', held: true, disabled: ['pkhold'] });
  await page.keyboard.press(' ');
  assert.equal((await look()).held, false);
  await page.keyboard.press('s');
  assert.deepEqual(await look(), { mode: 'scope', held: false, disabled: ['mhold', 'lrpair', 'pkhold'] });
  await page.keyboard.press(' ');
  assert.equal((await look()).held, false, 'no HOLD where it is greyed out');
  // After a slider or a list was used the keys are still the window's: no
  // search in the list, no move of the slider; its arrow keys stay its own.
  await page.click('#wave');
  await page.click('.ddlist button >> text=/square/i');
  assert.equal(await page.evaluate(() => [document.activeElement.id, __page.state.genType].join()), 'wave,square');
  await page.keyboard.press('s');
  assert.equal((await look()).mode, 'scope');
  await page.keyboard.press('f');
  assert.deepEqual(await page.evaluate(() => [__page.state.mode, __page.state.genType]), ['spectrum', 'square'], 'F in the list');
  await page.keyboard.press('r');
  await page.keyboard.press('2');
  assert.equal(await page.evaluate(() => [__page.state.dstate, __page.state.genType].join()), 'compact,square', '2 in the list');
  await page.keyboard.press('1');
  await page.focus('#gain');
  await page.keyboard.press('ArrowRight');
  const gain = await page.evaluate(() => __page.state.gainDb);
  assert.ok(gain > 0, `the slider's own arrow key: ${gain}`);
  await page.keyboard.press('l');
  assert.deepEqual(await page.evaluate(() => [__page.state.mode, __page.state.gainDb]), ['levels', gain], 'L on the slider');
  await page.keyboard.press(' ');
  assert.equal((await look()).held, true, 'Space on the slider is HOLD');
  await page.keyboard.press(' ');
  await page.keyboard.press('s');
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press('?');
  const keys = await page.evaluate(() => [!document.getElementById('keysmask').hidden,
    document.getElementById('keyslist').textContent]);
  assert.equal(keys[0], true);
  for (const k of ['S F P L H', 'Space', 'F11', 'Ctrl+Q', 'M', '1 2 3 4', 'R']) assert.ok(keys[1].includes(k), k);
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => document.getElementById('keysmask').hidden), true);
  for (const [id, moved, back, stored] of [['persist', '0.5', 0.22, '0.22'], ['level', '-3', -20, '-20'], ['freq', '4', 1000, '1000']]) {
    await setSlider(page, id, moved);
    await page.dblclick('#' + id);
    const s = await page.evaluate((i) => [__page.state[{ persist: 'persist', level: 'genLevel', freq: 'genFreq' }[i]],
      localStorage.getItem('tracelux_' + i)], id);
    assert.deepEqual(s, [back, stored], id);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

// A stored view this version does not know (from another version, or edited
// by hand) falls back to the default view, and the label says so.
test('an unknown stored view falls back to the default one', async () => {
  const { context, page, errors } = await openPage(browser, { host: true });
  await page.evaluate(() => localStorage.setItem('tracelux_mode', 'waterfall'));
  await reloadPage(page);
  await powerOn(page);
  const drawn = await until(() => page.evaluate(() => __page.clock.drawn > 2 && __page.state.mode), { what: 'frames drawn' });
  assert.equal(drawn, 'scope');
  const c = await controls(page);
  assert.deepEqual([c.label, c.modeOn], ['SCOPE', ['Scope']]);
  assert.deepEqual(errors, []);
  await context.close();
});

// Settings stored by an early version, under its own prefix, come back at
// the next start and move to the program's prefix; one already stored under
// the new name wins.
test('settings of the old store are kept and moved once', async () => {
  const { context, page, errors } = await openPage(browser, { host: true });
  await page.evaluate(() => {
    localStorage.clear();
    for (const [k, v] of [['mode', 'phase'], ['tint', 'amber'], ['dstate', 'compact']]) localStorage.setItem('glimmer_' + k, v);
    localStorage.setItem('tracelux_tint', 'green');
  });
  await reloadPage(page);
  const c = await controls(page);
  assert.deepEqual([c.label, c.tintOn], ['PHASE', ['Green']]);
  const stored = await page.evaluate(() => ({
    keys: Object.keys(localStorage).sort(), tint: localStorage.getItem('tracelux_tint'), state: document.body.className,
  }));
  assert.deepEqual(stored, { keys: ['tracelux_dstate', 'tracelux_mode', 'tracelux_tint'], tint: 'green', state: 'state-compact' });
  assert.deepEqual(errors, []);
  await context.close();
});
