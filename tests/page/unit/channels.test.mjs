// Channel pairs of a multichannel input: the options the device list offers,
// the choice read back as a route, the pair kept per device, what the host's
// format events say, and a mono input's loudness counted once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  nativeDeviceOptions, parseChoice, choiceValue, pickDevice, checkPairMemory, readPairMemory, rememberPair,
  pairMemoryText, parseCaptureFormat,
} from '../../../page/lib/devices.js';
import { readSettings, resetNotice } from '../../../page/lib/settings.js';
import { MeterRig, toneSegments } from '../../support/meter_rig.mjs';

test('an input of more than two channels offers each adjacent pair, then each channel as mono', () => {
  const opts = nativeDeviceOptions([
    { uid: 'quad', name: 'USB interface', ch: 4, default: true, chnames: ['aux0', 'aux1', 'aux2', 'aux3'] },
    { uid: 'st', name: 'Stereo', ch: 2, default: false, chnames: ['front-left', 'front-right'] },
    { uid: 'tri', name: '', ch: 3 },
  ]);
  assert.deepEqual(opts.map((o) => [o.text, parseChoice(o.value).uid, parseChoice(o.value).channels, o.isDefault]), [
    ['USB interface · 1/2', 'quad', null, true],
    ['USB interface · 2/3', 'quad', [2, 3], false],
    ['USB interface · 3/4', 'quad', [3, 4], false],
    ['USB interface · 1', 'quad', [1, 1], false],
    ['USB interface · 2', 'quad', [2, 2], false],
    ['USB interface · 3', 'quad', [3, 3], false],
    ['USB interface · 4', 'quad', [4, 4], false],
    ['Stereo (2ch)', 'st', null, false],       // two channels stay one entry
    ['input · 1/2', 'tri', null, false],
    ['input · 2/3', 'tri', [2, 3], false],
    ['input · 1', 'tri', [1, 1], false],
    ['input · 2', 'tri', [2, 2], false],
    ['input · 3', 'tri', [3, 3], false],
  ]);
  // The tooltip holds the whole name, the count and the server's channel names.
  assert.equal(opts[2].full, 'USB interface (4ch) · 3/4 (aux2, aux3)');
  assert.equal(opts[12].full, 'input (3ch) · 3');
});

test('hostile names and uids stay text; odd channel counts give one entry', () => {
  const name = '<img src=x onerror=alert(1)> · 9/10';
  const uid = 'uid with spaces · 3/4';
  const opts = nativeDeviceOptions([{ uid, name, ch: 3, chnames: ['<b>', 7] }]);
  assert.equal(opts[0].text, name + ' · 1/2');
  assert.equal(opts[1].full, name + ' (3ch) · 2/3');   // names not all text: left out
  for (const o of opts) assert.equal(parseChoice(o.value).uid, uid);
  for (const ch of [2.5, -4, '8', null, 0]) {
    const list = nativeDeviceOptions([{ uid: 'x', name: 'X', ch }]);
    assert.equal(list.length, 1, JSON.stringify(ch));
    assert.equal(list[0].value, 'x');
  }
  // No more than the helper can take apart: 64 channels.
  assert.equal(nativeDeviceOptions([{ uid: 'big', name: 'Big', ch: 1000 }]).length, 63 + 64);
});

test('a choice reads back as the route: plain uid for 1/2, a pair, or one channel twice', () => {
  for (const [value, uid, pair, channels] of [
    ['mic', 'mic', '1/2', null],
    [choiceValue('mic', '1/2'), 'mic', '1/2', null],
    [choiceValue('mic', '7/8'), 'mic', '7/8', [7, 8]],
    [choiceValue('mic', '5'), 'mic', '5', [5, 5]],
    [choiceValue('a\tb', '3/4'), 'a\tb', '3/4', [3, 4]],    // only the last tab separates
    ['mic\t65', 'mic\t65', '1/2', null],                      // no such pair: a plain uid
    ['mic\t0/1', 'mic\t0/1', '1/2', null],
    ['', '', '1/2', null],
    [null, '', '1/2', null],
  ]) assert.deepEqual(parseChoice(value), { uid, pair, channels }, JSON.stringify(value));
});

