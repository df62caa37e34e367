// Bug-report dialog and Feedback button in Chromium, with a fake host bridge.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { launchBrowser, openPage, powerOn, until } from '../../support/page_browser.mjs';
import { pctEncode } from '../../../page/lib/bugtext.js';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const REPORT = { path: '/home/t/Desktop/TRACELUX-bug-20240305-140709.txt', text: 'TRACELUX bug report\nnote: ça\n' };

function dialog(page) {
  return page.evaluate(() => {
    const el = (id) => document.getElementById(id);
    return {
      open: !el('bugmask').hidden, make: !el('bugmake').hidden, out: !el('bugout').hidden,
      ctx: el('bugctx').textContent, note: el('bugnote').value, text: el('bugtext').value, path: el('bugpath').textContent,
      caption: el('bugsaved').textContent,
    };
  });
}

test('opening, closing and what a click inside the card does', async () => {
  const { context, page } = await openPage(browser, { host: true });
  await page.click('#bug');
  let d = await dialog(page);
  assert.equal(d.open, true);
  // The page's state in plain words, then the current readings.
  const lines = d.ctx.split('\n');
  assert.deepEqual(lines.slice(0, 7), ['View: scope', 'Source: Gen (tone generator)', 'Device: (none)  [(none)]',
    'Captured audio: (none)', 'Page audio: (off)', 'Window: 900x620', '']);
  assert.match(lines[7], /^TRACELUX readings/);
  assert.ok(lines.some((l) => /^Peak: /.test(l)) && lines.some((l) => /^Integrated: /.test(l)), d.ctx);
  assert.deepEqual([d.make, d.out, d.path], [true, false, '']);

  // Clicks on the card, between its elements and on its title, keep it open.
  const card = await page.locator('.bugcard').boundingBox();
  for (const [x, y] of [[4, 4], [card.width - 3, card.height / 2], [card.width / 2, card.height - 3]]) {
    await page.mouse.click(card.x + x, card.y + y);
    assert.equal((await dialog(page)).open, true, `click at ${x},${y}`);
  }
  await page.fill('#bugnote', '  kick drum  ');
  await page.mouse.click(5, 5);  // the dark area around the card
  assert.equal((await dialog(page)).open, false);
  await page.click('#bug');
  assert.equal((await dialog(page)).note, '  kick drum  ', 'closing keeps the note');
  await page.click('#bugx');
  assert.equal((await dialog(page)).open, false);

  // Typing in the note never changes the display state.
  await page.click('#bug');
  await page.focus('#bugnote');
  await page.keyboard.type('m1234');
  assert.equal(await page.evaluate(() => document.body.className), 'state-full');
  await context.close();
});

test('Create report: success, failure and opening again', async () => {
  const { context, page, host } = await openPage(browser, { host: { replies: { bug_report: REPORT } } });
  await powerOn(page);
  await page.click('#bug');
  await page.fill('#bugnote', ' ');
  await page.click('#bugcreate');
  await until(async () => (await dialog(page)).out, { what: 'result area' });
  let d = await dialog(page);
  assert.deepEqual([d.make, d.text, d.path], [false, REPORT.text, REPORT.path]);
  assert.match(d.caption, /^Report saved /);
  const call = (await host.calls()).find((c) => c.command === 'bug_report');
  assert.equal(call.args.note, ' ', 'the note goes as typed');
  // The state lines as the page knows them (the readings after them move on).
  const head = (t) => t.split('\n\n')[0];
  assert.equal(head(call.args.context), head(await page.evaluate(() => __page.bugContext())));
  assert.match(call.args.context, /\n\nTRACELUX readings/);
  assert.match(call.args.context, /^Page audio: \d+ Hz$/m);

  await page.evaluate(() => { window.__hostReplies.bug_report = { error: 'No such file or directory (os error 2)' }; });
  await page.click('#bugx');
  await page.click('#bug');
  d = await dialog(page);
  assert.deepEqual([d.make, d.out, d.path, d.text], [true, false, '', REPORT.text]);
  await page.click('#bugcreate');
  await until(async () => (await dialog(page)).out, { what: 'result area' });
  d = await dialog(page);
  assert.equal(d.path, 'Could not save: No such file or directory (os error 2)');
  assert.equal(d.text, REPORT.text, 'the previous report stays');
  assert.doesNotMatch(d.caption, /saved to/i);
  assert.equal((await host.calls()).filter((c) => c.command === 'bug_report').length, 2);
  await context.close();
});

