#!/usr/bin/env node
// Joins the page sources into one self-contained document.
//
//   node page/build.mjs <out.html> [--support-email=ADDRESS] [--support-name=NAME]
//                        [--feedback-url=URL] [--platform=NAME] [--test-hooks]
//
// --test-hooks makes the tests' build: app/test-hooks.js runs after
// app/main.js and gives the tests window.__page. The page users get (the one
// the program embeds) is built without it and holds none of it.
//
// index.html carries two markers that are replaced:
//   /*@STYLE@*/   the style sheet: css/*.css by name
//   /*@SCRIPT@*/  the script: app/main.js and every module it imports, each
//                 in its own scope, dependencies first (see moduleGraph)
//
// The module config.js is made by the build: the settings SUPPORT_EMAIL,
// SUPPORT_NAME and FEEDBACK_URL (the options above; defaults for a bare
// build) and the platform's texts, PLATFORM_TEXT from platform/<NAME>.js
// (default linux).
import { readFileSync, readdirSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join, posix } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

export class BuildError extends Error {}

function fail(msg) {
  throw new BuildError(`page build: ${msg}`);
}

function listJs(dir, ext = '.js') {
  try {
    return readdirSync(join(here, dir))
      .filter((f) => f.endsWith(ext))
      .sort();
  } catch {
    return [];
  }
}

