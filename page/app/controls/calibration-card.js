// The calibration card, opened from the levels view. Input: with a steady
// tone at the input, the user enters what a voltmeter reads of it; the
// tone's RMS at that moment gives the ratio kept for the device and channel
// pair. Output: with the generator's sine playing on the output, the same
// for the output, after which LEVEL can be set in dBu, dBV or volts.
import { checkTone, toneText, takeInput, takeOutput, MIN_READINGS } from '../../lib/caltake.js';
import { ratioText } from '../../lib/calline.js';
import { genFreqText } from '../../lib/fmt.js';
import { isRatio } from '../../lib/units.js';
import { parseMeterReading } from '../../lib/calentry.js';
import { state, store } from '../state.js';
import { hint } from '../status.js';
import { emit } from '../events.js';
import { meterReadings } from '../measure/meters.js';
import { harmAnalyse } from '../measure/harmonics.js';
import { applyGen } from '../audio/generator.js';
import {
  units,
  inputDevice,
  sourcePair,
  inputRatio,
  outputRatio,
  setInputCalibration,
  setOutputCalibration,
  resetDevice,
  genLevelFor,
  genLevelText,
  chooseUnit,
  OUTPUT_KEY,
} from '../unit-state.js';

const el = (tag, cls, text) => {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
};
function unitSelect(id, units) {
  const s = el('select');
  s.id = id;
  for (const [v, t] of units) {
    const o = el('option', '', t);
    o.value = v;
    s.append(o);
  }
  return s;
}
function entry(id, placeholder) {
  const i = el('input');
  i.id = id;
  i.type = 'text';
  i.placeholder = placeholder;
  i.spellcheck = false;
  i.autocomplete = 'off';
  return i;
}
// A line of text, by its id.
function line(id) {
  const d = el('div', 'calline');
  d.id = id;
  return d;
}
// A button of class cls: [id, text, title].
function button(cls, [id, text, title]) {
  const b = el('button', cls, text);
  b.id = id;
  b.title = title;
  return b;
}
const METER_UNITS = [
  ['V', 'V RMS'],
  ['dBu', 'dBu'],
  ['dBV', 'dBV'],
];

// The card, built once.
const mask = el('div');
mask.id = 'calmask';
mask.hidden = true;
const card = el('div', 'calcard');
card.setAttribute('role', 'dialog');
card.setAttribute('aria-label', 'Calibrate');
const head = el('div', 'bughead');
const title = el('span', 'bugtitle', 'Calibrate');
const closeBtn = button('', ['calx', '✕', 'close — Escape']);
head.append(title, closeBtn);

// One side of the card: a row with what the meter reads (entry readId, its
// unit readId + 'unit') and the button that takes it, and a row with the
// calibration that holds now (readId + 'now') and the button that forgets
// it. take, reset: [id, text, title] of the buttons.
function sideRows(readId, example, take, reset) {
  const read = entry(readId, example);
  const unit = unitSelect(readId + 'unit', METER_UNITS);
  const takeBtn = button('bugbtn accent', take);
  const row = el('div', 'calrow');
  row.append(el('span', 'cap', 'Meter reads'), read, unit, takeBtn);
  const now = line(readId + 'now');
  const resetBtn = button('bugbtn', reset);
  const nowRow = el('div', 'calrow');
  nowRow.append(now, resetBtn);
  return { read, unit, take: takeBtn, row, now, reset: resetBtn, nowRow };
}

const inHead = el('div', 'calsec', 'Input');
const inDevice = line('caldevice');
const toneLine = line('caltone');
const outHead = el('div', 'calsec', 'Output (generator)');
const genLine = line('calgen');
// The input's and the output's rows: entry id, example, take and reset buttons.
const [input, output] = [
  [
    'calin',
    'e.g. 1.228 V',
    ['caltake', 'Calibrate input', "take the tone's level now and keep what the meter reads for this device"],
    ['calreset', 'Reset device', 'forget every calibration of this device'],
  ],
  [
    'calout',
    'e.g. 245 mV',
    ['caltakeout', 'Calibrate output', "keep what the meter reads of the generator's sine at the output"],
    ['calresetout', 'Reset output', "forget the output's calibration"],
  ],
].map((side) => sideRows(...side));
const { read: inRead, unit: inUnit, take: inTake, now: inNow, reset: inReset } = input;
const { read: outRead, unit: outUnit, take: outTake, now: outNow, reset: outReset } = output;

