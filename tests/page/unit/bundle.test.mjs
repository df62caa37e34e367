// The page's module bundler: modules keep their own scope, imports resolve
// across folders, and a cycle, a missing name, a changing export or a module
// nothing imports fails the build, and so does a name used without its import.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { bundle, moduleGraph } from '../../../page/build.mjs';

// A page folder of its own: { 'app/main.js': source, ... }.
function tree(files) {
  const root = mkdtempSync(join(tmpdir(), 'tracelux-bundle-'));
  for (const [path, src] of Object.entries(files)) {
    mkdirSync(dirname(join(root, path)), { recursive: true });
    writeFileSync(join(root, path), src);
  }
  return root;
}

test('modules run once, dependencies first, each in its own scope', () => {
  const root = tree({
    'lib/count.js': "export const seen = [];\nconst secret = 'lib';\nexport function note(x) { seen.push(x + ':' + secret); }\n",
    'app/state.js': "import { note } from '../lib/count.js';\nexport const state = { n: 0 };\nconst secret = 'state';\nnote(secret);\n",
    'app/views/view.js': "import { state } from '../state.js';\nimport { note } from '../../lib/count.js';\nstate.n++;\nnote('view');\n",
    'app/main.js': "import { state } from './state.js';\nimport './views/view.js';\nimport { seen } from '../lib/count.js';\nstate.n++;\nglobalThis.__out = { n: state.n, seen };\n",
  });
  new Function(bundle([], { root }))();
  assert.deepEqual(globalThis.__out, { n: 2, seen: ['state:lib', 'view:lib'] });
  assert.deepEqual(moduleGraph([], { root }).map((m) => m.id),
    ['lib/count.js', 'app/state.js', 'app/views/view.js', 'app/main.js']);
  delete globalThis.__out;
});

test('the build refuses what would run differently from the modules', () => {
  for (const [files, error] of [
    [{ 'app/main.js': "import { a } from './a.js';\n", 'app/a.js': "import { b } from './b.js';\nexport const a = 1;\n",
      'app/b.js': "import { a } from './a.js';\nexport const b = 2;\n" },
    /import cycle: app\/a\.js -> app\/b\.js -> app\/a\.js/],
    [{ 'app/main.js': "import { n } from './a.js';\n", 'app/a.js': 'export let n = 0;\n' }, /export let n/],
    [{ 'app/main.js': "import { m } from './a.js';\n", 'app/a.js': 'export const n = 0;\n' }, /imports "m", which app\/a\.js does not export/],
    [{ 'app/main.js': "import { n } from './gone.js';\n" }, /imports missing module app\/gone\.js/],
    [{ 'app/main.js': "import { n as m } from './a.js';\n", 'app/a.js': 'export const n = 0;\n' }, /not a plain name/],
    [{ 'app/main.js': '', 'app/spare.js': 'export const x = 1;\n' }, /not imported by any module: app\/spare\.js/],
    [{ 'app/main.js': 'const x = ;\n' }, /does not parse/],
    [{ 'app/main.js': "import './a.js';\nhint('x');\n", 'app/a.js': 'export function hint() {}\n' },
      /app\/main\.js uses "hint" of app\/a\.js without importing it/],
  ]) {
    assert.throws(() => bundle([], { root: tree(files) }), error);
  }
});

test('scripts/page-graph prints every module of the page with its imports, dependencies first, and finds no upward import', () => {
  const script = fileURLToPath(new URL('../../../scripts/page-graph', import.meta.url));
  const lines = execFileSync(process.execPath, [script], { encoding: 'utf8' }).trim().split('\n');
  const ids = moduleGraph([], { testHooks: true }).map((m) => m.id);
  assert.deepEqual(lines.map((l) => l.split(':')[0]), ids);
  assert.deepEqual(ids.slice(-2), ['app/main.js', 'app/test-hooks.js']);
  const seen = new Set();
  for (const l of lines) {
    const [id, deps] = l.split(': ');
    for (const d of deps ? deps.split(', ') : []) assert.ok(seen.has(d), `${id} listed before ${d}`);
    seen.add(id);
  }
  assert.match(execFileSync(process.execPath, [script, '--dot'], { encoding: 'utf8' }), /"app\/main\.js" -> "app\/state\.js";/);
});

// The page users get holds no test hooks; the tests' build adds them, run
// after the page's own start.
test('the test hooks are in the tests\' build only', () => {
  const user = bundle([]), tests = bundle(['--test-hooks']);
  assert.doesNotMatch(user, /__page|app\/test-hooks\.js/);
  assert.match(tests, /__page/);
  assert.ok(tests.indexOf('// ---- app/test-hooks.js') > tests.indexOf('// ---- app/main.js'));
  assert.ok(!moduleGraph().some((m) => m.id === 'app/test-hooks.js'));
});
