#!/usr/bin/env node
// Joins the page sources into one self-contained document.
//
//   node page/build.mjs <out.html> [--support-email=ADDRESS] [--support-name=NAME]
//                        [--feedback-url=URL] [--platform=NAME]
//
// index.html carries three markers that are replaced:
//   /*@STYLE@*/   the style sheet: css/*.css by name
//   /*@MAIN@*/    the main script: every module of lib/ (each wrapped in its own
//                 scope, in import order) followed by app/main/*.js by name
//   /*@SECOND@*/  the second script: app/second/*.js by name
//
// The main script starts with the build settings SUPPORT_EMAIL, SUPPORT_NAME
// and FEEDBACK_URL (the options above; defaults for a bare build), followed by
// the platform's texts, PLATFORM_TEXT from platform/<NAME>.js (default linux).
//
// Modules in lib/ are plain ES modules that node imports directly. Only named
// `export function|class|const|let` declarations and `export { a, b }` lists
// are supported, and imports must be `import { a, b } from './x.js'` without
// renaming; the exported names become globals of the page.
import { readFileSync, readdirSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

function fail(msg) {
  process.stderr.write(`page build: ${msg}\n`);
  process.exit(1);
}

function listJs(dir, ext = '.js') {
  try {
    return readdirSync(join(here, dir)).filter((f) => f.endsWith(ext)).sort();
  } catch {
    return [];
  }
}

const IMPORT_RE = /^\s*import\s*\{([^}]*)\}\s*from\s*['"]\.\/([\w.-]+)['"];?\s*$/gm;
const EXPORT_DECL_RE = /^export\s+(?:async\s+)?(function\*?|class|const|let|var)\s+([A-Za-z_$][\w$]*)/gm;
const EXPORT_LIST_RE = /^export\s*\{([^}]*)\};?\s*$/gm;

export function wrapModule(name, src) {
  const deps = [];
  for (const m of src.matchAll(IMPORT_RE)) {
    for (const n of m[1].split(',').map((s) => s.trim()).filter(Boolean)) {
      if (/\sas\s/.test(n)) fail(`lib/${name}: renamed import "${n}" is not supported`);
    }
    deps.push(m[2]);
  }
  if (/^\s*import\s/m.test(src.replace(IMPORT_RE, ''))) fail(`lib/${name}: unsupported import form`);
  if (/^export\s+default\b/m.test(src)) fail(`lib/${name}: default exports are not supported`);
  const names = [];
  for (const m of src.matchAll(EXPORT_DECL_RE)) names.push(m[2]);
  for (const m of src.matchAll(EXPORT_LIST_RE)) {
    for (const n of m[1].split(',').map((s) => s.trim()).filter(Boolean)) {
      if (/\sas\s/.test(n)) fail(`lib/${name}: renamed export "${n}" is not supported`);
      names.push(n);
    }
  }
  const body = src
    .replace(IMPORT_RE, '')
    .replace(EXPORT_LIST_RE, '')
    .replace(/^export\s+/gm, '');
  const code = `// ---- lib/${name}\nconst { ${names.join(', ')} } = (() => {\n${body}\nreturn { ${names.join(', ')} };\n})();\n`;
  return { deps, names, code };
}

function bundleLib() {
  const files = listJs('lib');
  const mods = new Map();
  for (const f of files) mods.set(f, wrapModule(f, readFileSync(join(here, 'lib', f), 'utf8')));
  const out = [];
  const state = new Map();
  const seen = new Map();
  const visit = (f, from) => {
    if (!mods.has(f)) fail(`lib/${from} imports missing module ./${f}`);
    if (state.get(f) === 'done') return;
    if (state.get(f) === 'active') fail(`import cycle through lib/${f}`);
    state.set(f, 'active');
    for (const d of mods.get(f).deps) visit(d, f);
    state.set(f, 'done');
    for (const n of mods.get(f).names) {
      if (seen.has(n)) fail(`"${n}" is exported by both lib/${seen.get(n)} and lib/${f}`);
      seen.set(n, f);
    }
    out.push(mods.get(f).code);
  };
  for (const f of files) visit(f, f);
  return out.join('\n');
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
  return `const SUPPORT_EMAIL = ${js(v['support-email'])};\nconst SUPPORT_NAME = ${js(v['support-name'])};\n` +
    `const FEEDBACK_URL = ${js(v['feedback-url'])};\n${platformScript(v.platform)}`;
}

function build(outPath, settingsArgs = []) {
  let html = readFileSync(join(here, 'index.html'), 'utf8');
  const parts = {
    '/*@STYLE@*/': guard('style sheet', joinDir('css', '.css')),
    '/*@MAIN@*/': guard('main script', `"use strict";\n${buildSettingsScript(settingsArgs)}${bundleLib()}\n${joinDir('app/main')}`),
    '/*@SECOND@*/': guard('second script', `"use strict";\n${joinDir('app/second')}`),
  };
  for (const [marker, text] of Object.entries(parts)) {
    if (html.split(marker).length !== 2) fail(`index.html must hold ${marker} exactly once`);
    html = html.replace(marker, () => text);
  }
  mkdirSync(dirname(outPath), { recursive: true });
  writeFileSync(outPath, html);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  if (process.argv.length < 3) fail('usage: node page/build.mjs <out.html> [--support-email=X] [--support-name=N] [--feedback-url=Y] [--platform=P]');
  build(process.argv[2], process.argv.slice(3));
}
