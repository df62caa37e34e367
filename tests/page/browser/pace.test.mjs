// The display's drawing rate as the host sets it: 20 frames a second when the
// web view paints in software, 30 on a GPU, 10 while the desktop saves power;
// a still picture draws nothing in any of them. Frames are counted over a few
// seconds of the page's own clock, run by the test (so a busy machine cannot
// change the count); the real window's pace is checked in the host's
// rendering test.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, powerOn } from '../../support/page_browser.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const SECONDS = 3;

// A powered page whose clock the test runs, showing `view` (a view object
// made in the page from its source).
async function pacedPage(view) {
  const opened = await openPage(browser, { host: true, clock: true });
  const { page } = opened;
  await powerOn(page);
  await page.evaluate((src) => {
    __page.VIEWS.probe = new Function(src)();
    __page.state.mode = 'probe';
  }, view);
  await page.clock.pauseAt(Date.now() + 1000);
  return opened;
}

// Frames drawn over SECONDS of the page's clock, after the new pace settles,
// and the flicker's tints seen in them.
async function framesUnder(page, host, payload) {
  await host.emit('display-pace', payload);
  await page.clock.runFor(500);
  await page.evaluate(() => { window.__tints = new Set(); });
  const d0 = await page.evaluate(() => __page.clock.drawn);
  await page.clock.runFor(1000 * SECONDS);
  return page.evaluate((d) => ({ drawn: __page.clock.drawn - d, tints: window.__tints.size }), d0);
}

test('drawing rate per mode: software 20, GPU 30, power saver 10; the flicker holds under the power saver', async () => {
  // a picture that changes every frame; it notes the flicker's tint
  const { context, page, host, errors } = await pacedPage(
    "return { draw: () => { if (window.__tints) window.__tints.add(document.querySelector('.flicker').style.backgroundColor); } };");
  for (const [what, payload, rate] of [
    ['software', { rendering: 'software', powerSaver: false }, 20],
    ['gpu', { rendering: 'gpu', powerSaver: false }, 30],
    ['gpu, power saver', { rendering: 'gpu', powerSaver: true }, 10],
    ['software, power saver', { rendering: 'software', powerSaver: true }, 10],
    ['software again', { rendering: 'software', powerSaver: false }, 20],
    ['nonsense leaves the pace', { rendering: 'fast', powerSaver: 'yes' }, 20],
  ]) {
    const { drawn, tints } = await framesUnder(page, host, payload);
    const want = rate * SECONDS;
    assert.ok(drawn >= 0.9 * want && drawn <= 1.1 * want, `${what}: ${drawn} frames in ${SECONDS} s, ${want} expected`);
    assert.equal(tints > 1, payload.powerSaver !== true, `${what}: flicker tints ${tints}`);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('a still picture draws nothing at any pace', async () => {
  const { context, page, host } = await pacedPage("return { draw() {}, still: () => true, readout: () => '' };");
  await page.clock.runFor(3000);   // the fade of the first picture settles
  for (const payload of [{ rendering: 'gpu', powerSaver: false }, { rendering: 'software', powerSaver: false },
    { rendering: 'software', powerSaver: true }]) {
    const { drawn } = await framesUnder(page, host, payload);
    assert.equal(drawn, 0, `still picture under ${JSON.stringify(payload)}: ${drawn} frames drawn`);
  }
  await context.close();
});

// Leaving the power saver brings the normal rate back at once: the frame
// waiting out the slow pause is not waited for.
test('the power saver off: the next frame comes at once', async () => {
  const { context, page, host } = await pacedPage('return { draw() {} };');
  await framesUnder(page, host, { rendering: 'software', powerSaver: true });
  // just after a drawn frame
  const at = await page.evaluate(() => __page.clock.drawn);
  let n = 0;
  while ((await page.evaluate(() => __page.clock.drawn)) === at && n++ < 20) await page.clock.runFor(8);
  await host.emit('display-pace', { rendering: 'software', powerSaver: false });
  const d = await page.evaluate(() => __page.clock.drawn);
  let ms = 0;
  while ((await page.evaluate(() => __page.clock.drawn)) === d && ms < 200) { await page.clock.runFor(4); ms += 4; }
  // the slow pause would leave about 90 ms; at once is the next display frame
  assert.ok(ms <= 24, `next frame ${ms} ms after the power saver went off`);
  await context.close();
});

// While the window cannot be seen nothing is drawn, yet the meters read
// every block (the browser path's analysers hold only the newest one); on
// show the display comes back at the next display frame.
test('hidden: no frame drawn, the meters read every block; shown: drawing at once', async () => {
  const { context, page, host } = await pacedPage('return { draw() {} };');
  await page.evaluate(() => {
    const bank = __page.meterBank, real = bank.frame;
    window.__reads = 0;
    bank.frame = function (...a) { window.__reads++; return real.apply(this, a); };
  });
  await host.emit('window-visibility', { visible: false });
  await page.clock.runFor(200);
  const before = await page.evaluate(() => ({ drawn: __page.clock.drawn, reads: window.__reads, blockMs: 1000 * __page.BLOCK_LENGTH / __page.sampleRate() }));
  await page.clock.runFor(2000);
  const hidden = await page.evaluate(() => ({ drawn: __page.clock.drawn, reads: window.__reads }));
  assert.equal(hidden.drawn, before.drawn, 'frames drawn while hidden');
  const reads = hidden.reads - before.reads;
  assert.ok(reads >= 2000 / before.blockMs && reads <= 2000 / (0.5 * before.blockMs), `${reads} meter reads in 2 s, blocks of ${before.blockMs} ms`);
  await host.emit('window-visibility', { visible: true });
  let ms = 0;
  while ((await page.evaluate(() => __page.clock.drawn)) === hidden.drawn && ms < 200) { await page.clock.runFor(4); ms += 4; }
  assert.ok(ms <= 24, `first frame ${ms} ms after the window was shown`);
  await context.close();
});

// The host hands the stream's frames on once per drawn frame, so it is told
// the page's drawing interval from the page's start (before power-on) and at
// every new pace.
test('the host hears how often the page draws, from the start and at each new pace', async () => {
  const { context, page, host, errors } = await openPage(browser, { host: true });
  const told = async () => (await host.calls()).filter((c) => c.command === 'set_frame_interval').map((c) => Math.round(c.args.ms));
  assert.deepEqual(await told(), [await page.evaluate(() => Math.round(__page.pace.drawMs))], 'at the start');
  for (const [payload, ms] of [
    [{ rendering: 'software', powerSaver: false }, 50],
    [{ rendering: 'gpu', powerSaver: true }, 100],
    [{ rendering: 'gpu', powerSaver: false }, 33],
  ]) {
    await host.emit('display-pace', payload);
    assert.equal((await told()).at(-1), ms, JSON.stringify(payload));
  }
  assert.deepEqual(errors, []);
  await context.close();
});
