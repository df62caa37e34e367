// Page shell in Chromium: what a user sees before power-on, power-on, drawing
// surface and frame loop.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, powerOn, until, pageTurn } from '../../support/page_browser.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

// Counts AudioContext constructions in the page.
function countContexts() {
  const Real = window.AudioContext;
  window.__acCount = 0;
  window.AudioContext = class extends Real {
    constructor(...a) { super(...a); window.__acCount++; }
  };
}

// Runs fn(page) for `frames` drawn frames with a probe view in place of the
// views; the probe records what fn returns each frame. Fails when they are
// not drawn within `timeout` ms.
async function probeFrames(page, frames, body, timeout = 20000) {
  await page.evaluate(([n, src, ms]) => new Promise((resolve, reject) => {
    const f = new Function(src);
    window.__rec = [];
    const late = setTimeout(() => reject(new Error(`${window.__rec.length} of ${n} probed frames drawn in ${ms} ms`)), ms);
    __page.VIEWS.__probe = { draw() {
      if (window.__rec.length >= n) return;
      window.__rec.push(f());
      if (window.__rec.length === n) { clearTimeout(late); resolve(); }
    } };
    __page.state.mode = '__probe';
  }), [frames, body, timeout]);
  return page.evaluate(() => window.__rec);
}

test('before POWER ON a user sees the instrument, its controls and how to start it', async () => {
  const { context, page } = await openPage(browser);
  const t = await page.evaluate(() => {
    const shown = (e) => !!e && e.offsetParent !== null && !e.disabled;
    const group = (id, attr) => [...document.querySelectorAll(`#${id} button`)]
      .map((b) => [b.textContent, b.dataset[attr], b.classList.contains('on'), shown(b)]);
    return {
      title: document.title,
      brand: document.querySelector('.mark').textContent.trim(),
      power: shown(document.getElementById('power')) && document.querySelector('#power b').textContent,
      mode: group('mode', 'mode'), src: group('src', 'src'), tint: group('tint', 'tint'),
      presets: group('fpre', 'f').map(([, f, on, vis]) => [Number(f), on, vis]),
      on: ['trig', 'grid', 'ontop', 'statebtn', 'bug', 'fb', 'genOn', 'monitor', 'gain', 'persist', 'wave', 'freq', 'level',
        'mreset', 'mhold', 'lrpair', 'pkhold', 'mcopy', 'mexport']
        .filter((id) => shown(document.getElementById(id)))
        .map((id) => [id, document.getElementById(id).classList.contains('on')]),
      tone: document.getElementById('genOn').textContent,
      waves: [...document.querySelectorAll('#wave option')].map((o) => o.value),
      device: shown(document.getElementById('device')),
      readout: document.getElementById('readout').textContent,
      label: shown(document.getElementById('mode-label')),
      hint: document.getElementById('hint').textContent,
      untitled: [...document.querySelectorAll('.deck button, .deck select, .deck input, #handle')]
        .filter((e) => !e.title).map((e) => e.id || e.textContent).join(' '),
    };
  });
  assert.equal(t.title, 'TRACELUX');
  assert.equal(t.brand, 'TRACELUX');
  assert.equal(t.power, 'POWER ON');
  assert.deepEqual(t.mode, [['Scope', 'scope', true, true], ['Spectrum', 'spectrum', false, true],
    ['Phase', 'phase', false, true], ['Levels', 'levels', false, true], ['Harm', 'harmonics', false, true],
    ['Resp', 'response', false, true]]);
  assert.deepEqual(t.src, [['Gen', 'gen', true, true], ['Live Input', 'mic', false, true], ['Capture', 'cap', false, true]]);
  assert.deepEqual(t.tint, [['White', 'white', true, true], ['Green', 'green', false, true], ['Amber', 'amber', false, true]]);
  assert.deepEqual(t.presets, [[100, false, true], [1000, false, true], [10000, false, true], [15000, false, true]]);
  // Every control can be reached but HOLD, L/R and HOLD PEAKS, greyed out
  // outside their views; Grid and On Top start lit, and so does the tone: the
  // deck shows the stored settings already, where the tone is on by default.
  assert.deepEqual(t.on.filter(([, on]) => on).map(([id]) => id), ['grid', 'ontop', 'genOn']);
  assert.equal(t.tone, 'ON');
  assert.equal(t.on.length, 16);
  assert.equal(t.untitled, '', 'every control says what it does');
  // The waveforms are the ones the generator plays.
  assert.deepEqual(t.waves, ['sine', 'square', 'sawtooth', 'triangle', 'sweep', 'noise', 'pink']);
  assert.deepEqual([t.device, t.readout, t.label], [false, '', false]);
  assert.match(t.hint, /^Press POWER ON to start\./);

  // The sliders' ends, as their readouts show them: gain +-18 dB, tone 20 Hz
  // to 19.95 kHz, level -60 to 0 dB.
  const ends = [];
  for (const [id, rd] of [['gain', 'gainRd'], ['freq', 'freqRd'], ['level', 'levelRd']]) {
    await page.focus('#' + id);
    await page.keyboard.press('Home');
    const lo = await page.textContent('#' + rd);
    await page.keyboard.press('End');
    ends.push([lo, await page.textContent('#' + rd)]);
  }
  assert.deepEqual(ends, [['-18.0 dB', '+18.0 dB'], ['20 Hz', '19.95 kHz'], ['-60.0 dB', '0.0 dB']]);
  // Persistence has no readout: from no trail to 0.6 of the last frame kept.
  await page.focus('#persist');
  await page.keyboard.press('Home');
  const noTrail = await page.evaluate(() => __page.state.persist);
  await page.keyboard.press('End');
  assert.deepEqual([noTrail, await page.evaluate(() => __page.state.persist)], [0, 0.6]);
  await context.close();
});