test('a report the host could not save: the dialog says so and still offers its text', async () => {
  const unsaved = { path: '', text: 'TRACELUX bug report\nunsaved\n', saveError: 'Permission denied (os error 13)' };
  const { context, page, host } = await openPage(browser, { host: { replies: { bug_report: unsaved } } });
  await page.click('#bug');
  await page.click('#bugcreate');
  await until(async () => (await dialog(page)).out, { what: 'result area' });
  const d = await dialog(page);
  assert.equal(d.path, 'Could not save: Permission denied (os error 13)');
  assert.equal(d.text, unsaved.text);
  assert.match(d.caption, /could not be saved/);
  assert.doesNotMatch(d.caption, /saved to/i);
  await page.click('#bugemail');
  const url = (await host.calls()).find((c) => c.command === 'open_url').args.url;
  assert.ok(url.endsWith('&body=' + pctEncode(unsaved.text)), url);
  await context.close();
});

// Where the heading and a control are, in the window.
function inSight(page, selector) {
  return page.evaluate((sel) => {
    const r = document.querySelector(sel).getBoundingClientRect();
    return r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth;
  }, selector);
}

test('at the default size the heading and Create report are in sight, with the readings collected', async () => {
  const { context, page } = await openPage(browser, { host: { replies: { bug_report: REPORT } } });
  await powerOn(page);
  await page.click('#bug');
  assert.match((await dialog(page)).ctx, /readings/);
  assert.equal(await inSight(page, '.bughead'), true, 'heading');
  assert.equal(await inSight(page, '#bugcreate'), true, 'Create report without scrolling');
  await context.close();
});

test('at the default size a made report shows its path across the card and every action in sight', async () => {
  const saved = { ...REPORT, path: '/home/someone/.local/share/tracelux/reports/TRACELUX-bug-20240305-140709.txt',
    text: 'TRACELUX bug report\n'.repeat(60) };
  const { context, page } = await openPage(browser, { host: { replies: { bug_report: saved } } });
  await powerOn(page);
  await page.click('#bug');
  await page.click('#bugcreate');
  await until(async () => (await dialog(page)).out, { what: 'result area' });
  for (const sel of ['#bugcopy', '#bugemail', '#bugshow', '#bugpath']) assert.equal(await inSight(page, sel), true, sel);
  const widths = await page.evaluate(() => [document.getElementById('bugpath').getBoundingClientRect().width,
    document.getElementById('bugtext').getBoundingClientRect().width]);
  assert.ok(widths[0] >= widths[1] * 0.95, `the path as wide as the report's text: ${widths}`);
  await context.close();
});

test('Escape closes the dialog; at the smallest window the card fits and scrolls', async () => {
  const { context, page } = await openPage(browser, { host: { replies: { bug_report: REPORT } },
    viewport: { width: 420, height: 300 } });
  await page.click('#bug');
  await page.focus('#bugnote');
  await page.keyboard.press('Escape');
  assert.equal((await dialog(page)).open, false, 'Escape in the note');
  await page.click('#bug');
  const fit = await page.evaluate(() => {
    const card = document.querySelector('.bugcard');
    const r = card.getBoundingClientRect();
    const body = card.querySelector('.bugbody');
    return { inside: r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight,
      scrolls: body.scrollHeight > body.clientHeight };
  });
  assert.deepEqual(fit, { inside: true, scrolls: true });
  await page.click('#bugcreate');  // scrolled into view inside the card
  await until(async () => (await dialog(page)).out, { what: 'result area' });
  await page.click('#bugcopy');
  const bottom = await page.evaluate(() => {
    const r = document.getElementById('bugemail').getBoundingClientRect();
    return r.bottom <= innerHeight && r.top >= 0;
  });
  assert.equal(bottom, true, 'the last row can be scrolled to');
  assert.equal(await inSight(page, '.bughead'), true, 'the heading stays');
  await page.keyboard.press('Escape');
  assert.equal((await dialog(page)).open, false, 'Escape elsewhere');
  await context.close();
});

