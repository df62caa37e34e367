// Shared helpers for page tests and benchmarks: Debian's Chromium through
// playwright-core, the built page over file://, and an optional fake host
// bridge injected before any page script runs.
//
//   const browser = await launchBrowser();
//   const { page, host, context } = await openPage(browser, { host: true, dpr: 2 });
//   await host.cut(44100);                       // a new generation at 44.1 kHz begins in the sample stream
//   await host.frames([0.1, 0.2]);               // (left, right) frames into the sample stream
//   const calls = await host.calls();            // [{ command, args }, ...]
//   await context.close(); await browser.close();
//
// The page is TRACELUX_PAGE_HTML when set (the build's tests' page,
// index-test.html, which has the test hooks), else it is built once with the
// hooks into a temporary folder from the sources.
import { chromium } from 'playwright-core';
import { mkdtempSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname, resolve } from 'node:path';
import { execFileSync } from 'node:child_process';
import { fileURLToPath, pathToFileURL } from 'node:url';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');

export const CHROMIUM = process.env.TRACELUX_CHROMIUM || '/usr/bin/chromium';

export const CHROMIUM_ARGS = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--autoplay-policy=no-user-gesture-required',
];

let builtPage = null;

// Path of the built page: TRACELUX_PAGE_HTML or a fresh tests' build of page/.
export function pageHtmlPath() {
  const env = process.env.TRACELUX_PAGE_HTML;
  if (env) {
    if (!existsSync(env)) throw new Error(`TRACELUX_PAGE_HTML=${env} does not exist (build the "page" target)`);
    return env;
  }
  if (!builtPage) {
    builtPage = join(mkdtempSync(join(tmpdir(), 'tracelux-page-')), 'index.html');
    execFileSync(process.execPath, [join(repo, 'page', 'build.mjs'), builtPage, '--test-hooks']);
  }
  return builtPage;
}

export async function launchBrowser(extraArgs = []) {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [...CHROMIUM_ARGS, ...extraArgs],
  });
}

// Runs in the page before its scripts: the host bridge with the real shape,
// recording every call and letting the test emit events.
function fakeHostScript(replies) {
  const calls = [];
  const listeners = Object.create(null);
  window.__hostCalls = calls;
  window.__hostReplies = replies || {};
  window.__host = {
    invoke(command, args) {
      calls.push({ command, args });
      const r = window.__hostReplies[command];
      if (r && typeof r === 'object' && 'error' in r) return Promise.reject(r.error);
      return Promise.resolve(r === undefined ? null : r);
    },
    listen(event, handler) {
      (listeners[event] = listeners[event] || []).push(handler);
      return Promise.resolve(() => {
        listeners[event] = listeners[event].filter((h) => h !== handler);
      });
    },
    // The sample stream as the host serves it: a response whose body is
    // frame and cut records, beginning with the newest cut; the test writes
    // into the newest one.
    samples() {
      window.__hostSamplesOpened += 1;
      const body = new ReadableStream({ start(c) { window.__hostSampleCtrl = c; } });
      if (window.__hostCutNow) window.__hostSampleCtrl.enqueue(window.__hostCutNow);
      return Promise.resolve(new Response(body));
    },
    window: {
      setAlwaysOnTop(flag) {
        calls.push({ command: 'setAlwaysOnTop', args: { flag } });
        return Promise.resolve(null);
      },
    },
  };
  window.__hostSamplesOpened = 0;
  window.__hostSampleCtrl = null;
  window.__hostGeneration = 0;
  window.__hostCutNow = null;     // the newest cut record, which streams opened later begin with
  // A new generation at `rate` Hz begins; false when no stream is open.
  window.__hostCut = (rate) => {
    window.__hostGeneration += 1;
    window.__hostCutNow = new Uint8Array(Uint32Array.from([2, window.__hostGeneration, rate, 2]).buffer);
    if (!window.__hostSampleCtrl) return false;
    window.__hostSampleCtrl.enqueue(window.__hostCutNow);
    return true;
  };
  window.__hostEmit = (event, payload) => {
    for (const h of listeners[event] || []) h({ event, payload });
  };
  // Whole (left, right) frames' bytes into the open sample stream, as one
  // frames record; false when the page has none open.
  window.__hostFrames = (bytes) => {
    if (!window.__hostSampleCtrl) return false;
    const record = new Uint8Array(8 + bytes.length);
    record.set(new Uint8Array(Uint32Array.from([1, bytes.length >> 3]).buffer));
    record.set(bytes, 8);
    window.__hostSampleCtrl.enqueue(record);
    return true;
  };
  // A stereo stream for tests and benchmarks: frames from
  // fn(frameIndex) -> [left, right], sent in blocks every 10 ms.
  window.__hostStream = (fnSrc, { blockFrames = 1024, rate = 48000 } = {}) => {
    const fn = new Function('i', 'sr', fnSrc);
    let i = 0;
    const t0 = performance.now();
    const timer = setInterval(() => {
      const due = Math.floor((performance.now() - t0) / 1000 * rate);
      while (i + blockFrames <= due) {
        const block = new Float32Array(blockFrames * 2);
        for (let k = 0; k < blockFrames; k++, i++) {
          const v = fn(i, rate);
          block[2 * k] = v[0];
          block[2 * k + 1] = v[1];
        }
        window.__hostFrames(new Uint8Array(block.buffer));
      }
    }, 10);
    return () => clearInterval(timer);
  };
}