test('a refill takes the choice, else the device with its remembered pair, else its first entry', () => {
  const opts = nativeDeviceOptions([
    { uid: 'quad', name: 'Q', ch: 4 }, { uid: 'mic', name: 'M', ch: 2, default: true },
  ]);
  const pairs = new Map([['quad', '3']]);
  for (const [wishes, memory, want] of [
    [['quad\t3/4'], pairs, 'quad\t3/4'],               // the choice itself
    [['quad\t7/8'], pairs, 'quad\t3'],                 // gone from the device: its remembered pair
    [['quad\t7/8'], new Map(), 'quad'],                // or its first entry
    [['quad'], pairs, 'quad'],                         // a plain uid is the first pair, chosen as such
    [['gone\t3/4', 'quad\t2/3'], pairs, 'quad\t2/3'],  // unplugged: what is selected now
    [['gone'], new Map([['mic', '3/4']]), 'mic'],      // default device; a pair it lacks is ignored
    [[''], pairs, 'mic'],
  ]) assert.equal(pickDevice(opts, wishes, memory), want, JSON.stringify(wishes));
  const remembered = nativeDeviceOptions([{ uid: 'quad', name: 'Q', ch: 4, default: true }]);
  assert.equal(pickDevice(remembered, '', pairs), 'quad\t3', 'the default device with its pair');
});

test('the pair memory is checked like the other stored settings', () => {
  let m = new Map();
  for (let i = 0; i < 70; i++) m = rememberPair(m, 'dev' + i, '3/4');
  m = rememberPair(m, 'dev10', '5');
  assert.equal(m.size, 64);
  assert.equal(m.has('dev0'), false, 'the oldest is dropped');
  assert.equal(m.get('dev10'), '5');
  assert.deepEqual(readPairMemory(pairMemoryText(m)), m);
  for (const [text, ok] of [
    ['{}', true], ['{"a":"3/4","b":"7","c":"1/2"}', true],
    ['{"a":"0/1"}', false], ['{"a":"65"}', false], ['{"a":3}', false], ['["3/4"]', false], ['null', false],
    ['{"a":', false], ['', false],
  ]) {
    assert.equal(checkPairMemory(text), ok, text);
    const store = new Map([['tracelux_pairs', text]]);
    const s = { getItem: (k) => (store.has(k) ? store.get(k) : null), setItem: (k, v) => store.set(k, String(v)) };
    const r = readSettings(() => s, ['pairs']);
    assert.equal(r.values.pairs, ok ? text : '{}', text);
    assert.equal(store.get('tracelux_pairs'), ok ? text : '{}', text + ' written back');
    assert.equal(resetNotice(r.reset) !== '', !ok, text);
  }
  assert.equal(readPairMemory('{"a":"9/9"}').get('a'), '9/9');
  assert.equal(readPairMemory('garbage').size, 0);
});

test('the host\'s format event names the pair captured', () => {
  for (const [payload, want] of [
    ['{"rate":48000,"channels":2,"pick":[3,4]}', { rate: 48000, channels: 2, pair: '3/4' }],
    [{ rate: 96000, channels: 1, pick: [5, 5] }, { rate: 96000, channels: 1, pair: '5' }],
    ['{"rate":44100,"channels":2}', { rate: 44100, channels: 2, pair: '' }],
    ['{"rate":44100,"channels":2,"pick":[0,1]}', { rate: 44100, channels: 2, pair: '' }],
    ['{"rate":"48000","channels":2}', null], ['nonsense', null], [null, null],
  ]) assert.deepEqual(parseCaptureFormat(payload), want, JSON.stringify(payload));
});

// One channel carried on both sides reads as that channel: a 997 Hz sine of
// amplitude a reads 20 log10(a) - 3.01 in RMS and in loudness alike (not
// 3 dB more), peaks as they are; a stereo stream after it counts both again.
test('a mono stream\'s loudness counts its channel once', () => {
  const x = toneSegments([[4, -20]], 997);
  const run = (channels) => {
    const rig = new MeterRig();
    rig.bank.setChannels(channels);
    let last = null;
    rig.feed(x, x, (M) => { last = { ...M }; });
    return last;
  };
  const near = (got, want, what) => assert.ok(Math.abs(got - want) <= 0.05, `${what}: ${got}, want ${want}`);
  const mono = run(1), stereo = run(2);
  near(mono.rmsDb, -23.01, 'RMS mono');
  near(mono.momentary, -23.01, 'M mono');
  near(mono.shortTerm, -23.01, 'S mono');
  near(mono.integrated, -23.01, 'I mono');
  near(mono.peakDb, -20, 'peak mono');
  near(stereo.momentary, -20, 'M stereo');
  near(stereo.rmsDb, -23.01, 'RMS stereo');
});