test('before power-on the sample stream stays closed and nothing is drawn; power-on runs once', async () => {
  const { context, page, host } = await openPage(browser, { host: true, init: countContexts });
  await host.cut(48000);
  await pageTurn(page);
  // No per-sample work before power-on: the page has not even opened the stream.
  assert.equal(await page.evaluate(() => window.__hostSamplesOpened), 0);
  assert.equal(await host.frames([0.5, 0.5]), false);
  const before = await page.evaluate(() => {
    const c = document.getElementById('c');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let lit = 0;
    for (let i = 3; i < d.length; i += 4) if (d[i]) lit++;
    return { ro: document.getElementById('readout').textContent, lit, n: window.__acCount,
      powered: document.body.classList.contains('powered'), dot: getComputedStyle(document.querySelector('.dot')).backgroundColor };
  });
  assert.deepEqual(before, { ro: '', lit: 0, n: 0, powered: false, dot: 'rgb(58, 56, 51)' });

  // three clicks in one go: only the first starts the sequence
  await page.evaluate(() => { const p = document.getElementById('power'); p.click(); p.click(); p.click(); });
  await page.waitForFunction(() => document.body.classList.contains('powered'), null, { timeout: 30000 });
  await page.evaluate(() => document.getElementById('power').click());
  await pageTurn(page);
  const afterOn = await page.evaluate(() => ({
    n: window.__acCount,
    coverShown: getComputedStyle(document.getElementById('power')).display !== 'none',
    dot: getComputedStyle(document.querySelector('.dot')).backgroundColor,
    state: __page.audio.ac.state,
  }));
  assert.deepEqual(afterOn, { n: 1, coverShown: false, dot: 'rgb(226, 73, 28)', state: 'running' });
  // Powered on: the stream is open, once.
  await until(() => page.evaluate(() => window.__hostSamplesOpened === 1), { what: 'stream opened' });
  assert.equal(await host.frames([0.5, 0.5]), true);
  await pageTurn(page);
  assert.equal(await page.evaluate(() => window.__hostSamplesOpened), 1);
  await context.close();
});

