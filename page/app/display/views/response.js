// Response view: the last sweep measurement on a log-frequency axis. Above,
// the response of L and R (dB re 1 kHz, or dBFS); below, H2 to H5 and THD of
// the first channel that returned, in dB or % re the fundamental, dotted and
// dim where a harmonic stands too close to its noise floor to be read. A line
// of figures on top; the cursor reads every curve at its frequency. A still
// picture: drawn again only when the result, the run, the cursor or a
// choice changes.
import { fmtSweepHz } from '../../../lib/sweepchecks.js';
import { fmtDelayMs } from '../../../lib/fmt.js';
import { paint } from '../screen.js';
import { gridText, GRID_LABEL_ALPHA } from './marks.js';

const LOW_HZ = 20;
const TOP = 50; // the controls and the readout above the plots
const HARM_TOP_DB = -20,
  HARM_BOT_DB = -120;
const FREQS = [20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000];
const FLABELS = ['20', '50', '100', '200', '500', '1k', '2k', '5k', '10k', '20k'];
const HARM_NAMES = ['H2', 'H3', 'H4', 'H5'];

// The frame being drawn (frame.response: the run and its result, and the
// bar's choices: abs, the response in dBFS, else re 1 kHz; pct, harmonics
// in %; level, the LEVEL the sweep plays at), for the drawing functions.
let f = null;

function span() {
  const r = f.response.run.result;
  if (r && r.stepped)
    return { low: Math.min(LOW_HZ, r.readings[0].hz / 1.12), high: r.readings[r.readings.length - 1].hz * 1.12 };
  const high = r ? r.curves[0].grid[r.curves[0].grid.length - 1] : Math.min(20000, (0.97 * 0.49 * f.rate) / 1.1);
  return { low: r ? r.curves[0].grid[0] : LOW_HZ, high };
}
function geom() {
  const plotH = f.h - TOP - 16;
  const upH = Math.round((plotH - 16) * 0.5);
  return { x0: 34, x1: f.w - 26, y0: TOP, y1: TOP + upH, h0: TOP + upH + 16, h1: f.h - 16 };
}
const xOf = (hz, g, s) => g.x0 + (Math.log(hz / s.low) / Math.log(s.high / s.low)) * (g.x1 - g.x0);
const fAt = (x, g, s) => s.low * Math.pow(s.high / s.low, (x - g.x0) / (g.x1 - g.x0));

// Response scale: re 1 kHz from +10 to -30 dB, or dBFS from 0 to -80.
function respRange() {
  return f.response.abs ? [0, -80, 20] : [10, -30, 10];
}
function yResp(v, g) {
  const [hi, lo] = respRange();
  const d = v > hi ? hi : v < lo ? lo : v;
  return g.y0 + ((hi - d) / (hi - lo)) * (g.y1 - g.y0);
}
function yHarm(v, g) {
  const d = v > HARM_TOP_DB ? HARM_TOP_DB : v < HARM_BOT_DB ? HARM_BOT_DB : v;
  return g.h0 + ((HARM_TOP_DB - d) / (HARM_TOP_DB - HARM_BOT_DB)) * (g.h1 - g.h0);
}
const pctText = (db) => {
  const p = 100 * Math.pow(10, db / 20);
  return (
    (p >= 1 ? p.toFixed(0) : p >= 0.1 ? p.toFixed(1) : p >= 0.01 ? p.toFixed(2) : p.toFixed(p >= 0.001 ? 3 : 4)) + '%'
  );
};