// Opens the built page in a new context.
//   dpr: device scale factor (1); viewport: {width, height} (900x620)
//   host: false, true or { replies: { command: value | { error: 'text' } } }
//   query: appended to the page's address ('?recovered=1')
//   reducedMotion: 'reduce' | 'no-preference'
//   init: extra init script (function or source) run before the page
//   clock: the page runs on Playwright's clock from its first script (in step
//     with real time until the test pauses it), so that no frame or timer
//     queued on the real one is still to come once the test runs the clock
export async function openPage(browser, opts = {}) {
  const context = await browser.newContext({
    viewport: opts.viewport || { width: 900, height: 620 },
    deviceScaleFactor: opts.dpr || 1,
    reducedMotion: opts.reducedMotion || 'no-preference',
  });
  if (opts.host) {
    const replies = typeof opts.host === 'object' ? opts.host.replies || {} : {};
    await context.addInitScript(fakeHostScript, replies);
  }
  if (opts.init) await context.addInitScript(opts.init);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  if (opts.clock) await page.clock.install();
  await page.goto(pathToFileURL(pageHtmlPath()).href + (opts.query || ''));
  const host = {
    emit: (event, payload) => page.evaluate(([e, p]) => window.__hostEmit(e, p), [event, payload]),
    calls: () => page.evaluate(() => window.__hostCalls.slice()),
    // (left, right) values into the sample stream; false when none is open
    frames: (values) => page.evaluate((v) => window.__hostFrames(new Uint8Array(Float32Array.from(v).buffer)), values),
    cut: (rate) => page.evaluate((r) => window.__hostCut(r), rate),
    stream: (fnSrc, o) => page.evaluate(([f, oo]) => { window.__stopStream = window.__hostStream(f, oo); }, [fnSrc, o || {}]),
    stopStream: () => page.evaluate(() => window.__stopStream && window.__stopStream()),
  };
  return { context, page, host, errors };
}

// The page loaded again, as at the program's next start, once its script has
// run: Playwright's reload is not tied to the new document, so without the
// wait a check could read the new document before its script applied the
// stored settings.
export async function reloadPage(page) {
  await page.reload();
  await page.waitForFunction(() => !!window.__page);
}

// Clicks POWER ON and waits until the page is powered.
export async function powerOn(page, timeout = 30000) {
  await page.click('#power');
  await page.waitForFunction(() => document.body.classList.contains('powered'), null, { timeout });
}

// The page's source and device list as the user sees them, and what it
// connected: { src, on: the source buttons lit, route, sys, hint, hidden,
// options: [[value, text]...], value, connected, streams: per stream the
// test recorded in window.__streams, [its kind, whether every track ended] }.
export function sourceState(page) {
  return page.evaluate(() => {
    const dev = document.getElementById('device');
    return {
      src: __page.state.src,
      on: [...document.querySelectorAll('#src button.on')].map((b) => b.dataset.src),
      route: __page.state.route,
      sys: __page.state.sysActive,
      hint: document.getElementById('hint').textContent,
      hidden: dev.hidden,
      options: [...dev.options].map((o) => [o.value, o.text]),
      value: dev.value,
      connected: __page.webStreamConnected(),
      streams: (window.__streams || []).map((r) => [r.fn, r.s.getTracks().every((t) => t.readyState === 'ended')]),
    };
  });
}

// The meters' readings as the next frame publishes them (a reading taken
// between frames would still be the one from before the last action).
export function meterReadings(page) {
  return page.evaluate(() => new Promise((resolve) => {
    const at = __page.clock.at;
    const wait = () => { if (__page.clock.at !== at) resolve({ ...__page.meterReadings }); else setTimeout(wait, 4); };
    wait();
  }));
}

// Texts the canvas received during the next two drawn frames, the readout,
// the screen's size and pixels (green channel) at CSS points after them.
export function frameSample(page, points = []) {
  return page.evaluate((pts) => new Promise((resolve) => {
    const { screenCtx, scr, clock } = window.__page;
    const texts = [];
    // (on any canvas: the layer, the screen or a picture made for a view)
    const proto = CanvasRenderingContext2D.prototype;
    const real = proto.fillText;
    proto.fillText = function (t, x, y) { texts.push(String(t)); return real.call(this, t, x, y); };
    let at = clock.at, frames = 0;
    const wait = () => {
      if (clock.at !== at) { at = clock.at; frames++; }
      if (frames < 2) { setTimeout(wait, 4); return; }
      proto.fillText = real;
      const px = pts.map(([x, y]) => screenCtx.getImageData(Math.round(x * scr.DPR), Math.round(y * scr.DPR), 1, 1).data[1]);
      resolve({ texts, px, ro: document.getElementById('readout').textContent, W: scr.W, H: scr.H });
    };
    wait();
  }), points);
}

// Texts one drawing of the view `mode` puts on the canvas, drawn at once
// (a still picture draws nothing on its own).
export function viewTexts(page, mode) {
  return page.evaluate((m) => {
    const { VIEWS, fillFrame, resize } = window.__page;
    const texts = [];
    // a view that draws straight on the screen draws its whole picture after
    // a new size, and only what changed otherwise
    if (VIEWS[m].screen) resize();
    const proto = CanvasRenderingContext2D.prototype;
    const real = proto.fillText;
    proto.fillText = function (t, x, y) { texts.push(String(t)); return real.call(this, t, x, y); };
    try { VIEWS[m].draw(fillFrame(VIEWS[m])); } finally { proto.fillText = real; }
    return texts;
  }, mode);
}

// Returns once the page has drawn a frame and then run a task of its own:
// what a user action set going in the page without a timer (its handlers,
// their promises, the fake host's answers) has run by then.
export function pageTurn(page) {
  return page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
}

// Polls fn() (async) until it returns a truthy value; returns it.
export async function until(fn, { timeout = 20000, interval = 50, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    last = await fn();
    if (last) return last;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (last value ${JSON.stringify(last)})`);
    await new Promise((r) => setTimeout(r, interval));
  }
}
