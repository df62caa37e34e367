// The published conformance table: scripts/conformance runs every case and
// exits non-zero on any missed reading. In a fresh clone the reference files
// are missing and every case with a published definition is synthesised:
// only the cases that need programme material or five channels read "not
// applicable".
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { EBU_DIR } from '../../support/conformance.mjs';

function conformance(env) {
  const dir = mkdtempSync(join(tmpdir(), 'conformance-'));
  try {
    const out = join(dir, 'conformance.md');
    let log = '';
    try {
      log = execFileSync('node', ['scripts/conformance', '--output', out], { encoding: 'utf8', env: { ...process.env, ...env } });
    } catch (e) {
      assert.fail(`conformance run failed:\n${e.stdout}\n${e.stderr}`);
    }
    assert.match(log, /all passed/);
    return readFileSync(out, 'utf8');
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

function checkTable(md) {
  for (let n = 1; n <= 23; n++) assert.match(md, new RegExp(`^\\| 3341-${n}(-\\d+)? \\|`, 'm'), `case 3341-${n}`);
  for (let n = 1; n <= 4; n++) assert.match(md, new RegExp(`^\\| 3342-${n} \\|`, 'm'), `case 3342-${n}`);
  assert.doesNotMatch(md, /\*\*NO\*\*/);
  const na = [...md.matchAll(/^\| (\S+) \|.*not applicable/gm)].map((m) => m[1]);
  assert.deepEqual(na, ['3341-6', '3341-7', '3341-8']);
}

test('without the reference files every definable case is synthesised and passes', () => {
  const md = conformance({ TRACELUX_EBU_DIR: join(tmpdir(), 'no-such-ebu-folder') });
  checkTable(md);
  assert.doesNotMatch(md, /\.wav \|/, 'no row names a file');
});

test('with the reference files (where this checkout has them) every case passes', { skip: !existsSync(EBU_DIR) && 'no reference files here' }, () => {
  const md = conformance({});
  checkTable(md);
  for (let n = 15; n <= 23; n++) assert.match(md, new RegExp(`^\\| 3341-${n} \\| seq-3341-${n}\\.wav \\|`, 'm'));
});