function grid(c, g, s) {
  c.save();
  c.lineWidth = 1;
  gridText(c);
  for (let k = 0; k < FREQS.length; k++) {
    if (FREQS[k] < s.low * 0.999 || FREQS[k] > s.high * 1.001) continue;
    const x = xOf(FREQS[k], g, s);
    c.globalAlpha = 0.12;
    c.beginPath();
    c.moveTo(x, g.y0);
    c.lineTo(x, g.y1);
    c.moveTo(x, g.h0);
    c.lineTo(x, g.h1);
    c.stroke();
    c.globalAlpha = GRID_LABEL_ALPHA;
    c.fillText(FLABELS[k], x + 2, f.h - 4);
  }
  const [hi, lo, step] = respRange();
  // in a low window every other line is named
  const rEvery = (g.y1 - g.y0) / ((hi - lo) / step) < 12 ? 2 : 1;
  for (let v = hi, n = 0; v >= lo; v -= step, n++) {
    const y = yResp(v, g);
    c.globalAlpha = v === 0 ? 0.25 : 0.1;
    c.beginPath();
    c.moveTo(g.x0, y);
    c.lineTo(g.x1, y);
    c.stroke();
    c.globalAlpha = GRID_LABEL_ALPHA;
    if (n % rEvery === 0) c.fillText(String(v), 4, y + 3);
  }
  const hEvery = (g.h1 - g.h0) / ((HARM_TOP_DB - HARM_BOT_DB) / 20) < 12 ? 2 : 1;
  for (let v = HARM_TOP_DB, n = 0; v >= HARM_BOT_DB; v -= 20, n++) {
    const y = yHarm(v, g);
    c.globalAlpha = 0.1;
    c.beginPath();
    c.moveTo(g.x0, y);
    c.lineTo(g.x1, y);
    c.stroke();
    c.globalAlpha = GRID_LABEL_ALPHA;
    if (n % hEvery === 0) c.fillText(f.response.pct ? pctText(v) : String(v), 2, y + 3);
  }
  c.fillText(f.response.abs ? 'dBFS' : 'dB re 1k', g.x0 + 2, g.y0 + 9);
  const what = f.response.run.result && f.response.run.result.stepped ? 'THD, THD+N' : 'THD, H2–H5';
  c.fillText(what + (f.response.pct ? ' (%)' : ' (dB)'), g.x0 + 2, g.h0 + 9);
  c.restore();
}

// A line through the grid's points: v[i] on the scale y where drawn(i),
// broken where it is not or v[i] is no number.
function trace(c, grid, v, y, g, s, drawn) {
  c.beginPath();
  let pen = false;
  for (let i = 0; i < grid.length; i++) {
    if (!Number.isFinite(v[i]) || !drawn(i)) {
      pen = false;
      continue;
    }
    const x = xOf(grid[i], g, s),
      yy = y(v[i], g);
    if (pen) c.lineTo(x, yy);
    else c.moveTo(x, yy);
    pen = true;
  }
  c.stroke();
}
const ALL = () => true;
// The cursor's line across the plot, where the pointer is.
function cursorLine(c, g) {
  if (f.cursorX === null) return;
  c.globalAlpha = 0.5;
  c.lineWidth = 1;
  c.beginPath();
  c.moveTo(f.cursorX, g.y0);
  c.lineTo(f.cursorX, g.h1);
  c.stroke();
}
// One curve: values v on the grid, where pick[i] is 1 (every point with pick null).
function curve(c, grid, v, y, g, s, pick) {
  trace(c, grid, v, y, g, s, pick === null ? ALL : (i) => pick[i] === 1);
}
// Where a harmonic is under its floor: its floor, dotted and dim (a bound, not a value).
function unread(c, grid, floor, readable, g, s) {
  trace(c, grid, floor, yHarm, g, s, (i) => readable[i] !== 1);
}

function harmChannel(r) {
  if (r.stepped) {
    for (let c = 0; c < 2; c++) if (r.readings.some((x) => x.channels[c] && x.channels[c].present)) return c;
    return 0;
  }
  for (let c = 0; c < r.channels.length; c++) if (r.channels[c].present) return c;
  return 0;
}

// A stepped result's values per step: levels of channel c (re its 1 kHz step,
// or dBFS), THD or THD+N (dB re the fundamental); NaN where not read.
const pctDb = (p) => (p > 0 ? 20 * Math.log10(p / 100) : NaN);
function steppedLevels(r, c) {
  const at1k = r.readings.find((x) => Math.abs(x.hz / 1000 - 1) < 0.01);
  const ref = at1k && at1k.channels[c] && at1k.channels[c].present ? at1k.channels[c].levelDbfs : NaN;
  return r.readings.map((x) => {
    const ch = x.channels[c];
    if (!ch || !ch.present) return NaN;
    return f.response.abs ? ch.levelDbfs : ch.levelDbfs - ref;
  });
}
function steppedDist(r, c, key) {
  return r.readings.map((x) => (x.channels[c] && x.channels[c].present ? pctDb(x.channels[c][key]) : NaN));
}

