// The layout at the smallest window and at larger ones: in every view no two
// text boxes overlap, no text is cut off (the deck may scroll) and the
// display keeps a usable height; buttons whose label changes for a moment
// keep their width.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, powerOn } from '../../support/page_browser.mjs';
import { textBoxes, describeProblems } from '../../support/text_boxes.mjs';

// The window's minimum size (the host's window configuration) comes first.
const LAYOUT_SIZES = [[480, 360], [640, 480], [900, 620], [1600, 1000]];
const VIEWS = ['scope', 'spectrum', 'phase', 'levels', 'harmonics', 'response'];
const MIN_SCREEN_H = 160;

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

// A powered page with the host's parts, a device in the list and the tone on.
async function layoutPage(width, height) {
  const o = await openPage(browser, { host: true, viewport: { width, height } });
  await powerOn(o.page);
  await o.host.emit('helper-devices', JSON.stringify([{ uid: 'usb', name: 'USB Audio Interface Analog Stereo', ch: 2, default: true }]));
  await o.page.evaluate(() => { __page.state.genOn = true; __page.applyGen(); });
  return o;
}

const showView = (page, mode) => page.evaluate((m) => document.querySelector(`#mode button[data-mode="${m}"]`).click(), mode);

test('every view at every size: no overlapping or cut-off text, a usable display', async () => {
  const problems = [];
  for (const [w, h] of LAYOUT_SIZES) {
    const { context, page, errors } = await layoutPage(w, h);
    for (const v of VIEWS) {
      await showView(page, v);
      const r = await textBoxes(page, v);
      if (r.H < MIN_SCREEN_H) problems.push(`${w}x${h} ${v}: display only ${r.H} px high`);
      if (r.boxes.filter((b) => b.where === 'canvas').length < 3) problems.push(`${w}x${h} ${v}: the view drew no text`);
      for (const p of describeProblems(r)) problems.push(`${w}x${h} ${v}: ${p}`);
    }
    // the keys overlay fits as well
    await page.keyboard.press('?');
    const keys = await page.evaluate(() => {
      const r = document.querySelector('.keyscard').getBoundingClientRect();
      return r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;
    });
    if (!keys) problems.push(`${w}x${h}: the keys overlay runs past the window`);
    assert.deepEqual(errors, []);
    await context.close();
  }
  assert.deepEqual(problems, []);
});

test('a button whose label changes for a moment keeps its width, and so does its row', async () => {
  const { context, page } = await layoutPage(900, 620);
  const widths = () => [...document.querySelectorAll('.deck button')]
    .filter((b) => b.offsetParent).map((b) => [b.id || b.textContent, Math.round(b.getBoundingClientRect().left),
      Math.round(b.getBoundingClientRect().width)]);
  const before = await page.evaluate(`(${widths})()`);
  for (const id of ['mcopy', 'mreset']) {
    // measured while the other label shows (it shows for a moment only)
    const during = page.evaluate(([i, f]) => new Promise((resolve) => {
      const el = document.getElementById(i);
      const poll = () => (el.textContent !== el.dataset.label && el.dataset.label
        ? resolve([el.textContent, eval(`(${f})()`)]) : requestAnimationFrame(poll));
      poll();
    }), [id, String(widths)]);
    await page.click('#' + id);
    const [text, w] = await during;
    assert.ok(text !== 'Copy readings' && text !== 'Reset', text);
    assert.deepEqual(w, before, id);
  }
  await context.close();
});

test('the waveform and device lists open inside the window, and choosing works as before', async () => {
  const { context, page, host, errors } = await layoutPage(480, 360);
  const many = Array.from({ length: 30 }, (_, i) => ({ uid: 'd' + i, name: 'Input device number ' + i, ch: 2 }));
  await host.emit('helper-devices', JSON.stringify(many));
  const inside = () => page.evaluate(() => {
    const r = document.querySelector('.ddlist').getBoundingClientRect();
    return r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;
  });
  for (const id of ['device', 'wave']) {
    await page.evaluate((i) => document.getElementById(i).scrollIntoView(), id);
    await page.click('#' + id);
    await page.waitForSelector('.ddlist');
    assert.equal(await inside(), true, id);
    await page.keyboard.press('Escape');
    assert.equal(await page.$('.ddlist'), null, `${id}: Escape closes the list`);
  }
  await page.click('#wave');
  await page.click('.dditem:has-text("pink noise")');
  assert.deepEqual(await page.evaluate(() => [document.getElementById('wave').value, __page.state.genType]), ['pink', 'pink']);
  assert.deepEqual(errors, []);
  await context.close();
});

// Where the deck scrolls, a user sees that it does: its edge fades where
// controls lie beyond it, and the fade follows the scrolling.
test('a deck that scrolls fades at the edge where more controls lie', async () => {
  const edges = (page) => page.evaluate(() => {
    const d = document.querySelector('.deck');
    const cs = getComputedStyle(d);
    return { below: d.classList.contains('more-below'), above: d.classList.contains('more-above'),
      masked: (cs.maskImage || cs.webkitMaskImage || 'none') !== 'none' };
  });
  for (const [w, h] of [[480, 360], [640, 420]]) {
    const { context, page } = await layoutPage(w, h);
    assert.deepEqual(await edges(page), { below: true, above: false, masked: true }, `${w}x${h} at the top`);
    await page.evaluate(() => { const d = document.querySelector('.deck'); d.scrollTop = d.scrollHeight; });
    await page.waitForFunction(() => document.querySelector('.deck').classList.contains('more-above'));
    assert.deepEqual(await edges(page), { below: false, above: true, masked: true }, `${w}x${h} at the end`);
    await context.close();
  }
  const { context, page } = await layoutPage(1600, 1000);
  assert.deepEqual(await edges(page), { below: false, above: false, masked: false }, 'a deck that fits');
  await context.close();
});
