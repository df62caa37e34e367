// The built host (probe build) with the simulated helper and a scripted device
// table, in a display session: the page's device list must show the helper's
// input devices, with the default input selected.
//   node page_devices_test.mjs <probe host> <simulated helper>
// Run under tests/support/xsession.sh.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { copyFileSync, mkdtempSync, mkdirSync, rmSync, symlinkSync, writeFileSync, chmodSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const [probeHost, helper] = process.argv.slice(2);
if (!probeHost || !helper) {
  console.error('usage: page_devices_test.mjs <probe host> <helper>');
  process.exit(2);
}

const work = mkdtempSync(join(process.env.TMPDIR || tmpdir(), 'page-devices-'));
// An output for the system tap, three inputs (one without a name, one whose
// name is markup) and the second input as the default.
const script = [
  'device id=10 uid=sim-out name=Sim%20Output out=2 rate=48000',
  'device id=11 uid=desk-mic name=Desk%20Mic in=1 rate=48000',
  'device id=12 uid=usb%3Cb%3E name=%3Cb%3EUSB%3C/b%3E%20%26%20Co in=2 rate=48000',
  'device id=13 uid=line-in in=2,2 rate=48000',
  'default-output 10',
  'default-input 12',
].join('\n');
const EXPECTED = {
  hidden: false,
  value: 'usb<b>',
  // A four-channel input is offered as its pairs and single channels.
  options: [['desk-mic', 'Desk Mic (1ch)'], ['usb<b>', '<b>USB</b> & Co (2ch)'],
    ...['1/2', '2/3', '3/4', '1', '2', '3', '4'].map((p) => [p === '1/2' ? 'line-in' : 'line-in\t' + p, 'line-in · ' + p])],
};

mkdirSync(join(work, 'bin'));
mkdirSync(join(work, 'run'));
// The host finds its helper beside its own executable.
copyFileSync(probeHost, join(work, 'bin', 'tracelux'));
chmodSync(join(work, 'bin', 'tracelux'), 0o755);
symlinkSync(helper, join(work, 'bin', 'sonvane'));
writeFileSync(join(work, 'devices.sim'), script + '\n');

const host = spawn(join(work, 'bin', 'tracelux'), [], {
  cwd: join(work, 'run'),
  env: { ...process.env, SONVANE_SIM_SCRIPT: join(work, 'devices.sim') },
  stdio: ['ignore', 'ignore', 'pipe'],
});
let err = '';
host.stderr.on('data', (d) => { err += d; });
let exited = false;
host.on('exit', () => { exited = true; });

// The probe reports the list once a second; the last report is what counts.
function lastReport() {
  const lines = err.split('\n').filter((l) => l.includes('PROBE-DEVICES '));
  if (!lines.length) return null;
  const line = lines.at(-1);
  return JSON.parse(line.slice(line.indexOf('PROBE-DEVICES ') + 'PROBE-DEVICES '.length));
}

let status = 1;
try {
  const deadline = Date.now() + 90000;
  let report = null;
  while (Date.now() < deadline && !exited) {
    report = lastReport();
    if (report && report.options.length) break;
    await new Promise((r) => setTimeout(r, 200));
  }
  assert.ok(report, 'the probe never reported the device list');
  assert.deepEqual(report, EXPECTED);
  assert.doesNotMatch(err, /could not spawn|not found in any known location|x sim:/);
  console.log('page device list:', JSON.stringify(report));
  status = 0;
} catch (e) {
  console.error(e.message);
  console.error('--- host stderr ---\n' + err);
} finally {
  if (!exited) {
    host.kill('SIGTERM');
    await new Promise((r) => { if (exited) r(); else host.on('exit', r); });
  }
  rmSync(work, { recursive: true, force: true });
}
process.exit(status);