test('a context that cannot start leaves the page unpowered and a later click retries', async () => {
  const { context, page } = await openPage(browser, {
    init: () => {
      const Real = window.AudioContext;
      window.__fail = 1;
      window.AudioContext = class extends Real {
        constructor(...a) {
          if (window.__fail-- > 0) throw new Error('no audio');
          super(...a);
        }
      };
    },
  });
  await page.click('#power');
  await pageTurn(page);
  assert.deepEqual(await page.evaluate(() => ({
    powered: document.body.classList.contains('powered'),
    cover: !document.getElementById('power').hidden, ac: __page.audio.ac,
  })), { powered: false, cover: true, ac: null });
  await powerOn(page);
  await context.close();
});

test('the bitmap follows the CSS size times the pixel ratio, capped at 2', async () => {
  for (const [dpr, want] of [[1, 1], [2, 2], [3, 2]]) {
    const { context, page } = await openPage(browser, { dpr });
    await powerOn(page);
    const s = await page.evaluate(() => {
      const { scr: { DPR, W, H }, ctx, screenCtx } = __page, cv = screenCtx.canvas;
      return { cw: cv.clientWidth, ch: cv.clientHeight, w: cv.width, h: cv.height, DPR, W, H, t: ctx.getTransform().a };
    });
    assert.equal(s.DPR, want, `DPR at ${dpr}`);
    assert.deepEqual([s.W, s.H], [s.cw, s.ch]);
    assert.deepEqual([s.w, s.h, s.t], [s.cw * want, s.ch * want, want], `bitmap at ${dpr}`);
    // (the screen keeps at least 42 % of the window's height, the deck below it scrolls: 260 px of 620)
    assert.ok(s.W > 800 && s.H >= 260, `screen ${s.W}x${s.H}`);
    // a window resize resizes the surface
    await page.setViewportSize({ width: 700, height: 500 });
    await until(() => page.evaluate(() => { const cv = __page.screenCtx.canvas; return cv.width === cv.clientWidth * __page.scr.DPR && __page.scr.W < 700; }), { what: 'resize' });
    await context.close();
  }
});

test('fade: persistence 0 clears every frame, 0.6 keeps 60 % per display frame', async () => {
  const { context, page } = await openPage(browser);
  await powerOn(page);
  // One white block drawn in the first probe frame. Each later frame reads the
  // screen before it is put there, i.e. the picture the frame before left,
  // and notes the display frames it stands for.
  const run = (p) => probeFrames(page, 5, `
    const { state, ctx, screenCtx, scr, clock } = __page;
    state.persist = ${p};
    if (!window.__rec.length) { ctx.shadowBlur = 0; ctx.fillStyle = '#fff'; ctx.fillRect(10, 10, 40, 40); }
    return [screenCtx.getImageData(30 * scr.DPR, 30 * scr.DPR, 1, 1).data[1], clock.frames];`);
  const clear = await run(0);
  assert.deepEqual(clear.slice(1).map((r) => r[0]), [255, 6, 6, 6]);   // the fade colour is rgb(5,6,5)
  const trail = await run(0.6);
  assert.equal(trail[1][0], 255);
  for (let i = 2; i < trail.length; i++) {
    const want = 6 + (trail[i - 1][0] - 6) * Math.pow(0.6, trail[i - 1][1]);
    assert.ok(Math.abs(trail[i][0] - want) <= 3, `trail ${JSON.stringify(trail)}`);
  }
  // a trail that can be seen, unless a busy machine made that frame a long pause
  if (trail[1][1] <= 3) assert.ok(trail[2][0] > 30, `trail ${JSON.stringify(trail)}`);
  await context.close();
});

test('views that say where they change leave the picture a whole-screen frame would', async () => {
  for (const dpr of [1, 2]) await damageMatchesWhole(dpr);
});

