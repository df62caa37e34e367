// Bug dialog texts: percent-encoding of the mail link and the context block.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pctEncode, mailtoUrl, mailtoFitting, MAIL_URL_MAX, contextText } from '../../../page/lib/bugtext.js';

test('percent-encoding keeps only the unreserved set and encodes UTF-8', () => {
  const cases = [
    [' ', '%20'], ['\n', '%0A'], ['\r\n', '%0D%0A'],
    ["AZaz09-_.!~*'()", "AZaz09-_.!~*'()"],
    ['&=?#%+/:@;,$[]"<>\\^`{|}', '%26%3D%3F%23%25%2B%2F%3A%40%3B%2C%24%5B%5D%22%3C%3E%5C%5E%60%7B%7C%7D'],
    ['é', '%C3%A9'], ['€', '%E2%82%AC'], ['🎵', '%F0%9F%8E%B5'], ['\u00ff', '%C3%BF'],
    ['\uD800', '%EF%BF%BD'], ['', ''],
  ];
  for (const [text, want] of cases) assert.equal(pctEncode(text), want, JSON.stringify(text));
  // Agrees with the platform's encoder wherever that one is defined.
  const sample = 'TRACELUX bug report\nGenerated: 2024-03-05 14:07:09 CET\n\tµs ✓';
  assert.equal(pctEncode(sample), encodeURIComponent(sample));
});

test('mail link', () => {
  assert.equal(mailtoUrl('support@example.org', 'a b\nc&d'),
    'mailto:support@example.org?subject=TRACELUX%20bug%20report&body=a%20b%0Ac%26d');
});

test('mail link for a report of any size: the whole one when it fits, else its start and where the rest is', () => {
  const addr = 'support@example.org';
  const line = 'helper: x rebuild failed; retrying next tick é\n';
  for (const [body, path, cut] of [
    ['short report', '/home/a/Desktop/TRACELUX-bug-1.txt', false],
    [line.repeat(500), '/home/a/Desktop/TRACELUX-bug-1.txt', false],
    [line.repeat(5000), '/home/a/Desktop/TRACELUX-bug-1.txt', true],     // about 300 KB encoded
    [line.repeat(5000), '', true],
    ['🎵'.repeat(40000), '/tmp/r.txt', true],                           // no line end to cut at
  ]) {
    const r = mailtoFitting(addr, body, path);
    const label = `${body.length} chars, path ${JSON.stringify(path)}`;
    assert.equal(r.cut, cut, label);
    assert.ok(r.url.length <= MAIL_URL_MAX, label);
    const text = decodeURIComponent(r.url.split('&body=')[1]);
    if (!cut) {
      assert.equal(r.url, mailtoUrl(addr, body), label);
      continue;
    }
    assert.ok(r.url.length > MAIL_URL_MAX - 2000, label + ': the mail is filled');
    assert.ok(body.startsWith(text.slice(0, text.lastIndexOf('\n\n[The report is cut'))), label + ': a true start');
    assert.match(text, path ? /The full report is in the saved file .*: please attach it\.\]$/ : /could not be saved/, label);
  }
});

test('context block: plain words, before power-on and with no device', () => {
  const base = { mode: 'scope', src: 'gen', deviceText: '', deviceValue: '', captureRate: 0, acRate: null, width: 900, height: 620 };
  assert.equal(contextText(base), [
    'View: scope', 'Source: Gen (tone generator)', 'Device: (none)  [(none)]',
    'Captured audio: (none)', 'Page audio: (off)', 'Window: 900x620'].join('\n'));
  const line = (s, n) => contextText({ ...base, ...s }).split('\n')[n];
  for (const [src, text] of [['system', 'System'], ['mic', 'Live Input'], ['cap', 'Capture']]) {
    assert.equal(line({ src }, 1), 'Source: ' + text);
  }
  assert.equal(line({ deviceText: 'USB Mic', deviceValue: 'uid:7' }, 2), 'Device: USB Mic  [uid:7]');
  assert.equal(line({ captureRate: 47999.6 }, 3), 'Captured audio: 48000 Hz');
  assert.equal(line({ captureRate: undefined }, 3), 'Captured audio: (none)');
  assert.equal(line({ acRate: 44100 }, 4), 'Page audio: 44100 Hz');
  assert.doesNotMatch(contextText(base), /Routing|Tap rate|tap/);
  assert.ok(!contextText(base).endsWith('\n'));
});
