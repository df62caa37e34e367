// Axis labels of the trace views, and number texts the page shows.

// A level with one decimal that never reads "-0.0".
export function fixed1(v) {
  const t = v.toFixed(1);
  return t === '-0.0' ? '0.0' : t;
}

// The scope's amplitude lines: at screen heights a (full scale = 1 without
// gain) the signal's own amplitude a / gain, linear, two significant digits,
// so that the labels follow the display gain. gainDb: the display gain.
export const SCOPE_LINES = [1, 0.5, 0, -0.5, -1];
export function scopeAmpLabels(gainDb) {
  const g = Math.pow(10, gainDb / 20);
  return SCOPE_LINES.map((a) => {
    if (a === 0) return '0';
    const v = a / g;
    const t = Math.abs(v).toPrecision(2).replace(/e.*$/, '');
    return (v > 0 ? '+' : '-') + t;
  });
}

const TIME_STEPS = [0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50, 100, 200, 500];

// Even time ticks over a span of totalMs: the smallest step of 1, 2 or 5
// times a power of ten that gives at most maxTicks ticks inside the span
// (neither end). [{ ms, text }]
export function timeTicks(totalMs, maxTicks = 9) {
  if (!(totalMs > 0)) return [];
  const max = Math.max(1, Math.floor(maxTicks));
  let step = TIME_STEPS[TIME_STEPS.length - 1];
  for (const s of TIME_STEPS) {
    if (Math.ceil(totalMs / s) - 1 <= max) {
      step = s;
      break;
    }
  }
  const digits = step < 0.1 ? 2 : step < 1 ? 1 : 0;
  const out = [];
  for (let k = 1; k * step < totalMs - 1e-9; k++) out.push({ ms: k * step, text: (k * step).toFixed(digits) + 'ms' });
  return out;
}

// A dB label of the phase view's circles: full scale (0 dB) at the outer
// circle without gain; with gain the circles stand for gainDb less.
export function circleDb(db, gainDb) {
  const v = Math.round((db - gainDb) * 10) / 10;
  return (Number.isInteger(v) ? String(v) : v.toFixed(1)).replace(/^-0$/, '0') + 'dB';
}