async function damageMatchesWhole(dpr) {
  const { context, page } = await openPage(browser, { dpr });
  await powerOn(page);
  // The same frames, drawn once with the views saying where they change and
  // once as whole screens, in one task so the live loop cannot interleave: a
  // tone that shrinks (its old trace must fade where the new one no longer
  // reaches), a correlation that flips (the bar's mark moves after standing
  // still), the grid switched off (it must fade everywhere) and pauses of two
  // display frames.
  const res = await page.evaluate(() => {
    const { VIEWS, state, blockL, blockR, BLOCK_LENGTH, screenCtx, resize, drawFrame } = __page;
    const cv = screenCtx.canvas;
    const AT = [25, 30, 79, 119];
    const run = (name, damaged) => {
      const view = VIEWS[name], shots = [], heights = [];   // the height of screen each frame changes
      const fill = screenCtx.fillRect;
      screenCtx.fillRect = function (x, y, w, h) { heights[heights.length - 1] = h; return fill.call(this, x, y, w, h); };
      view.damage = damaged;
      Object.assign(state, { gridOn: true, persist: 0.8, gain: 1, trigOn: false });
      resize();
      for (let f = 0; f < 120; f++) {
        const amp = f < 20 ? 0.9 : f < 40 ? 0.3 : 0.05;
        state.gridOn = f < 80;
        // eight whole periods a block: a steady correlation
        for (let i = 0; i < BLOCK_LENGTH; i++) {
          const p = 2 * Math.PI * 8 * i / BLOCK_LENGTH + f * 0.3;
          blockL[i] = amp * Math.sin(p);
          blockR[i] = (f < 30 ? amp : -amp / 2) * Math.sin(p + 0.5);
        }
        heights.push(0);
        drawFrame(view, f % 3 ? 1 : 2);
        if (AT.includes(f)) shots.push(screenCtx.getImageData(0, 0, cv.width, cv.height).data);
      }
      delete screenCtx.fillRect;
      view.damage = true;
      return { shots, heights };
    };
    const out = {};
    for (const name of ['scope', 'phase']) {
      const part = run(name, true), whole = run(name, false);
      const cmp = AT.map((f, k) => {
        const a = part.shots[k], b = whole.shots[k];
        // as seen over the screen's background, rgb(5, 6, 5); the fade's
        // rounding to 8 bits stops a few steps short of where it settles,
        // while a grid line missing or a trace left unfaded is tens of steps
        let max = 0, over = 0;
        for (let i = 0; i < a.length; i += 4) {
          for (let k = 0; k < 3; k++) {
            const bg = k === 1 ? 6 : 5;
            const d = Math.abs((a[i + k] - bg) * a[i + 3] - (b[i + k] - bg) * b[i + 3]) / 255;
            if (d > max) max = d;
            if (d > 6) over++;
          }
        }
        return { f, max, over };
      });
      // while the small tone plays with the grid on, frames change part of the screen
      out[name] = { cmp, partial: part.heights.slice(70, 80).every((h) => h < cv.height / 2),
        wholeAlways: whole.heights.every((h) => h === cv.height) };
    }
    return out;
  });
  for (const [name, r] of Object.entries(res)) {
    assert.ok(r.partial && r.wholeAlways, `${name} at ${dpr}x: ${JSON.stringify(r)}`);
    for (const c of r.cmp) assert.ok(c.max <= 6, `${name} at ${dpr}x, frame ${c.f}: ${JSON.stringify(c)}`);
  }
  await context.close();
}

