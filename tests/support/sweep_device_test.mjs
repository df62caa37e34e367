// The bench device on a real sound server, read by the page's sweep
// measurement: run in a private PulseAudio session (pulse_session.sh, whose
// devices are: sink "out", sink "feed", source "mic" = feed's monitor).
// sweep_device records out.monitor and plays into feed; a 3 s sweep goes
// into "out" with pacat while parec records "mic", as the analyzer's
// generator and input would. Each misbehaviour gives its finding.
//   TRACELUX_SWEEP_DEVICE=build/tests/support/sweep_device \
//     tests/support/pulse_session.sh -- node --test tests/support/sweep_device_test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { SweepMeasurement } from '../../page/lib/response.js';
import { fillSweep } from '../../page/lib/sweep.js';
import { deviceExpected, DEVICE_LEVEL } from './sweep_device.mjs';

const DEVICE = process.env.TRACELUX_SWEEP_DEVICE;
const RATE = 48000;
const DELAY = 480;
const LEAD = 0.3 * 48000;
const BOUND_MS = 20000;
const AGAIN = new Set(['dropout', 'clock-drift', 'glitch']); // findings that ask to measure again

// Resolves when `proc` prints `line` on stdout; rejects on exit or after the bound.
function waitLine(proc, line, what) {
  return new Promise((resolve, reject) => {
    let out = '', err = '';
    const timer = setTimeout(() => reject(new Error(`${what}: no "${line}" in ${BOUND_MS} ms; ${err}`)), BOUND_MS);
    proc.stderr.on('data', (d) => { err += d; });
    proc.stdout.on('data', (d) => {
      out += d;
      if (out.includes(line)) { clearTimeout(timer); resolve(); }
    });
    proc.on('exit', (code) => { clearTimeout(timer); reject(new Error(`${what} exited (${code}): ${err}`)); });
  });
}

function exited(proc, what) {
  return new Promise((resolve, reject) => {
    if (proc.exitCode !== null) { resolve(proc.exitCode); return; }
    const timer = setTimeout(() => reject(new Error(`${what} still running after ${BOUND_MS} ms`)), BOUND_MS);
    proc.on('exit', (code) => { clearTimeout(timer); resolve(code); });
  });
}

// (the player queues a second, so that a busy machine that leaves it waiting
// for a quarter of a second leaves no gap in the sweep; the recorder takes
// the return in 20 ms fragments, so that the frames counted are the ones
// that have come and the loop's delay stays well under the second the
// measurement looks for it in)
const pulseArgs = (device, ms = 250) => [`--device=${device}`, '--format=float32le', `--rate=${RATE}`, '--channels=2',
  `--latency-msec=${ms}`, '--raw'];

// One measurement through the device started with `args`: the analysis.
async function measureThrough(args) {
  const dev = spawn(DEVICE, ['--source', 'out.monitor', '--sink', 'feed', '--delay', String(DELAY), ...args],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  const procs = [dev];
  try {
    // the device says "ready" once its output plays: from then on the chain
    // from "out" to "mic" runs, and a sweep comes back whole
    await waitLine(dev, 'ready', 'sweep_device');
    // the sweep starts once LEAD frames of the return are in: the recording's
    // first moments are the ones a loaded server most often stutters in
    const m = new SweepMeasurement({ rate: RATE, seconds: 3, level: DEVICE_LEVEL, lead: LEAD });
    // the return, from before the sweep starts
    const rec = spawn('parec', pulseArgs('mic', 20), { stdio: ['ignore', 'pipe', 'pipe'] });
    procs.push(rec);
    // recorded as the page records: until the return has ended, or the most
    const L = new Float32Array(m.frames), R = new Float32Array(m.frames);
    let bytes = 0, count = 0, rest = Buffer.alloc(0);
    m.newRecording();
    const full = new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`recorded ${count} frames, not the whole return`)), BOUND_MS);
      const take = (d) => {
        bytes += d.length;
        const all = Buffer.concat([rest, d]);
        const n = Math.min(m.frames - count, Math.floor(all.length / 8));
        for (let i = 0; i < n; i++, count++) { L[count] = all.readFloatLE(8 * i); R[count] = all.readFloatLE(8 * i + 4); }
        rest = all.subarray(8 * n);
        if (m.enough([L, R], count)) { clearTimeout(timer); rec.stdout.off('data', take); resolve(); }
      };
      rec.stdout.on('data', take);
    });
    // the sweep, both channels, into the output once the return is recorded;
    // pacat reads it from a file, so no pipe of ours can run it dry
    // (after a tenth of a second of silence: a player's first milliseconds
    // come out of the server garbled, a click in the return)
    const mono = fillSweep(m.design, new Float32Array(m.design.n + RATE / 10), 0, m.design.n, RATE / 10);
    const inter = new Float32Array(2 * mono.length);
    for (let i = 0; i < mono.length; i++) { inter[2 * i] = mono[i]; inter[2 * i + 1] = mono[i]; }
    const file = join(process.env.PULSE_SESSION_TMP || tmpdir(), `sweep-${process.pid}.raw`);
    writeFileSync(file, Buffer.from(inter.buffer));
    await new Promise((resolve) => {
      const check = () => { if (bytes >= LEAD * 8) { rec.stdout.off('data', check); resolve(); } };
      rec.stdout.on('data', check);
    });
    const play = spawn('pacat', [...pulseArgs('out', 1000), file], { stdio: ['ignore', 'ignore', 'pipe'] });
    procs.push(play);
    assert.equal(await exited(play, 'pacat'), 0);
    await full;
    return m.analyze([L, R], count);
  } finally {
    for (const p of procs) if (p.exitCode === null) p.kill('SIGTERM');
    await Promise.all(procs.map((p, i) => exited(p, `process ${i}`)));
  }
}

