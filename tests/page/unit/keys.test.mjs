// The window's keys.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { keyAction, takesText } from '../../../page/lib/keys.js';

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

test('keys: only a text field keeps them; a slider or a list leaves them to the window', () => {
  const cases = [
    [{ tagName: 'INPUT', type: 'text' }, true], [{ tagName: 'INPUT', type: 'search' }, true], [{ tagName: 'INPUT' }, true],
    [{ tagName: 'TEXTAREA' }, true], [{ tagName: 'DIV', isContentEditable: true }, true],
    [{ tagName: 'INPUT', type: 'range' }, false], [{ tagName: 'INPUT', type: 'checkbox' }, false],
    [{ tagName: 'SELECT' }, false], [{ tagName: 'BUTTON' }, false], [null, false],
  ];
  for (const [el, want] of cases) assert.equal(takesText(el), want, JSON.stringify(el));
});