// A drawn frame stands for the display frames (1/60 s) that passed since the
// last one (clock.frames), and the sweep climbs by as many hundredths.
test('sweep climbs 0.01 decade per display frame and wraps from above 4.30 to 1.30', async () => {
  const { context, page } = await openPage(browser);
  await powerOn(page);
  await page.evaluate(() => { __page.state.genOn = true; __page.state.genType = 'sweep'; __page.applyGen(); });
  // the start point is set inside the first probed frame, so no frame can step it unseen
  const rec = await probeFrames(page, 8,
    'const { gen, clock } = __page; if (!window.__rec.length) gen.sweepF = 4.255; return [gen.sweepF, 0, clock.frames];');
  const f = rec.map((r) => r[0]);
  const wrap = f.findIndex((x) => x === 1.30);
  assert.ok(wrap > 0, `no wrap in ${f}`);
  for (let i = 1; i < f.length; i++) {
    if (i === wrap) { assert.ok(f[i - 1] + 0.01 * rec[i][2] > 4.30); continue; }
    assert.ok(Math.abs(f[i] - f[i - 1] - 0.01 * rec[i][2]) < 1e-9, `step ${f[i - 1]} -> ${f[i]} over ${rec[i][2]} frames`);
  }
  assert.ok(f.every((x) => x <= 4.30 + 1e-9));
  // an unknown view name draws the default view, the scope, and becomes it
  const hit = await page.evaluate(() => new Promise((resolve) => {
    setTimeout(() => resolve('no scope frame within 20 s'), 20000);
    __page.VIEWS.scope = { draw: () => resolve(__page.state.mode) };
    __page.state.mode = 'nonsense';
  }));
  assert.equal(hit, 'scope');
  await context.close();
});

test('reduced motion stills the flicker but not the POWER ON pulse', async () => {
  for (const [rm, flickers] of [['reduce', false], ['no-preference', true]]) {
    const { context, page } = await openPage(browser, { reducedMotion: rm });
    // the pulse steps while the cover is shown: four of its levels seen
    // within 5 s (a busy machine slows the page's timers)
    const pulse = await page.evaluate(() => new Promise((resolve) => {
      const b = document.querySelector('#power b'), seen = new Set();
      const done = () => { clearInterval(t); clearTimeout(end); resolve([...seen].map(Number)); };
      const t = setInterval(() => { seen.add(getComputedStyle(b).opacity); if (seen.size >= 4) done(); }, 50);
      const end = setTimeout(done, 5000);
    }));
    assert.ok(pulse.length >= 4 && pulse.every((o) => o >= 0.4 && o <= 0.9), `pulse ${pulse}`);
    await powerOn(page);
    const tints = await probeFrames(page, 6, "return getComputedStyle(document.querySelector('.flicker')).backgroundColor;");
    assert.equal(new Set(tints).size > 1, flickers, `flicker ${tints}`);
    await context.close();
  }
});

// Before POWER ON the source row shows the source the page will start with.
test('before POWER ON the source buttons light the stored source', async () => {
  for (const [stored, host, lit] of [['system', true, 'system'], ['mic', true, 'mic'], ['system', false, 'gen'], ['cap', true, 'gen']]) {
    const { context, page } = await openPage(browser, { host, init: `localStorage.setItem('tracelux_src', '${stored}')` });
    const on = await page.evaluate(() => [...document.querySelectorAll('#src button.on')].map((b) => b.dataset.src));
    assert.deepEqual(on, [lit], `${stored} stored, ${host ? 'with' : 'without'} the host`);
    await powerOn(page);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#src button.on')].map((b) => b.dataset.src)), [lit],
      'the same after POWER ON');
    await context.close();
  }
});

// The sweep's hint goes when the waveform is changed back.
test('the sweep\'s hint goes with the sweep', async () => {
  const { context, page } = await openPage(browser);
  await powerOn(page);
  const choose = (w) => page.evaluate((v) => {
    const sel = document.getElementById('wave');
    sel.value = v;
    sel.dispatchEvent(new Event('change', { bubbles: true }));
    return document.getElementById('hint').textContent;
  }, w);
  assert.match(await choose('sweep'), /^SWEEP - 20 Hz to 20 kHz/);
  for (const w of ['sine', 'square']) assert.doesNotMatch(await choose(w), /SWEEP/, w);
  await context.close();
});
