// A sweep measurement's curves as CSV text: comment lines naming the device,
// the rates, the level, the sweep and the date, then a header row and one row
// per frequency. Per channel: level (dBFS), response re 1 kHz (dB), H2..H5
// and THD (dB re the fundamental) with THD in % as well, each harmonic's
// floor (dB re the fundamental). A harmonic under its floor has an empty
// field: it was not read. Numbers use a point and no grouping. The levels
// stay in dBFS whatever unit is shown; where the input was calibrated, the
// calibration line above the date says what they are in volts.

const fixed = (v, d) => (Number.isFinite(v) ? v.toFixed(d) : '');
const oneLine = (s) =>
  String(s ?? '')
    .replace(/[\r\n]+/g, ' ')
    .trim();

// result: SweepMeasurement.analyze()'s result (ok); meta: { device, input,
// date (a Date), unitLine (lib/calline.js, or '' for none) }; names: channel
// names (default L, R).
export function responseCsv(result, meta = {}, names = ['L', 'R']) {
  const lines = [];
  const date = meta.date instanceof Date ? meta.date.toISOString() : oneLine(meta.date);
  lines.push('# TRACELUX response measurement');
  lines.push(`# output device: ${oneLine(meta.device) || 'unknown'}`);
  lines.push(`# input device: ${oneLine(meta.input) || 'unknown'}`);
  lines.push(`# output rate: ${result.rate} Hz; input rate: ${result.inputRate} Hz`);
  lines.push(
    `# sweep: ${result.seconds} s at ${fixed(result.levelDbfs, 1)} dBFS; delay: ${fixed(result.delayMs, 3)} ms`
  );
  if (meta.unitLine) lines.push('# ' + oneLine(meta.unitLine));
  lines.push(`# date: ${date}`);
  const curves = result.curves.slice(0, names.length);
  const cols = ['frequency_hz'];
  curves.forEach((cur, c) => {
    const n = names[c];
    cols.push(`${n}_dbfs`, `${n}_re_1khz_db`);
    cur.harmDb.forEach((_, j) => cols.push(`${n}_h${j + 2}_db`));
    cols.push(`${n}_thd_db`, `${n}_thd_pct`);
    cur.harmDb.forEach((_, j) => cols.push(`${n}_h${j + 2}_floor_db`));
  });
  lines.push(cols.join(','));
  const grid = curves.length ? curves[0].grid : [];
  for (let i = 0; i < grid.length; i++) {
    const row = [fixed(grid[i], 2)];
    for (const cur of curves) {
      row.push(fixed(cur.dbfs[i], 3), fixed(cur.rel[i], 3));
      cur.harmDb.forEach((h, j) => row.push(cur.readable[j][i] ? fixed(h[i], 2) : ''));
      row.push(cur.thdReadable[i] ? fixed(cur.thdDb[i], 2) : '', cur.thdReadable[i] ? fixed(cur.thdPct[i], 4) : '');
      cur.floorDb.forEach((h) => row.push(fixed(h[i], 2)));
    }
    lines.push(row.join(','));
  }
  return lines.join('\n') + '\n';
}

// A stepped measurement's readings as CSV text, in the same form: comment
// lines, a header row, one row per 1/3-octave step. Per channel: level of
// the fundamental (dBFS), THD and THD+N (%). A step that did not settle, or
// where a channel returned nothing, has empty fields for it.
// result: { readings, rate, inputRate, levelDbfs } (measure/response.js).
export function steppedCsv(result, meta = {}, names = ['L', 'R']) {
  const date = meta.date instanceof Date ? meta.date.toISOString() : oneLine(meta.date);
  const lines = [
    '# TRACELUX response measurement',
    `# output device: ${oneLine(meta.device) || 'unknown'}`,
    `# input device: ${oneLine(meta.input) || 'unknown'}`,
    `# output rate: ${result.rate} Hz; input rate: ${result.inputRate} Hz`,
    `# stepped: 1/3-octave tones at ${fixed(result.levelDbfs, 1)} dBFS, each read once settled`,
    ...(meta.unitLine ? ['# ' + oneLine(meta.unitLine)] : []),
    `# date: ${date}`,
  ];
  const cols = ['frequency_hz', 'nominal'];
  names.forEach((n) => cols.push(`${n}_dbfs`, `${n}_thd_pct`, `${n}_thdn_pct`));
  lines.push(cols.join(','));
  for (const r of result.readings) {
    const row = [fixed(r.hz, 2), r.name];
    names.forEach((_, c) => {
      const ch = r.channels[c];
      const ok = ch && ch.present;
      row.push(ok ? fixed(ch.levelDbfs, 3) : '', ok ? fixed(ch.thd, 5) : '', ok ? fixed(ch.thdn, 5) : '');
    });
    lines.push(row.join(','));
  }
  return lines.join('\n') + '\n';
}
