// The window's keys.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { keyAction } from '../../../page/lib/keys.js';

test('keys: views, hold, help, fullscreen and quit; modifiers keep plain keys from acting', () => {
  const cases = [
    [{ key: 's' }, 'view:scope'], [{ key: 'F' }, 'view:spectrum'], [{ key: 'p' }, 'view:phase'],
    [{ key: 'L' }, 'view:levels'], [{ key: 'h' }, 'view:harmonics'], [{ key: ' ' }, 'hold'],
    [{ key: '?' }, 'help'], [{ key: 'F11' }, 'fullscreen'], [{ key: 'q', ctrlKey: true }, 'quit'],
    [{ key: 'Q', ctrlKey: true }, 'quit'], [{ key: 'q' }, null], [{ key: 's', ctrlKey: true }, null],
    [{ key: 'l', altKey: true }, null], [{ key: 'q', ctrlKey: true, altKey: true }, null],
    [{ key: 'm' }, null], [{ key: 'Shift' }, null], [{ key: 'ArrowLeft' }, null],
  ];
  for (const [ev, want] of cases) assert.equal(keyAction(ev), want, JSON.stringify(ev));
});
