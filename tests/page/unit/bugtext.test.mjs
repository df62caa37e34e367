// Bug dialog texts: percent-encoding of the mail link and the context block.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pctEncode, mailtoUrl, contextText } from '../../../page/lib/bugtext.js';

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

test('context block: plain words, before power-on and with no device', () => {
  const base = { mode: 'scope', src: 'gen', deviceText: '', deviceValue: '', tapRate: 0, acRate: null, width: 900, height: 620 };
  assert.equal(contextText(base), [
    'View: scope', 'Source: Gen (tone generator)', 'Device: (none)  [(none)]',
    'Captured audio: (none)', 'Page audio: (off)', 'Window: 900x620'].join('\n'));
  const line = (s, n) => contextText({ ...base, ...s }).split('\n')[n];
  for (const [src, text] of [['system', 'System'], ['mic', 'Live Input'], ['cap', 'Capture']]) {
    assert.equal(line({ src }, 1), 'Source: ' + text);
  }
  assert.equal(line({ deviceText: 'USB Mic', deviceValue: 'uid:7' }, 2), 'Device: USB Mic  [uid:7]');
  assert.equal(line({ tapRate: 47999.6 }, 3), 'Captured audio: 48000 Hz');
  assert.equal(line({ tapRate: undefined }, 3), 'Captured audio: (none)');
  assert.equal(line({ acRate: 44100 }, 4), 'Page audio: 44100 Hz');
  assert.doesNotMatch(contextText(base), /Routing|Tap rate|tap/);
  assert.ok(!contextText(base).endsWith('\n'));
});