// Stepped: points joined per step, L solid and R dashed above; THD solid and
// THD+N dashed below.
function drawStepped(c, r, g, s) {
  const hz = r.readings.map((x) => x.hz);
  const dots = (v, y) => {
    for (let i = 0; i < hz.length; i++)
      if (Number.isFinite(v[i])) c.fillRect(xOf(hz[i], g, s) - 1.5, y(v[i], g) - 1.5, 3, 3);
  };
  c.lineWidth = 1.5;
  for (let ch = 0; ch < 2; ch++) {
    const v = steppedLevels(r, ch);
    c.globalAlpha = ch === 0 ? 1 : 0.7;
    c.setLineDash(ch === 0 ? [] : [5, 3]);
    curve(c, hz, v, yResp, g, s, null);
    dots(v, yResp);
  }
  const hc = harmChannel(r);
  const thd = steppedDist(r, hc, 'thd'),
    thdn = steppedDist(r, hc, 'thdn');
  c.globalAlpha = 1;
  c.setLineDash([]);
  curve(c, hz, thd, yHarm, g, s, null);
  dots(thd, yHarm);
  c.globalAlpha = 0.7;
  c.setLineDash([5, 3]);
  curve(c, hz, thdn, yHarm, g, s, null);
  c.setLineDash([]);
  dots(thdn, yHarm);
  c.font = '9px monospace';
  c.globalAlpha = GRID_LABEL_ALPHA;
  const last = (v) => {
    for (let i = v.length - 1; i >= 0; i--) if (Number.isFinite(v[i])) return i;
    return -1;
  };
  for (const [name, v, dy] of [
    ['THD', thd, 10],
    ['THD+N', thdn, -6],
  ]) {
    const i = last(v);
    if (i >= 0) c.fillText(name, Math.min(g.x1 + 2, xOf(hz[i], g, s) + 4), yHarm(v[i], g) + dy);
  }
  for (let ch = 0; ch < 2; ch++) {
    const v = steppedLevels(r, ch),
      i = last(v);
    if (i >= 0) c.fillText(ch ? 'R' : 'L', Math.min(g.x1 + 2, xOf(hz[i], g, s) + 4), yResp(v[i], g) + (ch ? 13 : 3));
  }
}

const shown = { figures: '', cursor: '', status: '', key: '' };

function drawResult(c) {
  const g = geom(),
    s = span();
  grid(c, g, s);
  const r = f.response.run.result;
  c.textBaseline = 'alphabetic';
  c.font = '10px ui-monospace, monospace';
  if (r && r.stepped) {
    c.globalAlpha = 0.9;
    c.textAlign = 'left';
    c.fillText(shown.figures, g.x0 + 4, g.y1 - 5);
    drawStepped(c, r, g, s);
    cursorLine(c, g);
  } else if (r) {
    c.globalAlpha = 0.9;
    c.textAlign = 'left';
    c.fillText(shown.figures, g.x0 + 4, g.y1 - 5);
    c.lineWidth = 1.5;
    // the response: L solid, R dashed
    for (let ch = 0; ch < r.curves.length; ch++) {
      const cur = r.curves[ch];
      c.globalAlpha = ch === 0 ? 1 : 0.7;
      c.setLineDash(ch === 0 ? [] : [5, 3]);
      curve(c, cur.grid, f.response.abs ? cur.dbfs : cur.rel, yResp, g, s, null);
    }
    c.setLineDash([]);
    const cur = r.curves[harmChannel(r)];
    c.lineWidth = 1;
    for (let j = 0; j < cur.harmDb.length && j < HARM_NAMES.length; j++) {
      c.globalAlpha = 0.55;
      curve(c, cur.grid, cur.harmDb[j], yHarm, g, s, cur.readable[j]);
      c.globalAlpha = 0.25;
      c.setLineDash([1, 3]);
      unread(c, cur.grid, cur.floorDb[j], cur.readable[j], g, s);
      c.setLineDash([]);
    }
    c.lineWidth = 1.5;
    c.globalAlpha = 1;
    curve(c, cur.grid, cur.thdDb, yHarm, g, s, cur.thdReadable);
    // names at each curve's last readable point
    c.font = '9px monospace';
    c.globalAlpha = GRID_LABEL_ALPHA;
    c.textAlign = 'left';
    const label = (name, v, pick, y) => {
      for (let i = cur.grid.length - 1; i >= 0; i--) {
        if (Number.isFinite(v[i]) && (pick === null || pick[i] === 1)) {
          c.fillText(name, Math.min(g.x1 + 2, xOf(cur.grid[i], g, s) + 2), y(v[i], g) + 3);
          return;
        }
      }
    };
    for (let j = 0; j < cur.harmDb.length && j < HARM_NAMES.length; j++)
      label(HARM_NAMES[j], cur.harmDb[j], cur.readable[j], yHarm);
    label('THD', cur.thdDb, cur.thdReadable, (v, gg) => yHarm(v, gg) - 8);
    // (R's name under L's, where the two lie together)
    for (let ch = 0; ch < r.curves.length; ch++) {
      label(
        ch ? 'R' : 'L',
        f.response.abs ? r.curves[ch].dbfs : r.curves[ch].rel,
        null,
        ch ? (v, gg) => yResp(v, gg) + 10 : yResp
      );
    }
    cursorLine(c, g);
  }
  if (shown.status) {
    c.font = '11px ui-monospace, monospace';
    c.textAlign = 'center';
    c.globalAlpha = 0.9;
    c.fillText(shown.status, f.w / 2, g.y0 + (g.y1 - g.y0) / 2);
  }
  c.globalAlpha = 1;
  c.lineWidth = 1.5;
  c.textAlign = 'left';
}

