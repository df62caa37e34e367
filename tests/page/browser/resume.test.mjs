// A page loaded again in the same run (its web process ended, or it was
// reloaded for not answering) returns to the state the host kept for it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, until } from '../../support/page_browser.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const RESUMED = 'The display restarted and is back where it was; the loudness measured before is lost.';

const view = (page) => page.evaluate(() => ({
  powered: document.body.classList.contains('powered'),
  src: __page.state.src,
  mode: __page.state.mode,
  route: __page.state.route,
  device: document.getElementById('device').value,
  hint: document.getElementById('hint').textContent,
}));
const tapLines = async (host) => (await host.calls()).filter((c) => c.command === 'tap_cmd').map((c) => c.args.line);

test('a kept state powers the page on again on its source, device and view, and says the loudness is lost', async () => {
  for (const [kept, want, line] of [
    [{ power: true, src: 'system', mode: 'phase' }, { src: 'system', mode: 'phase', route: true }, 'SYSTEM'],
    [{ power: true, src: 'mic', mode: 'levels', device: 'usb-7', deviceName: 'USB Mic (2ch)' },
      { src: 'mic', mode: 'levels', route: true, device: 'usb-7' }, 'INPUT usb-7'],
    [{ power: true, src: 'cap', mode: 'nonsense' }, { src: 'gen', mode: 'scope', route: false }, null],
  ]) {
    const { context, page, host, errors } = await openPage(browser, {
      host: { replies: { page_state_get: JSON.stringify(kept) } },
    });
    await until(async () => (await view(page)).powered, { what: 'powered again ' + kept.src });
    await until(async () => (await view(page)).hint === RESUMED, { what: 'the hint ' + kept.src });
    const v = await view(page);
    for (const k of Object.keys(want)) assert.equal(v[k], want[k], `${kept.src}: ${k}`);
    if (line) assert.ok((await tapLines(host)).includes(line), `${kept.src}: ${line}`);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('without a kept state the page waits for POWER ON; its state is kept as it changes', async () => {
  for (const reply of [null, '{"power":false,"src":"system"}', 'not json']) {
    const { context, page, host } = await openPage(browser, { host: { replies: { page_state_get: reply } } });
    await until(async () => (await host.calls()).some((c) => c.command === 'page_state_put'), { what: 'first put' });
    assert.equal((await view(page)).powered, false, String(reply));
    const first = (await host.calls()).filter((c) => c.command === 'page_state_put').at(-1).args.state;
    assert.equal(JSON.parse(first).power, false);
    if (reply === null) {
      await page.click('#power');
      await page.waitForFunction(() => document.body.classList.contains('powered'));
      await page.click('#src button[data-src="system"]');
      await page.click('#mode button[data-mode="spectrum"]');
      await until(async () => {
        const puts = (await host.calls()).filter((c) => c.command === 'page_state_put');
        const s = JSON.parse(puts.at(-1).args.state);
        return s.power && s.src === 'system' && s.mode === 'spectrum';
      }, { what: 'the new state kept' });
    }
    await context.close();
  }
});
