// Live Input, Capture and the device list without the host: the browser's
// media capture, with Chromium's fake devices (a square burst near 400 Hz on
// the microphone, a fake screen with "Fake audio" for screen capture).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, powerOn, until } from '../../support/page_browser.mjs';

let browser;
before(async () => {
  browser = await launchBrowser(['--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream']);
});
after(async () => { await browser?.close(); });

const GEN_HINT = 'GEN - generator output. Pick an input above, then LIVE INPUT.';

// Keeps every stream the page obtains in window.__streams, with how it was asked for.
function recordStreams() {
  window.__streams = [];
  const md = navigator.mediaDevices;
  for (const fn of ['getUserMedia', 'getDisplayMedia']) {
    const real = md[fn].bind(md);
    md[fn] = async (c) => {
      const s = await real(c);
      window.__streams.push({ fn, c, s });
      return s;
    };
  }
}

function state(page) {
  return page.evaluate(() => {
    const dev = document.getElementById('device');
    return {
      src: __page.state.src,
      on: [...document.querySelectorAll('#src button.on')].map((b) => b.dataset.src),
      hint: document.getElementById('hint').textContent,
      hidden: dev.hidden,
      options: [...dev.options].map((o) => o.text),
      connected: __page.webStreamConnected(),
      // per recorded stream: its kind and whether every track has ended
      streams: (window.__streams || []).map((r) => [r.fn, r.s.getTracks().every((t) => t.readyState === 'ended')]),
    };
  });
}

const click = (page, s) => page.click(`#src button[data-src="${s}"]`);
// Largest left-channel sample the signal source gives over a few frames.
const peak = (page) => page.evaluate(() => new Promise((resolve) => {
  let m = 0, n = 0;
  const step = () => {
    const b = new Float32Array(__page.BLOCK_LENGTH);
    __page.AudioSource.timeL(b);
    for (const v of b) m = Math.max(m, Math.abs(v));
    if (++n < 30) requestAnimationFrame(step); else resolve(m);
  };
  step();
}));

test('Live Input and Capture connect their streams; changing the source stops the tracks', async () => {
  const { context, page, errors } = await openPage(browser, { init: recordStreams });
  assert.equal(await page.$('#src button[data-src="system"]'), null, 'no System without the host');
  await powerOn(page);
  // POWER ON asks for permission once (and stops that stream), then lists named inputs.
  await until(async () => !(await state(page)).hidden, { what: 'device list' });
  let s = await state(page);
  assert.equal(s.hint, GEN_HINT);
  assert.ok(s.options.length >= 1 && s.options.every((t) => t && !/^input \d+$/.test(t)), JSON.stringify(s.options));
  assert.deepEqual(s.streams, [['getUserMedia', true]]);

  await click(page, 'mic');
  await until(async () => (await state(page)).hint.startsWith('LIVE IN — '), { what: 'Live Input' });
  const label = await page.evaluate(() => window.__streams[1].s.getAudioTracks()[0].label);
  s = await state(page);
  assert.equal(s.hint, 'LIVE IN — ' + label);
  assert.ok(label, 'the device has a name');
  assert.deepEqual([s.src, s.on, s.connected, s.streams[1]], ['mic', ['mic'], true, ['getUserMedia', false]]);
  assert.deepEqual(await page.evaluate(() => window.__streams[1].c.audio),
    { echoCancellation: false, noiseSuppression: false, autoGainControl: false, channelCount: { ideal: 2 },
      deviceId: { ideal: await page.evaluate(() => document.getElementById('device').value) } });
  await until(async () => (await peak(page)) > 0.5, { what: 'the fake microphone on the analysers', timeout: 30000 });

  // Capture replaces Live Input: the microphone's tracks stop.
  await click(page, 'cap');
  await until(async () => (await state(page)).hint === 'CAPTURE — analyzing shared audio.', { what: 'Capture' });
  s = await state(page);
  assert.deepEqual([s.src, s.connected, s.streams.slice(1)], ['cap', true, [['getUserMedia', true], ['getDisplayMedia', false]]]);

  // Gen ends the capture (video and audio).
  await click(page, 'gen');
  s = await state(page);
  assert.deepEqual([s.src, s.hint, s.connected, s.streams[2]], ['gen', GEN_HINT, false, ['getDisplayMedia', true]]);

  // A stream that arrives after its choice was replaced is stopped and never connected.
  const n = s.streams.length;
  await page.evaluate(() => { __page.setSrc('mic', true); __page.setSrc('gen', true); });
  await until(async () => (await state(page)).streams.length > n, { what: 'the replaced stream' });
  await new Promise((r) => setTimeout(r, 300));
  s = await state(page);
  assert.deepEqual([s.src, s.hint, s.connected, s.streams.at(-1)], ['gen', GEN_HINT, false, ['getUserMedia', true]]);
  assert.deepEqual(errors, []);
  await context.close();
});

