// Settings store codec, gain readout and display-state order.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  storeIn, loadFrom, storedNumber, STATES, nextState, stateKey, readSettings, resetNotice, SETTINGS, migrateStore,
} from '../../../page/lib/settings.js';
import { fmtDb } from '../../../page/lib/fmt.js';

function memoryStorage() {
  const m = new Map();
  return { m, s: { getItem: (k) => (m.has(k) ? m.get(k) : null), setItem: (k, v) => m.set(k, String(v)) } };
}

test('values are stored as text under tracelux_ and read back exactly', () => {
  const { m, s } = memoryStorage();
  const get = () => s;
  const f = Math.pow(10, 3.005);
  for (const [k, v, text] of [['persist', 0.22, '0.22'], ['gaindb', -6.5, '-6.5'], ['freq', f, String(f)],
    ['grid', '1', '1'], ['mode', 'phase', 'phase'], ['level', -20, '-20']]) {
    storeIn(get, k, v);
    assert.equal(m.get('tracelux_' + k), text);
    assert.equal(loadFrom(get, k, 'def'), text);
  }
  assert.equal(Number(m.get('tracelux_freq')), f, 'a slider frequency keeps all its digits');
  assert.equal(loadFrom(get, 'missing', '.22'), '.22');
  assert.equal(loadFrom(get, 'empty-is-stored', 'x'), 'x');
  storeIn(get, 'empty-is-stored', '');
  assert.equal(loadFrom(get, 'empty-is-stored', 'x'), '');
});

test('a failing store ignores writes and gives the defaults', () => {
  const throwing = { getItem() { throw new Error('denied'); }, setItem() { throw new Error('quota'); } };
  for (const get of [() => throwing, () => { throw new Error('SecurityError'); }, () => null]) {
    assert.doesNotThrow(() => storeIn(get, 'mode', 'phase'));
    assert.equal(loadFrom(get, 'mode', 'scope'), 'scope');
  }
});

test('stored numbers fall back to the default only when they do not read as numbers', () => {
  const cases = [['-6.5', '0', -6.5], ['.22', '.22', 0.22], ['1e3', '1000', 1000], ['0', '1', 0],
    ['abc', '0', 0], ['', '-20', -20], ['  ', '1000', 1000], ['Infinity', '0', 0], [null, '.22', 0.22]];
  for (const [text, def, want] of cases) assert.equal(storedNumber(text, def), want, `${text}`);
});

// Stored values as a damaged or hand-edited store holds them: each is checked
// against its type and range when read; a bad one gives the default, which
// is written back, and is named once.
test('stored settings are checked when read; bad ones are reset and written back', () => {
  const cases = [
    // key, stored value (as getItem gives it), value read, reset
    ['mode', 'garbage', 'scope', true],
    ['mode', 'phase', 'phase', false],
    ['mode', '{"mode":', 'scope', true],        // a corrupt, half-written JSON text
    ['mode', 'SCOPE', 'scope', true],
    ['tint', 'amber', 'amber', false],
    ['gaindb', '1e308', 0, true],
    ['gaindb', '-18', -18, false],
    ['gaindb', '18.5', 0, true],
    ['gaindb', 'NaN', 0, true],
    ['gaindb', '', 0, true],
    ['persist', '.22', 0.22, false],
    ['persist', '-0.1', 0.22, true],
    ['freq', '-5', 1000, true],
    ['freq', '1e27', 1000, true],
    ['freq', String(Math.pow(10, 1.3)), Math.pow(10, 1.3), false],
    ['freq', String(Math.pow(10, 4.3)), Math.pow(10, 4.3), false],
    ['freq', 'Infinity', 1000, true],
    ['level', '1e9', -20, true],
    ['level', '-60', -60, false],
    ['level', '0x10', -20, true],
    ['grid', 'true', '1', true],
    ['grid', '0', '0', false],
    ['wave', 'pink', 'pink', false],
    ['wave', 'cosine', 'sine', true],
    ['dstate', 'ghost', 'ghost', false],
    ['dstate', 'huge', 'full', true],
    // wrong types from the storage itself
    ['gaindb', 3, 0, true],
    ['mode', { mode: 'phase' }, 'scope', true],
    ['freq', ['440'], 1000, true],
  ];
  for (const [key, stored, want, reset] of cases) {
    const m = new Map([['tracelux_' + key, stored]]);
    const s = { getItem: (k) => (m.has(k) ? m.get(k) : null), setItem: (k, v) => m.set(k, String(v)) };
    const r = readSettings(() => s, [key]);
    const label = `${key}=${JSON.stringify(stored)}`;
    assert.equal(r.values[key], want, label);
    assert.deepEqual(r.reset, reset ? [key] : [], label);
    assert.equal(m.get('tracelux_' + key), reset ? String(want) : stored, label + ' written back');
    assert.equal(r.unwritable, false);
  }
});

