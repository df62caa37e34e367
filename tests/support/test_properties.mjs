// Checks what CTest knows of every registered test: each has a timeout of its
// own (CTest's default is 10,000,000 s) and at least one label, all of them
// among the labels documented in tests/CMakeLists.txt.
//   node tests/support/test_properties.mjs <ctest>     (run in the build folder)
import { execFileSync } from 'node:child_process';

const KNOWN = new Set(['host', 'helper', 'page', 'package', 'fuzz', 'unit', 'process', 'relay', 'browser',
  'display', 'pulse', 'pipewire']);
const ctest = process.argv[2] || 'ctest';
const listing = JSON.parse(execFileSync(ctest, ['--show-only=json-v1'], { encoding: 'utf8', maxBuffer: 64 << 20 }));

const faults = [];
let count = 0;
for (const t of listing.tests) {
  // A test executable that is not built yet has a placeholder instead of its tests.
  if (t.name.endsWith('_NOT_BUILT')) continue;
  count++;
  const props = Object.fromEntries((t.properties || []).map((p) => [p.name, p.value]));
  const timeout = Number(props.TIMEOUT);
  if (!(timeout > 0 && timeout <= 3600)) faults.push(`${t.name}: no timeout of its own (${props.TIMEOUT})`);
  const labels = props.LABELS || [];
  if (!labels.length) faults.push(`${t.name}: no label`);
  for (const l of labels) if (!KNOWN.has(l)) faults.push(`${t.name}: unknown label "${l}"`);
}
for (const f of faults) console.log(f);
console.log(`${count} tests, ${faults.length} faults`);
process.exit(faults.length || !count ? 1 : 0);