test('an unanswered permission prompt falls back to Gen after 3 s; its late stream is stopped', async () => {
  const { context, page, errors } = await openPage(browser, {
    init: () => {
      const md = navigator.mediaDevices;
      const real = md.getUserMedia.bind(md);
      window.__late = [];
      // POWER ON's prompt is never answered; Live Input's is, after 4 s.
      md.getUserMedia = (c) => {
        if (c.audio === true) return new Promise(() => {});
        window.__askedAt = performance.now();
        return new Promise((resolve) => setTimeout(() => real(c).then((s) => { window.__late.push(s); resolve(s); }), 4000));
      };
    },
  });
  await powerOn(page);
  let s = await state(page);
  assert.deepEqual([s.hidden, s.hint], [true, GEN_HINT]);
  await click(page, 'mic');
  assert.equal((await state(page)).src, 'mic');
  await until(async () => (await state(page)).src === 'gen', { what: 'fall-back', timeout: 15000 });
  const waited = await page.evaluate(() => performance.now() - window.__askedAt);
  assert.ok(waited >= 2900, `fell back after ${waited} ms`);
  s = await state(page);
  assert.equal(s.on.join(), 'gen');
  assert.ok(s.hint.startsWith('LIVE IN failed: '), s.hint);
  assert.ok(s.hint.includes('timeout: no answer to the microphone permission request'), s.hint);
  assert.ok(s.hint.endsWith(' | mediaDevices=yes'), s.hint);

  await until(() => page.evaluate(() => window.__late.length === 1), { what: 'the late stream', timeout: 15000 });
  await until(() => page.evaluate(() => window.__late[0].getTracks().every((t) => t.readyState === 'ended')),
    { what: 'the late stream to be stopped' });
  s = await state(page);
  assert.deepEqual([s.src, s.connected], ['gen', false]);
  assert.deepEqual(errors, []);
  await context.close();
});

test('Capture without audio, a cancelled capture and a missing getUserMedia fall back to Gen; a late cancel does not', async () => {
  const { context, page, errors } = await openPage(browser, {
    init: () => {
      window.__shared = [];
      const md = navigator.mediaDevices;
      // First a window shared without audio, then the prompt cancelled, then
      // cancelled late (after 600 ms).
      let calls = 0;
      md.getDisplayMedia = async () => {
        calls++;
        if (calls === 3) await new Promise((r) => setTimeout(r, 600));
        if (calls > 1) throw new DOMException('Permission denied', 'NotAllowedError');
        const cv = document.createElement('canvas');
        const s = cv.captureStream(10);
        window.__shared.push(s);
        return s;
      };
    },
  });
  await powerOn(page);
  for (const [what, act, text] of [
    ['no audio', () => click(page, 'cap'), 'No audio shared — tick “Share audio”.'],
    ['cancelled', () => click(page, 'cap'), 'Capture cancelled.'],
  ]) {
    await act();
    await until(async () => (await state(page)).hint === text, { what });
    const s = await state(page);
    assert.deepEqual([s.src, s.on, s.connected], ['gen', ['gen'], false], what);
  }
  // A capture cancelled after the user has moved on to Live Input leaves Live Input alone.
  await page.evaluate(() => { __page.setSrc('cap', true); __page.setSrc('mic', true); });
  await until(async () => (await state(page)).hint.startsWith('LIVE IN — '), { what: 'Live Input' });
  await new Promise((r) => setTimeout(r, 1000));
  let s = await state(page);
  assert.deepEqual([s.src, s.on, s.connected, s.hint.startsWith('LIVE IN — ')], ['mic', ['mic'], true, true]);
  await page.evaluate(() => { navigator.mediaDevices.getUserMedia = undefined; });
  await click(page, 'mic');
  s = await state(page);
  assert.deepEqual([s.src, s.on, s.connected, s.hint], ['gen', ['gen'], false,
    'LIVE IN: this web view offers no mediaDevices API.']);
  assert.equal(await page.evaluate(() => window.__shared[0].getVideoTracks()[0].readyState), 'ended');
  assert.deepEqual(errors, []);
  await context.close();
});

test('Capture that the desktop never answers says so on the hint line, and a late answer still counts', async () => {
  const { context, page, errors } = await openPage(browser, {
    clock: true,
    init: () => {
      // Every text the hint line turns to, in order: other hints of the
      // power-on may still come after the click on a busy machine.
      window.__hints = [];
      addEventListener('DOMContentLoaded', () => {
        const el = document.getElementById('hint');
        new MutationObserver(() => window.__hints.push(el.textContent))
          .observe(el, { childList: true, characterData: true, subtree: true });
      });
      // A portal that cannot share a screen leaves the request unanswered;
      // the test answers it later through window.__answer.
      navigator.mediaDevices.getDisplayMedia = () => new Promise((resolve) => {
        window.__answer = () => {
          const ctx = new AudioContext();
          const dest = ctx.createMediaStreamDestination();
          const osc = ctx.createOscillator();
          osc.connect(dest);
          osc.start();
          resolve(dest.stream);
        };
      });
    },
  });
  await powerOn(page);
  await page.clock.pauseAt(Date.now() + 1000);
  await click(page, 'cap');
  const NO_ANSWER =
    'Capture: the desktop has not answered. If no sharing dialog opened, this desktop cannot share a screen here.';
  const hints = () => page.evaluate(() => window.__hints.slice());
  await until(async () => (await hints()).includes('Capture: asking the desktop to share a screen and its audio…'),
    { what: 'asking' });
  await page.clock.runFor(9000);
  assert.ok(!(await hints()).includes(NO_ANSWER), 'not before 10 s');
  await page.clock.runFor(2000);
  assert.ok((await hints()).includes(NO_ANSWER), 'said at 10 s');
  let s = await state(page);
  assert.deepEqual([s.src, s.on], ['cap', ['cap']]);
  // The dialog came after all: the shared audio is analyzed.
  await page.evaluate(() => window.__answer());
  await until(async () => (await state(page)).hint === 'CAPTURE — analyzing shared audio.', { what: 'late answer' });
  s = await state(page);
  assert.deepEqual([s.src, s.connected], ['cap', true]);
  assert.deepEqual(errors, []);
  await context.close();
});