test('settings read: nothing stored is quiet, a read-only store is said, every key has a valid default', () => {
  const empty = { getItem: () => null, setItem() { throw new Error('must not write'); } };
  const all = readSettings(() => empty);
  assert.deepEqual(all.reset, []);
  assert.equal(all.unwritable, false);
  for (const spec of SETTINGS) assert.equal(all.values[spec.key], spec.def, spec.key);

  const readOnly = { getItem: () => 'garbage', setItem() { throw new Error('QuotaExceededError'); } };
  const r = readSettings(() => readOnly, ['mode', 'tint']);
  assert.deepEqual(r.values, { mode: 'scope', tint: 'white' });
  assert.equal(r.unwritable, true);
  assert.match(resetNotice(r.reset), /reset: mode, tint\.$/);
  assert.equal(resetNotice([]), '');
  assert.equal(storeIn(() => readOnly, 'mode', 'phase'), false);
  assert.equal(storeIn(() => ({ setItem() {} }), 'mode', 'phase'), true);
});

test('fmtDb', () => {
  const cases = [[3.5, '+3.5 dB'], [0, '0.0 dB'], [-0, '0.0 dB'], [-6, '-6.0 dB'], [0.5, '+0.5 dB'],
    [-0.5, '-0.5 dB'], [18, '+18.0 dB'], [-18, '-18.0 dB'], [7.5, '+7.5 dB']];
  for (const [d, want] of cases) assert.equal(fmtDb(d), want);
});

test('display states cycle from full back to full; keys pick states', () => {
  assert.deepEqual(STATES, ['full', 'compact', 'collapse', 'ghost']);
  let s = 'full';
  const seen = [];
  for (let i = 0; i < 4; i++) seen.push((s = nextState(s)));
  assert.deepEqual(seen, ['compact', 'collapse', 'ghost', 'full']);
  assert.equal(nextState('bogus'), 'full');
  assert.deepEqual(['m', 'M', '1', '2', '3', '4', '5', 'n', 'Enter'].map(stateKey),
    ['cycle', 'cycle', 'full', 'compact', 'collapse', 'ghost', null, null, null]);
});

// A Storage-like map with the enumeration migrateStore walks; `fail` names
// methods that throw.
function fullStorage(entries, fail = []) {
  const m = new Map(entries);
  const guard = (name, fn) => (...a) => { if (fail.includes(name)) throw new Error(name + ' denied'); return fn(...a); };
  return {
    m,
    s: {
      get length() { return m.size; },
      key: guard('key', (i) => [...m.keys()][i] ?? null),
      getItem: guard('getItem', (k) => (m.has(k) ? m.get(k) : null)),
      setItem: guard('setItem', (k, v) => m.set(k, String(v))),
      removeItem: guard('removeItem', (k) => m.delete(k)),
    },
  };
}

test('the old store moves to the new prefix once, keeping the user\'s values', () => {
  const { m, s } = fullStorage([['glimmer_mode', 'phase'], ['glimmer_gaindb', '-6'], ['glimmer_cal', '{"a":1}'],
    ['tracelux_gaindb', '3'], ['other_app', 'x']]);
  assert.deepEqual(migrateStore(() => s).sort(), ['cal', 'mode']);
  assert.deepEqual(Object.fromEntries(m), { tracelux_mode: 'phase', tracelux_gaindb: '3', tracelux_cal: '{"a":1}', other_app: 'x' },
    'a value under the new name wins; old keys go; others stay');
  assert.equal(loadFrom(() => s, 'mode', 'scope'), 'phase');
  assert.deepEqual(migrateStore(() => s), [], 'a second start moves nothing');
});

test('a store that fails while moving keeps what it holds', () => {
  // cannot be read: nothing moves
  assert.equal(migrateStore(() => { throw new Error('SecurityError'); }), null);
  assert.equal(migrateStore(() => fullStorage([['glimmer_mode', 'phase']], ['key']).s), null);
  // cannot be written (full): the old key stays for the next start
  const full = fullStorage([['glimmer_mode', 'phase']], ['setItem']);
  assert.deepEqual(migrateStore(() => full.s), []);
  assert.deepEqual(Object.fromEntries(full.m), { glimmer_mode: 'phase' });
  // cannot remove: the value is copied, the old key stays and is dropped at a later start
  const sticky = fullStorage([['glimmer_mode', 'phase']], ['removeItem']);
  assert.deepEqual(migrateStore(() => sticky.s), ['mode']);
  assert.deepEqual(Object.fromEntries(sticky.m), { glimmer_mode: 'phase', tracelux_mode: 'phase' });
});