const levelRead = entry('callevel', 'e.g. +4 dBu');
const levelUnit = unitSelect('callevelunit', [
  ['dBu', 'dBu'],
  ['dBV', 'dBV'],
  ['V', 'V RMS'],
  ['dBFS', 'dBFS'],
]);
const levelSet = button('bugbtn', [
  'callevelset',
  'Set LEVEL',
  "set the generator's LEVEL to this level at the output",
]);
const levelRow = el('div', 'calrow');
levelRow.append(el('span', 'cap', 'Level'), levelRead, levelUnit, levelSet);

const said = el('div', 'calsaid');
said.id = 'calsaid';
said.setAttribute('aria-live', 'polite');

const body = el('div', 'bugbody');
body.append(
  inHead,
  inDevice,
  toneLine,
  input.row,
  input.nowRow,
  outHead,
  genLine,
  output.row,
  output.nowRow,
  levelRow,
  said
);
card.append(head, body);
mask.append(card);
// The tone as the meters read it: the newest second of RMS readings per
// channel (dBFS), a reading every 100 ms while the card is open.
const READ_MS = 100,
  READINGS = 10;
const tone = { levels: [[], []], key: '', timer: 0, last: null };
function readTone() {
  const key = inputDevice().key + ' ' + sourcePair();
  if (key !== tone.key) {
    // another source: its readings start afresh
    tone.key = key;
    tone.levels = [[], []];
  }
  const push = (r, v) => {
    r.push(typeof v === 'number' ? v : NaN);
    if (r.length > READINGS) r.shift();
  };
  push(tone.levels[0], meterReadings.rmsDbL);
  push(tone.levels[1], meterReadings.rmsDbR);
  let f0 = NaN;
  try {
    const h = harmAnalyse();
    if (h && !h.noSig) f0 = h.f0;
  } catch (e) {
    f0 = NaN;
  }
  tone.last = checkTone(tone.levels, f0);
  show();
}

function genState() {
  return { on: state.genOn && state.monOn, wave: state.genType, levelDbfs: state.genLevel };
}

function show() {
  const d = inputDevice();
  const isGen = d.key === OUTPUT_KEY;
  inDevice.textContent = isGen
    ? 'The source is the generator: choose System or Live Input to calibrate an input.'
    : `${d.name} · channels ${sourcePair()}`;
  const t = tone.last;
  toneLine.textContent = isGen ? '' : t && t.ok ? 'Tone: ' + toneText(t) : 'Tone: ' + (t ? t.reason : '—');
  toneLine.classList.toggle('bad', !isGen && !!t && !t.ok && tone.levels[0].length >= MIN_READINGS);
  inTake.disabled = isGen;
  const r = isGen ? null : inputRatio();
  inNow.textContent = isRatio(r) ? '0 dBFS RMS = ' + ratioText(r) : 'Not calibrated: levels read in dBFS.';
  inReset.disabled = isGen || !hasDeviceCal(d.key);
  const g = genState();
  genLine.textContent =
    `Generator: ${state.genOn ? 'on' : 'off'}, ${state.genType === 'sine' ? 'sine' : state.genType} ` +
    `${genFreqText(state.genType, state.genFreq)} at LEVEL ${genLevelText(state.genLevel)}` +
    (g.on ? ' (on the output)' : state.genOn ? ' (MONITOR is off: not on the output)' : '');
  const o = outputRatio();
  outNow.textContent = isRatio(o) ? '0 dBFS RMS = ' + ratioText(o) : 'Not calibrated: LEVEL reads in dB re full scale.';
  outReset.disabled = !isRatio(o);
}
function hasDeviceCal(key) {
  return units.cal.has(key);
}