test('mail button names the support contact; start-up notices reach the hint line', async () => {
  const notice = 'Failed to register the global shortcut: the key combination is already registered by another application';
  const { context, page, host } = await openPage(browser, { host: { replies: { host_notices: [notice] } } });
  assert.equal(await page.textContent('#bugemail'), 'Email it to support');
  await until(async () => (await page.textContent('#hint')) === notice, { what: 'notice on the hint line' });
  assert.equal((await host.calls()).filter((c) => c.command === 'host_notices').length, 1);
  await context.close();

  const dir = mkdtempSync(join(tmpdir(), 'tracelux-page-name-'));
  const buildScript = resolve(dirname(fileURLToPath(import.meta.url)), '../../../page/build.mjs');
  execFileSync(process.execPath, [buildScript, join(dir, 'index.html'), '--support-name=Marlo <Lab>']);
  const other = await openPage(browser, { host: true });
  await other.page.goto(pathToFileURL(join(dir, 'index.html')).href);
  assert.equal(await other.page.textContent('#bugemail'), 'Email it to Marlo <Lab>');
  assert.match(await other.page.textContent('#hint'), /^Press POWER ON/, 'no notices: the hint stays');
  await other.context.close();
});

test('Copy report: label for 1400 ms, or the text selected when the clipboard fails', async () => {
  const { context, page } = await openPage(browser, { host: { replies: { bug_report: REPORT } } });
  await page.click('#bug');
  await page.click('#bugcreate');
  await until(async () => (await dialog(page)).out, { what: 'result area' });
  await page.evaluate(() => {
    navigator.clipboard.writeText = (t) => { window.__copied = t; return Promise.resolve(); };
  });
  const t0 = Date.now();
  await page.click('#bugcopy');
  await until(() => page.evaluate(() => document.getElementById('bugcopy').textContent === 'Copied'), { what: 'Copied' });
  assert.equal(await page.evaluate(() => window.__copied), REPORT.text);
  await until(() => page.evaluate(() => document.getElementById('bugcopy').textContent === 'Copy report'), { what: 'label back' });
  assert.ok(Date.now() - t0 >= 1300, 'the label stays about 1400 ms');

  await page.evaluate(() => { navigator.clipboard.writeText = () => Promise.reject(new DOMException('denied', 'NotAllowedError')); });
  await page.click('#bugcopy');
  await until(() => page.evaluate(() => document.activeElement.id === 'bugtext'), { what: 'focus on the report' });
  assert.deepEqual(await page.evaluate(() => {
    const t = document.getElementById('bugtext');
    return [t.selectionStart, t.selectionEnd, document.getElementById('bugcopy').textContent];
  }), [0, REPORT.text.length, 'Copy report']);
  await context.close();
});

test('Email and Feedback hand their URLs to open_url; a mail program that does not start is said', async () => {
  const { context, page, host, errors } = await openPage(browser, {
    host: { replies: { bug_report: REPORT, open_url: { error: 'No such file or directory (os error 2)' } } },
  });
  await page.click('#bug');
  await page.click('#bugcreate');
  await until(async () => (await dialog(page)).out, { what: 'result area' });
  await page.click('#bugemail');
  await until(() => page.evaluate(() => document.getElementById('bugsaved').textContent ===
    'Could not start the mail program: No such file or directory (os error 2)'), { what: 'the mail failure' });
  await page.click('#bugx');
  await page.click('#fb');
  const urls = (await host.calls()).filter((c) => c.command === 'open_url').map((c) => c.args.url);
  assert.deepEqual(urls, [
    'mailto:support@tracelux.dev?subject=TRACELUX%20bug%20report&body=' + pctEncode(REPORT.text),
    'https://tracelux.dev/feedback',
  ]);
  assert.deepEqual(errors, []);
  await context.close();
});