// Modules are plain ES modules (lib/ ones are imported by node directly).
// Imports name a relative file: `import { a, b } from './x.js'` or
// '../lib/x.js', without renaming; exports are named `export function|class|
// const` declarations and `export { a, b }` lists. An exported binding never
// changes (no `export let`): what the page shares and changes lives in the
// fields of exported objects. config.js is made by the build: the settings
// below and the platform's texts.
const IMPORT_RE = /^\s*import\s*\{([^}]*)\}\s*from\s*['"](\.{1,2}\/[\w./-]+\.js)['"];?\s*$/gm;
const SIDE_IMPORT_RE = /^\s*import\s*['"](\.{1,2}\/[\w./-]+\.js)['"];?\s*$/gm;
const EXPORT_DECL_RE = /^export\s+(?:async\s+)?(function\*?|class|const|let|var)\s+([A-Za-z_$][\w$]*)/gm;
const EXPORT_LIST_RE = /^export\s*\{([^}]*)\};?\s*$/gm;
const CONFIG = 'config.js';
const ENTRY = 'app/main.js';
const TEST_ENTRY = 'app/test-hooks.js';
const TEST_FLAG = '--test-hooks';

function nameList(text, what) {
  const names = text
    .split(',')
    .map((s) => s.trim())
    .filter(Boolean);
  for (const n of names) if (!/^[A-Za-z_$][\w$]*$/.test(n)) fail(`${what}: "${n}" is not a plain name (no renaming)`);
  return names;
}

// The module's imports ({ from, names }, from resolved against id's folder),
// exported names and body without import and export syntax.
export function parseModule(id, src) {
  // Imports in the order they are written: that is the order modules run in.
  const found = [
    ...[...src.matchAll(IMPORT_RE)].map((m) => ({
      at: m.index,
      path: m[2],
      names: nameList(m[1], `${id}: import from ${m[2]}`),
    })),
    ...[...src.matchAll(SIDE_IMPORT_RE)].map((m) => ({ at: m.index, path: m[1], names: [] })),
  ].sort((x, y) => x.at - y.at);
  const imports = found.map(({ path, names }) => {
    const from = posix.normalize(posix.join(posix.dirname(id), path));
    if (from.startsWith('..')) fail(`${id}: import "${path}" leaves the page`);
    return { from, names };
  });
  src = src.replace(IMPORT_RE, '').replace(SIDE_IMPORT_RE, '');
  if (/^\s*import\b/m.test(src)) fail(`${id}: unsupported import form`);
  if (/^export\s+default\b/m.test(src)) fail(`${id}: default exports are not supported`);
  const names = [];
  for (const m of src.matchAll(EXPORT_DECL_RE)) {
    if (m[1] === 'let' || m[1] === 'var')
      fail(`${id}: "export ${m[1]} ${m[2]}" would not change for importers; export an object`);
    names.push(m[2]);
  }
  for (const m of src.matchAll(EXPORT_LIST_RE)) names.push(...nameList(m[1], `${id}: export list`));
  const body = src.replace(EXPORT_LIST_RE, '').replace(/^export\s+/gm, '');
  return { id, imports, names, body };
}

function moduleVar(id) {
  return '$' + id.replace(/\.js$/, '').replace(/[^\w]/g, '_');
}

function wrapModule(mod) {
  const uses = mod.imports
    .filter((i) => i.names.length)
    .map((i) => `const { ${i.names.join(', ')} } = ${moduleVar(i.from)};\n`)
    .join('');
  return (
    `// ---- ${mod.id}\nconst ${moduleVar(mod.id)} = (() => {\n${uses}${mod.body}\n` +
    `return Object.freeze({ ${mod.names.join(', ')} });\n})();\n`
  );
}

function readModule(root, id, settingsArgs) {
  if (id === CONFIG) return parseModule(id, buildSettingsScript(settingsArgs));
  let src;
  try {
    src = readFileSync(join(root, id), 'utf8');
  } catch {
    return null;
  }
  return parseModule(id, src);
}

// The build's entries: the page's, and the test hooks' in a test build
// (they run in this order).
function entriesOf(settingsArgs, entry) {
  return settingsArgs.includes(TEST_FLAG) ? [entry, TEST_ENTRY] : [entry];
}

// Every module the entries reach (ids relative to root), dependencies first.
// Fails on a missing module or name and on an import cycle (naming it).
// testHooks: as the tests' build has it (with app/test-hooks.js).
export function moduleGraph(settingsArgs = [], { root = here, entry = ENTRY, testHooks = false } = {}) {
  if (testHooks && !settingsArgs.includes(TEST_FLAG)) settingsArgs = [...settingsArgs, TEST_FLAG];
  const mods = new Map();
  const order = [];
  const state = new Map();
  const stack = [];
  const visit = (id, from) => {
    if (state.get(id) === 'done') return;
    if (state.get(id) === 'active') {
      fail(`import cycle: ${[...stack.slice(stack.indexOf(id)), id].join(' -> ')}`);
    }
    const mod = readModule(root, id, settingsArgs);
    if (!mod) fail(`${from} imports missing module ${id}`);
    mods.set(id, mod);
    state.set(id, 'active');
    stack.push(id);
    for (const imp of mod.imports) {
      visit(imp.from, id);
      const have = new Set(mods.get(imp.from).names);
      for (const n of imp.names) if (!have.has(n)) fail(`${id} imports "${n}", which ${imp.from} does not export`);
    }
    stack.pop();
    state.set(id, 'done');
    order.push(mod);
  };
  for (const e of entriesOf(settingsArgs, entry)) visit(e, e);
  return order;
}

// Code without strings, template texts, regular expressions' bodies and comments (roughly).
function codeOnly(src) {
  return src
    .replace(/\/\*[\s\S]*?\*\//g, ' ')
    .replace(/\/\/[^\n]*/g, ' ')
    .replace(/'(?:\\.|[^'\\\n])*'|"(?:\\.|[^"\\\n])*"|`(?:\\.|[^`\\])*`/g, "''");
}

// A name another module exports, used here without an import or a
// declaration of its own: it would be looked up as a page global at run
// time. Declarations are recognised roughly (declared names, destructuring
// and parameter lists), which errs towards silence.
function checkFreeNames(order) {
  const exporter = new Map();
  for (const m of order) for (const n of m.names) exporter.set(n, m.id);
  for (const m of order) {
    const code = codeOnly(m.body);
    const known = new Set([...m.names, ...m.imports.flatMap((i) => i.names)]);
    const used = new Set();
    for (const t of code.matchAll(/(?<![.\w$])([A-Za-z_$][\w$]*)\b(?!\s*:(?!:))/g)) used.add(t[1]);
    for (const n of used) {
      if (known.has(n) || !exporter.has(n) || exporter.get(n) === m.id) continue;
      const re = new RegExp(
        `\\b(?:const|let|var|function|class)\\s+(?:[^=;]*[{,\\s])?${n.replace(/\$/g, '\\$')}\\b|\\(([^()]*[\\s,{(])?${n.replace(/\$/g, '\\$')}\\b[^()]*\\)\\s*(?:=>|\\{)`
      );
      if (!re.test(code)) fail(`${m.id} uses "${n}" of ${exporter.get(n)} without importing it`);
    }
  }
}

// Modules in the entry's folder that the entry does not reach: code nothing
// runs (the test hooks only in the tests' build).
function unreached(order, root, entry) {
  const seen = new Set([...order.map((m) => m.id), TEST_ENTRY]);
  const out = [];
  const walk = (dir) => {
    for (const e of readdirSync(join(root, dir), { withFileTypes: true })) {
      const id = posix.join(dir, e.name);
      if (e.isDirectory()) walk(id);
      else if (e.name.endsWith('.js') && !seen.has(id)) out.push(id);
    }
  };
  walk(posix.dirname(entry));
  return out.sort();
}

// The joined script: every module in its own scope, dependencies first.
export function bundle(settingsArgs = [], { root = here, entry = ENTRY } = {}) {
  const order = moduleGraph(settingsArgs, { root, entry });
  checkFreeNames(order);
  const lost = unreached(order, root, entry);
  if (lost.length) fail(`not imported by any module: ${lost.join(', ')}`);
  const text = order.map(wrapModule).join('\n');
  try {
    new Function(text); // parsed, not run
  } catch (e) {
    fail(`the joined script does not parse: ${e.message}`);
  }
  return text;
}

function joinDir(dir, ext = '.js') {
  return listJs(dir, ext)
    .map((f) => `/* ---- ${dir}/${f} */\n${readFileSync(join(here, dir, f), 'utf8')}`)
    .join('\n');
}

function guard(what, text) {
  if (/<\/script/i.test(text)) fail(`${what} contains "</script", which would end the script element`);
  if (/<\/style/i.test(text)) fail(`${what} contains "</style"`);
  return text;
}

const SETTING_DEFAULTS = {
  'support-email': 'support@tracelux.dev',
  'support-name': 'support',
  'feedback-url': 'https://tracelux.dev/feedback',
  platform: 'linux',
};

function parseSettings(args) {
  const v = { ...SETTING_DEFAULTS };
  for (const a of args) {
    if (a === TEST_FLAG) continue;
    const m = /^--([a-z-]+)=(.*)$/s.exec(a);
    if (!m || !(m[1] in v)) fail(`unknown option "${a}"`);
    v[m[1]] = m[2];
  }
  return v;
}

// The platform's texts: platform/<name>.js.
export function platformScript(name) {
  if (!/^[a-z0-9_-]+$/.test(name)) fail(`bad platform name "${name}"`);
  const file = join(here, 'platform', `${name}.js`);
  try {
    return readFileSync(file, 'utf8');
  } catch {
    fail(`no texts for the platform "${name}" (page/platform/${name}.js)`);
  }
}

// The settings as script text: JSON strings, with "<" escaped so that no
// value can end the script element.
export function buildSettingsScript(args = []) {
  const v = parseSettings(args);
  const js = (s) => JSON.stringify(s).replace(/</g, '\\u003c');
  return (
    `export const SUPPORT_EMAIL = ${js(v['support-email'])};\nexport const SUPPORT_NAME = ${js(v['support-name'])};\n` +
    `export const FEEDBACK_URL = ${js(v['feedback-url'])};\n${platformScript(v.platform)}\nexport { PLATFORM_TEXT };\n`
  );
}

function build(outPath, settingsArgs = []) {
  let html = readFileSync(join(here, 'index.html'), 'utf8');
  const parts = {
    '/*@STYLE@*/': guard('style sheet', joinDir('css', '.css')),
    '/*@SCRIPT@*/': guard('script', `"use strict";\n${bundle(settingsArgs)}`),
  };
  for (const [marker, text] of Object.entries(parts)) {
    if (html.split(marker).length !== 2) fail(`index.html must hold ${marker} exactly once`);
    html = html.replace(marker, () => text);
  }
  mkdirSync(dirname(outPath), { recursive: true });
  writeFileSync(outPath, html);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  if (process.argv.length < 3) {
    process.stderr.write(
      'usage: node page/build.mjs <out.html> [--support-email=X] [--support-name=N] [--feedback-url=Y] [--platform=P] [--test-hooks]\n'
    );
    process.exit(2);
  }
  try {
    build(process.argv[2], process.argv.slice(3));
  } catch (e) {
    if (!(e instanceof BuildError)) throw e;
    process.stderr.write(`${e.message}\n`);
    process.exit(1);
  }
}