// A chain of three clients on a loaded two-core machine now and then loses
// a block; the measurement then says so and asks for another, as a user
// would be asked. Each such run is printed.
async function measureAgain(args) {
  let r;
  for (let run = 1; run <= 3; run++) {
    r = await measureThrough(args);
    if (r.ok || !r.problems.every((p) => AGAIN.has(p.code))) break;
    console.log(`run ${run}: ${r.problems.map((p) => p.text).join(' ')}`);
  }
  return r;
}

test('the device as the closed form says: response of both channels, H2 and H3, its delay', { skip: !DEVICE }, async () => {
  const r = await measureAgain([]);
  assert.equal(r.ok, true, r.problems.map((p) => p.text).join(' '));
  let worst = 0, worstH = 0;
  for (const cur of r.curves) {
    cur.grid.forEach((f, i) => {
      const e = deviceExpected(f, RATE);
      const err = Math.abs(cur.gain[i] - e.gainDb);
      worst = Math.max(worst, f >= 30 && f <= 16000 ? err : 0);
      assert.ok(err <= (f >= 30 && f <= 16000 ? 0.1 : 0.3), `${f.toFixed(1)} Hz: ${cur.gain[i]} dB, ${e.gainDb} expected`);
      for (const [j, want] of [[0, e.h2Db], [1, e.h3Db]]) {
        const got = cur.harmDb[j][i];
        if (!(got >= cur.floorDb[j][i] + 20)) continue;
        worstH = Math.max(worstH, Math.abs(got - want));
        assert.ok(Math.abs(got - want) <= 1, `H${j + 2} at ${f.toFixed(1)} Hz: ${got} dB, ${want} expected`);
      }
    });
  }
  // the loop's delay holds the device's own, and both channels agree
  assert.ok(r.channels[0].delaySamples >= DELAY && r.channels[0].delaySamples < RATE, `delay ${r.channels[0].delaySamples}`);
  assert.equal(r.channels[1].delaySamples, r.channels[0].delaySamples);
  console.log(`response within ${worst.toFixed(3)} dB (30 Hz-16 kHz), H2/H3 within ${worstH.toFixed(2)} dB, ` +
    `delay ${r.delaySamples} samples (${r.delayMs.toFixed(2)} ms), ${r.ppm.toFixed(1)} ppm`);
});

const BAD = [
  ['silent', ['--silent'], 'no-return'],
  ['clipping', ['--drive', '4'], 'return-clips'],
  ['at another rate', ['--play-rate', '46000'], 'rate-mismatch'], // 4 % off: the backlog it builds stays under the second looked in
];
for (const [name, args, code] of BAD) {
  test(`a device that misbehaves (${name}) gives no result but a finding`, { skip: !DEVICE }, async () => {
    const r = await measureAgain(args);
    assert.equal(r.ok, false);
    assert.ok(r.problems.some((p) => p.code === code), JSON.stringify(r.problems));
  });
}
