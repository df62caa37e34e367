// Capture states: which payloads count, and what the hint line says for each.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  parseCaptureState, captureHint, captureDown, HINT_NO_SERVER, HINT_HELPER_MISSING, HINT_INPUT_GONE,
  HINT_INPUT_NOT_FOUND, HINT_RESTARTING, HINT_STALLED,
} from '../../../page/lib/capstate.js';

test('state payloads: objects or their JSON text with a known state', () => {
  assert.deepEqual(parseCaptureState({ route: 'input', state: 'fallback', reason: 'input-gone', x: 1 }),
    { route: 'input', state: 'fallback', reason: 'input-gone' });
  assert.deepEqual(parseCaptureState('{"route":"tv","state":"helper missing"}'),
    { route: '', state: 'helper missing', reason: '' });
  for (const bad of [null, undefined, '', '{', '[]', 3, [], {}, { state: 'sleeping' }, { state: 7 }]) {
    assert.equal(parseCaptureState(bad), null, JSON.stringify(bad));
  }
});

test('hints name the cause; a running route keeps its own hint', () => {
  for (const [s, want, down] of [
    [{ route: 'system', state: 'running', reason: '' }, null, false],
    [{ route: 'system', state: 'lost', reason: 'no-server' }, HINT_NO_SERVER, true],
    [{ route: 'input', state: 'lost', reason: 'no-server' }, HINT_NO_SERVER, true],
    [{ route: 'system', state: 'helper missing', reason: 'not-found' }, HINT_HELPER_MISSING, true],
    [{ route: 'system', state: 'restarting', reason: 'helper-ended' }, HINT_RESTARTING, true],
    [{ route: 'input', state: 'stalled', reason: 'no-samples' }, HINT_STALLED, true],
    [{ route: 'system', state: 'stalled', reason: 'no-server' }, HINT_STALLED, true],
    [{ route: 'system', state: 'fallback', reason: 'input-gone' }, HINT_INPUT_GONE, false],
    [{ route: 'system', state: 'fallback', reason: 'input-not-found' }, HINT_INPUT_NOT_FOUND, false],
  ]) {
    assert.equal(captureHint(s), want, JSON.stringify(s));
    assert.equal(captureDown(s), down, JSON.stringify(s));
  }
  assert.equal(captureHint(null), null);
});
