// Device list: parsing the helper's list, option texts and the selection a refill keeps.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseDeviceList, deviceText, nativeDeviceOptions, webDeviceOptions, pickDevice } from '../../../page/lib/devices.js';
import { shortName, NAME_MAX } from '../../../page/lib/fmt.js';

test('only a JSON array is a device list', () => {
  assert.deepEqual(parseDeviceList('[]'), []);
  assert.deepEqual(parseDeviceList('[{"uid":"a","name":"A","ch":2,"default":true}]'),
    [{ uid: 'a', name: 'A', ch: 2, default: true }]);
  for (const bad of ['', '[{"uid":', 'not json', '{"uid":"a"}', 'null', '3', undefined, null]) {
    assert.equal(parseDeviceList(bad), null, JSON.stringify(bad));
  }
});

test('option text: the name, "input" without one, the channel count unless zero or missing', () => {
  for (const [d, text] of [
    [{ name: 'Desk Mic', ch: 1 }, 'Desk Mic (1ch)'],
    [{ name: '', ch: 2 }, 'input (2ch)'],
    [{ ch: 2 }, 'input (2ch)'],
    [{ name: null, ch: 6 }, 'input (6ch)'],
    [{ name: 'Line', ch: 0 }, 'Line'],
    [{ name: 'Line' }, 'Line'],
    [{}, 'input'],
    [{ name: '<img src=x onerror=alert(1)>', ch: 2 }, '<img src=x onerror=alert(1)> (2ch)'],
  ]) assert.equal(deviceText(d), text, JSON.stringify(d));
});

test('native options keep the order, the uids and the default flag; other members are ignored', () => {
  const opts = nativeDeviceOptions([
    { uid: 'u1', name: 'One', ch: 2, default: false, extra: 1 },
    null,
    'junk',
    { uid: 'u2', name: 'Two', ch: 1, default: true },
    { uid: 'u3', name: 'Three', default: 'true' },
  ]);
  assert.deepEqual(opts, [
    { value: 'u1', text: 'One (2ch)', full: 'One (2ch)', isDefault: false },
    { value: 'u2', text: 'Two (1ch)', full: 'Two (1ch)', isDefault: true },
    { value: 'u3', text: 'Three', full: 'Three', isDefault: false },
  ]);
});

// Long names are shortened with an ellipsis wherever they are shown; the
// whole name stays for the tooltip.
test('long device names are cut to NAME_MAX characters with an ellipsis, whole code points', () => {
  const emoji = '\u{1F3B8}';
  for (const [name, shown] of [
    ['USB Audio', 'USB Audio'],
    ['x'.repeat(NAME_MAX), 'x'.repeat(NAME_MAX)],
    ['x'.repeat(NAME_MAX + 1), 'x'.repeat(NAME_MAX - 1) + '…'],
    ['y'.repeat(300), 'y'.repeat(NAME_MAX - 1) + '…'],
    ['z'.repeat(60000), 'z'.repeat(NAME_MAX - 1) + '…'],
    [emoji.repeat(NAME_MAX), emoji.repeat(NAME_MAX)],            // 2 code units each, still NAME_MAX characters
    [emoji.repeat(NAME_MAX + 5), emoji.repeat(NAME_MAX - 1) + '…'], // never half a surrogate pair
  ]) {
    assert.equal(shortName(name), shown, name.slice(0, 12) + '… ' + name.length);
    const [o] = nativeDeviceOptions([{ uid: 'u', name, ch: 2 }]);
    assert.deepEqual([o.text, o.full], [shown + ' (2ch)', name + ' (2ch)']);
    const [w] = webDeviceOptions([{ deviceId: 'd', label: name }]);
    assert.deepEqual([w.text, w.full], [shown, name]);
  }
});

test('browser inputs without labels are numbered from 1', () => {
  assert.deepEqual(webDeviceOptions([{ deviceId: 'd0', label: '' }, { deviceId: 'd1', label: 'USB Mic' }, { deviceId: 'd2', label: '' }]),
    [{ value: 'd0', text: 'input 1', full: 'input 1', isDefault: false },
      { value: 'd1', text: 'USB Mic', full: 'USB Mic', isDefault: false },
      { value: 'd2', text: 'input 3', full: 'input 3', isDefault: false }]);
});

test('a refill keeps the earlier selection when listed, else picks the default, else leaves the first', () => {
  const o = (value, isDefault = false) => ({ value, text: value, isDefault });
  const list = [o('a'), o('b', true), o('c')];
  for (const [options, remembered, pick] of [
    [list, '', 'b'],              // nothing selected before: the default
    [list, 'a', 'a'],             // the user's choice survives
    [list, 'c', 'c'],
    [list, 'gone', 'b'],          // unplugged: back to the default
    [[o('a'), o('c')], 'gone', null],  // no default: the first stays
    [[o('a', true), o('b', true)], '', 'a'],
    [[], 'a', null],
  ]) assert.equal(pickDevice(options, remembered), pick, `${remembered} in ${options.map((x) => x.value)}`);
});
