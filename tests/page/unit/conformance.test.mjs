// The published conformance table: scripts/conformance runs every case and
// exits non-zero on any missed reading.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

test('every EBU Tech 3341 and 3342 case passes and is in the table', () => {
  const dir = mkdtempSync(join(tmpdir(), 'conformance-'));
  try {
    const out = join(dir, 'conformance.md');
    let log = '';
    try {
      log = execFileSync('node', ['scripts/conformance', out], { encoding: 'utf8' });
    } catch (e) {
      assert.fail(`conformance run failed:\n${e.stdout}\n${e.stderr}`);
    }
    assert.match(log, /all passed/);
    const md = readFileSync(out, 'utf8');
    for (let n = 1; n <= 23; n++) assert.match(md, new RegExp(`^\\| 3341-${n}(-\\d+)? \\|`, 'm'), `case 3341-${n}`);
    for (let n = 1; n <= 4; n++) assert.match(md, new RegExp(`^\\| 3342-${n} \\|`, 'm'), `case 3342-${n}`);
    assert.doesNotMatch(md, /\*\*NO\*\*/);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