function say(text, bad = false) {
  said.textContent = text;
  said.classList.toggle('bad', bad);
}

export function openCalibration(on = true) {
  mask.hidden = !on;
  clearInterval(tone.timer);
  if (!on) return;
  tone.key = '';
  say('');
  readTone();
  tone.timer = setInterval(readTone, READ_MS);
  inRead.focus();
}
export function calibrationOpen() {
  return !mask.hidden;
}

// Input: the tone's level now and the meter's reading.
export function calibrateInput(text = inRead.value, unit = inUnit.value) {
  const r = takeInput(tone.last, text, unit);
  if (!r.ok) {
    say(r.reason, true);
    return r;
  }
  if (!setInputCalibration(r.ratio)) hint('The calibration could not be stored: it holds until the window closes.');
  const e = parseMeterReading(text, unit);
  if (units.chosen === 'dBFS') chooseUnit(e.ok ? e.unit : 'V');
  say(
    `Calibrated ${inputDevice().name}: the tone reads ${toneText(tone.last)}, the meter ${text.trim()}` +
      (/[a-zµμ]\s*$/i.test(text.trim()) ? '' : ' ' + unit) +
      '.'
  );
  show();
  return r;
}

export function calibrateOutput(text = outRead.value, unit = outUnit.value) {
  if (state.genOn && !state.monOn) {
    const reason = 'Turn MONITOR on: the tone must play on the output to be measured.';
    say(reason, true);
    return { ok: false, reason };
  }
  const r = takeOutput(genState(), text, unit);
  if (!r.ok) {
    say(r.reason, true);
    return r;
  }
  if (!setOutputCalibration(r.ratio)) hint('The calibration could not be stored: it holds until the window closes.');
  if (units.chosen === 'dBFS') {
    const e = parseMeterReading(text, unit);
    chooseUnit(e.ok ? e.unit : 'V');
  }
  say(`Output calibrated: LEVEL now reads ${genLevelText(state.genLevel)}.`);
  show();
  return r;
}

// LEVEL from a level typed in a unit; a level the output cannot give is
// refused, saying the nearest it can.
export function setGenLevel(text = levelRead.value, unit = levelUnit.value) {
  const num = Number(
    String(text)
      .trim()
      .replace(',', '.')
      .replace(/[\u2212]/g, '-')
      .replace(/\s*(dBu|dBV|dBFS|V)$/i, '')
  );
  const r = genLevelFor(num, unit);
  if (!r.ok) {
    say(r.reason, true);
    return r;
  }
  state.genLevel = r.dbfs;
  store('level', state.genLevel);
  applyGen();
  emit('settings-changed');
  say(`LEVEL set: ${genLevelText(state.genLevel)} (${state.genLevel.toFixed(2)} dB re full scale).`);
  show();
  return r;
}

// Puts the card (hidden) in the page and wires it.
export function startCalibrationCard() {
  document.body.append(mask);
  inTake.addEventListener('click', () => calibrateInput());
  outTake.addEventListener('click', () => calibrateOutput());
  levelSet.addEventListener('click', () => setGenLevel());
  inRead.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') calibrateInput();
  });
  outRead.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') calibrateOutput();
  });
  levelRead.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') setGenLevel();
  });
  inReset.addEventListener('click', () => {
    const d = inputDevice();
    resetDevice(d.key);
    say(`${d.name}: calibration removed; its levels read in dBFS.`);
    show();
  });
  outReset.addEventListener('click', () => {
    setOutputCalibration(null);
    say('Output calibration removed; LEVEL reads in dB re full scale.');
    show();
  });
  closeBtn.addEventListener('click', () => openCalibration(false));
  mask.addEventListener('click', (e) => {
    if (e.target === mask) openCalibration(false);
  });
  window.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && !mask.hidden) {
      e.preventDefault();
      openCalibration(false);
    }
  });
  document.getElementById('calopen').addEventListener('click', () => openCalibration(mask.hidden));
}
