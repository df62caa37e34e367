// Settings store codec, gain readout and display-state order.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { storeIn, loadFrom, storedNumber, fmtDb, STATES, nextState, stateKey } from '../../../page/lib/settings.js';

function memoryStorage() {
  const m = new Map();
  return { m, s: { getItem: (k) => (m.has(k) ? m.get(k) : null), setItem: (k, v) => m.set(k, String(v)) } };
}

test('values are stored as text under glimmer_ and read back exactly', () => {
  const { m, s } = memoryStorage();
  const get = () => s;
  const f = Math.pow(10, 3.005);
  for (const [k, v, text] of [['persist', 0.22, '0.22'], ['gaindb', -6.5, '-6.5'], ['freq', f, String(f)],
    ['grid', '1', '1'], ['mode', 'phase', 'phase'], ['level', -20, '-20']]) {
    storeIn(get, k, v);
    assert.equal(m.get('glimmer_' + k), text);
    assert.equal(loadFrom(get, k, 'def'), text);
  }
  assert.equal(Number(m.get('glimmer_freq')), f, 'a slider frequency keeps all its digits');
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
