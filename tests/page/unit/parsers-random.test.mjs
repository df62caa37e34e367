// The page's parsers of host payloads under random input from a fixed seed:
// they never throw, and what they accept has the promised shape.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseDeviceList, nativeDeviceOptions, pickDevice } from '../../../page/lib/devices.js';
import { parseCaptureState, captureHint } from '../../../page/lib/capstate.js';

// xorshift32: the same cases on every run.
function rng(seed) {
  let x = seed >>> 0 || 1;
  return () => {
    x ^= x << 13; x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5; x >>>= 0;
    return x / 4294967296;
  };
}

function randomValue(r, depth = 0) {
  const k = Math.floor(r() * (depth > 2 ? 6 : 8));
  const texts = ['', 'uid', 'running', 'fallback', 'helper missing', 'system', 'input', '\uFFFD', '<b>', 'no-server'];
  switch (k) {
    case 0: return null;
    case 1: return r() < 0.5;
    case 2: return Math.floor(r() * 20) - 5;
    case 3: return texts[Math.floor(r() * texts.length)];
    case 4: return String.fromCharCode(...Array.from({ length: Math.floor(r() * 6) }, () => Math.floor(r() * 0xD7FF)));
    case 5: return r() * 1e6;
    case 6: return Array.from({ length: Math.floor(r() * 4) }, () => randomValue(r, depth + 1));
    default: {
      const o = {};
      for (const key of ['uid', 'name', 'ch', 'default', 'route', 'state', 'reason']) {
        if (r() < 0.6) o[key] = randomValue(r, depth + 1);
      }
      return o;
    }
  }
}

// A payload: JSON of a random value, sometimes cut short or with a stray byte.
function randomPayload(r) {
  let text = JSON.stringify(randomValue(r)) ?? '';
  if (r() < 0.2) text = text.slice(0, Math.floor(r() * text.length));
  if (r() < 0.1) text += String.fromCharCode(Math.floor(r() * 128));
  return r() < 0.3 ? randomValue(r) : text;
}

test('device lists: an array or null, and options are texts', () => {
  const r = rng(0x5eed);
  for (let i = 0; i < 5000; ++i) {
    const payload = randomPayload(r);
    const list = parseDeviceList(payload);
    if (list === null) continue;
    assert.ok(Array.isArray(list));
    const opts = nativeDeviceOptions(list);
    for (const o of opts) {
      assert.equal(typeof o.value, 'string');
      assert.equal(typeof o.text, 'string');
      assert.ok(o.text.length > 0);
      assert.equal(typeof o.isDefault, 'boolean');
    }
    const pick = pickDevice(opts, 'uid');
    assert.ok(pick === null || opts.some((o) => o.value === pick));
  }
});

test('capture states: null or a known state with text fields, and a hint or null', () => {
  const r = rng(0xc0ffee);
  let accepted = 0;
  for (let i = 0; i < 20000; ++i) {
    const s = parseCaptureState(randomPayload(r));
    if (s === null) continue;
    ++accepted;
    assert.ok(['running', 'lost', 'rebuilding', 'fallback', 'restarting', 'helper missing'].includes(s.state));
    assert.ok(['system', 'input', ''].includes(s.route));
    assert.equal(typeof s.reason, 'string');
    const h = captureHint(s);
    assert.ok(h === null || (typeof h === 'string' && h.length > 0));
    assert.equal(h === null, s.state === 'running' && s.reason !== 'no-server');
  }
  assert.ok(accepted > 5, 'the generator reaches valid states: ' + accepted);
});