// The grid point nearest frequency f.
function pointAt(grid, hz) {
  let best = 0;
  for (let i = 1; i < grid.length; i++)
    if (Math.abs(Math.log(grid[i] / hz)) < Math.abs(Math.log(grid[best] / hz))) best = i;
  return best;
}
const db1 = (v) => (Number.isFinite(v) ? v.toFixed(1) : '—');
function harmText(cur, j, i) {
  const v = j < 0 ? cur.thdDb[i] : cur.harmDb[j][i];
  const ok = j < 0 ? cur.thdReadable[i] : cur.readable[j][i];
  const fl = j < 0 ? cur.thdFloorDb[i] : cur.floorDb[j][i];
  if (!Number.isFinite(v) && !Number.isFinite(fl)) return '—';
  if (!ok) return '<' + (f.response.pct ? pctText(fl) : db1(fl));
  return f.response.pct ? pctText(v) : db1(v);
}
function steppedCursorText(r, hz) {
  const i = pointAt(
    r.readings.map((x) => x.hz),
    hz
  );
  const parts = ['STEP · ' + r.readings[i].name + ' Hz'];
  for (let ch = 0; ch < 2; ch++)
    parts.push((ch ? 'R ' : 'L ') + db1(steppedLevels(r, ch)[i]) + (f.response.abs ? ' dBFS' : ' dB'));
  const hc = harmChannel(r),
    x = r.readings[i].channels[hc];
  const one = (p) => (!x || !x.present ? '—' : f.response.pct ? pctText(pctDb(p)) : db1(pctDb(p)));
  parts.push(
    (hc ? 'R' : 'L') + ': THD ' + one(x && x.thd) + ' THD+N ' + one(x && x.thdn) + (f.response.pct ? '' : ' dB')
  );
  return parts.join(' · ');
}

// What the cursor reads at frequency hz, for the frame given.
export function responseCursorText(frame, hz) {
  f = frame;
  const r = f.response.run.result;
  if (!r) return '';
  if (r.stepped) return steppedCursorText(r, hz);
  const cur0 = r.curves[0];
  const i = pointAt(cur0.grid, hz);
  const parts = ['RESP · ' + fmtSweepHz(cur0.grid[i])];
  const names = ['L', 'R'];
  for (let ch = 0; ch < r.curves.length; ch++) {
    const cur = r.curves[ch];
    parts.push(names[ch] + ' ' + db1(f.response.abs ? cur.dbfs[i] : cur.rel[i]) + (f.response.abs ? ' dBFS' : ' dB'));
  }
  const h = r.curves[harmChannel(r)];
  const hs = [];
  for (let j = 0; j < h.harmDb.length && j < HARM_NAMES.length; j++) hs.push(HARM_NAMES[j] + ' ' + harmText(h, j, i));
  hs.push('THD ' + harmText(h, -1, i));
  parts.push(names[harmChannel(r)] + ': ' + hs.join(' ') + (f.response.pct ? '' : ' dB'));
  return parts.join(' · ');
}

