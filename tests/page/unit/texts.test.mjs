// The texts of the page as built for Linux: nothing names another operating
// system, a web engine that is not used or a prototype.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const buildScript = resolve(dirname(fileURLToPath(import.meta.url)), '../../../page/build.mjs');

function build(...args) {
  const out = join(mkdtempSync(join(tmpdir(), 'tracelux-texts-')), 'index.html');
  execFileSync(process.execPath, [buildScript, out, ...args]);
  return readFileSync(out, 'utf8');
}

test('no page text, hint or dialog of the Linux build names another platform', () => {
  const html = build('--platform=linux');
  const forbidden = [
    [/\bMac\b/, 'Mac'], [/Finder/, 'Finder'], [/WKWebView/, 'WKWebView'], [/macOS/i, 'macOS'],
    [/Reference build/, 'the prototype hint'], [/K-weighted approx/, 'the approximate loudness claim'],
    [/Marlo/, 'a person in place of the support setting'], [/GLIMMER —/, 'the prototype title'],
  ];
  for (const [re, what] of forbidden) assert.doesNotMatch(html, re, what);
  assert.match(html, /<title>TRACELUX<\/title>/);
  assert.match(html, /const PLATFORM_TEXT = /);
});

test('the platform is chosen at build time; an unknown one is refused', () => {
  assert.throws(() => build('--platform=amiga'), /no texts for the platform "amiga"/);
  assert.throws(() => build('--platform=../x'), /bad platform name/);
});