test('Email on a desktop without a mail program says so and where to send the report', async () => {
  const { context, page, errors } = await openPage(browser, {
    host: { replies: { bug_report: REPORT, open_url: { error: 'no mail program is set up on this desktop' } } },
  });
  await page.click('#bug');
  await page.click('#bugcreate');
  await until(async () => (await dialog(page)).out, { what: 'result area' });
  await page.click('#bugemail');
  await until(() => page.evaluate(() => document.getElementById('bugsaved').textContent ===
    'No mail program is set up on this desktop. Copy the report into a mail to support@tracelux.dev.'),
  { what: 'no mail program' });
  assert.deepEqual(errors, []);
  await context.close();
});

test('Email with a large report: the mail holds its start and names the saved file', async () => {
  const big = { path: REPORT.path, text: 'TRACELUX bug report\n' + 'x rebuild failed; retrying next tick\n'.repeat(8000) };
  const { context, page, host, errors } = await openPage(browser, { host: { replies: { bug_report: big } } });
  await page.click('#bug');
  await page.click('#bugcreate');
  await until(async () => (await dialog(page)).out, { what: 'result area' });
  await page.click('#bugemail');
  await until(async () => (await host.calls()).some((c) => c.command === 'open_url'), { what: 'open_url' });
  const url = (await host.calls()).find((c) => c.command === 'open_url').args.url;
  assert.ok(url.length <= 64 * 1024 && url.length > 60 * 1024, `${url.length}`);
  assert.ok(decodeURIComponent(url).endsWith('The full report is in the saved file ' + big.path + ': please attach it.]'));
  assert.equal(await page.textContent('#bugsaved'),
    'The mail holds the start of the report; the full report is in the saved file.');
  assert.deepEqual(errors, []);
  await context.close();
});

test('an empty feedback URL hides the button; without the host Bug does nothing', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'tracelux-page-nofb-'));
  const buildScript = resolve(dirname(fileURLToPath(import.meta.url)), '../../../page/build.mjs');
  execFileSync(process.execPath, [buildScript, join(dir, 'index.html'), '--feedback-url=', '--support-email=a@b.c']);
  const { context, page, host } = await openPage(browser, { host: true });
  await page.goto(pathToFileURL(join(dir, 'index.html')).href);
  assert.equal(await page.evaluate(() => document.getElementById('fb').offsetParent === null), true);
  await page.click('#bug');
  await page.click('#bugcreate');
  await until(async () => (await dialog(page)).out, { what: 'result area' });
  await page.click('#bugemail');
  const urls = (await host.calls()).filter((c) => c.command === 'open_url').map((c) => c.args.url);
  assert.deepEqual(urls.map((u) => u.split('?')[0]), ['mailto:a@b.c']);
  await context.close();

  const bare = await openPage(browser);
  assert.equal(await bare.page.evaluate(() => document.getElementById('fb').offsetParent !== null), true);
  await bare.page.click('#bug');
  assert.equal((await dialog(bare.page)).open, false);
  await bare.context.close();
});

// A meter update that throws is not lost in silence: the meters go on, and
// the report's context counts it with its message.
test('failed meter updates are counted in the report\'s context', async () => {
  const { context, page } = await openPage(browser, { host: true });
  await powerOn(page);
  assert.doesNotMatch(await page.evaluate(() => __page.bugContext()), /Meter updates failed/);
  const drawn = await page.evaluate(() => new Promise((resolve) => {
    const bank = __page.meterBank, real = bank.frame;
    let n = 0;
    bank.frame = function (...a) { if (n++ < 3) throw new Error('broken block'); return real.apply(this, a); };
    const at = __page.clock.drawn;
    const wait = () => (__page.clock.drawn >= at + 5 ? resolve(__page.clock.drawn - at) : setTimeout(wait, 10));
    wait();
  }));
  assert.ok(drawn >= 5, 'the display goes on');
  assert.match(await page.evaluate(() => __page.bugContext()), /^Meter updates failed: 3 \(last: frame: broken block\)$/m);
  await context.close();
});