function figures(r) {
  if (r.stepped) {
    const read = r.readings.filter((x) => x.channels.some((c) => c.present)).length;
    return (
      'stepped · ' +
      read +
      ' of ' +
      r.readings.length +
      ' steps at ' +
      r.levelDbfs.toFixed(1) +
      ' dBFS · out ' +
      r.rate +
      ' Hz · in ' +
      r.inputRate +
      ' Hz'
    );
  }
  const ch = r.channels.filter((x) => x.present).length;
  const delay = 'delay ' + (Number.isFinite(r.delayMs) ? fmtDelayMs(r.delayMs) : '—');
  const one = ch < r.curves.length ? ' · one channel returned' : '';
  // shorter in a narrow window
  if (f.w < 600)
    return (
      delay +
      ' · ' +
      r.seconds +
      ' s · ' +
      r.levelDbfs.toFixed(1) +
      ' dBFS · ' +
      r.rate +
      '/' +
      r.inputRate +
      ' Hz' +
      one
    );
  return (
    delay +
    ' · sweep ' +
    r.seconds +
    ' s at ' +
    r.levelDbfs.toFixed(1) +
    ' dBFS · out ' +
    r.rate +
    ' Hz · in ' +
    r.inputRate +
    ' Hz' +
    one
  );
}

function statusText() {
  if (f.response.run.phase === 'preparing') return 'PREPARING THE SWEEP…';
  if (f.response.run.phase === 'sweeping')
    return (
      (f.response.run.stepped ? 'STEPPING… ' : 'SWEEPING… ') + 10 * Math.floor(f.response.run.recorded * 10) + ' %'
    );
  if (f.response.run.phase === 'analyzing') return 'ANALYSING…';
  if (!f.response.run.result && f.response.run.stepped)
    return 'MEASURE steps a tone through 1/3 octaves on the output at LEVEL ' + f.response.level.toFixed(1) + ' dBFS';
  if (!f.response.run.result)
    return (
      'MEASURE plays a ' +
      f.response.run.seconds +
      ' s sweep on the output at LEVEL ' +
      f.response.level.toFixed(1) +
      ' dBFS'
    );
  return '';
}

// The picture's key: what it shows (the progress in tens of per cent: each
// change redraws the display, which costs a software-painted window much).
function respStill() {
  const status = statusText();
  const cx =
    f.response.run.result && f.cursorX !== null && f.cursorX >= 0 && f.cursorX <= f.w ? Math.round(f.cursorX) : -1;
  const key =
    f.response.run.shown +
    '|' +
    status +
    '|' +
    cx +
    '|' +
    (f.response.abs ? 1 : 0) +
    (f.response.pct ? 1 : 0) +
    (f.grid ? 1 : 0) +
    '|' +
    f.w +
    'x' +
    f.h;
  if (key === shown.key) return false;
  shown.key = key;
  shown.status = status;
  shown.figures = f.response.run.result ? figures(f.response.run.result) : '';
  if (cx >= 0) {
    const g = geom(),
      s = span();
    shown.cursor = responseCursorText(f, fAt(Math.min(g.x1, Math.max(g.x0, cx)), g, s));
  } else shown.cursor = f.response.run.result ? 'RESPONSE · ' + shown.figures : 'RESPONSE';
  return true;
}

function drawResponse(frame) {
  f = frame;
  if (shown.key === '') respStill();
  paint(drawResult);
  return shown.cursor;
}

// Whether the picture is the one drawn last (taking note of the new one),
// and the readout on frames it is not drawn.
function responseStill(frame) {
  f = frame;
  return !respStill();
}
function responseReadout() {
  return shown.cursor;
}

// The lines and figures: their glow lies over them. A still picture.
export const responseView = {
  glow: 'over',
  damage: false,
  uses: { response: true },
  draw: drawResponse,
  still: responseStill,
  readout: responseReadout,
};
