// The unit control (dBFS, dBu, dBV, V): the unit the levels view, the scope's
// and spectrum's readouts and axes, the harmonics' fundamental and the
// generator's LEVEL read in. A unit that needs a calibration the source does
// not have is greyed out, and a click on it says how to calibrate.
import { UNITS, unitsOffered } from '../../lib/units.js';
import { state } from '../state.js';
import { hint } from '../status.js';
import { on } from '../events.js';
import {
  units,
  chooseUnit,
  loadUnits,
  inputDevice,
  inputRatio,
  unitNow,
  genLevelText,
  OUTPUT_KEY,
} from '../unit-state.js';

const unitEl = document.getElementById('unit');
const levelRdEl = document.getElementById('levelRd');

// How to get a calibrated unit, for the source analysed now.
export function howToCalibrate() {
  const d = inputDevice();
  if (d.key === OUTPUT_KEY) {
    return (
      'The generator reads in dBFS until its output is calibrated: open Calibrate, play a sine on the output ' +
      '(MONITOR on), measure it with a voltmeter and enter the reading under Output.'
    );
  }
  return (
    `${d.name} reads in dBFS until it is calibrated: feed a steady tone (for example 1 kHz) to it, ` +
    'open Calibrate on the levels view and enter what your voltmeter reads.'
  );
}

export function syncUnitControl() {
  const offered = unitsOffered(inputRatio());
  const shown = unitNow();
  for (const b of unitEl.querySelectorAll('button')) {
    const u = b.dataset.unit;
    const can = offered.includes(u);
    b.classList.toggle('on', u === shown);
    b.classList.toggle('uncal', !can);
    b.title = can
      ? `read the levels in ${u === 'V' ? 'volts (V RMS, peaks in Vpk)' : u}`
      : `${u} needs a calibration of this source: open Calibrate`;
  }
  levelRdEl.textContent = genLevelText(state.genLevel);
}

let sourceKey = '';
let noticeSaid = false;

// Loads the stored unit and calibrations and wires the control.
export function startUnitControl() {
  unitEl.addEventListener('click', (e) => {
    const b = e.target.closest('button');
    if (!b || !unitEl.contains(b) || !UNITS.includes(b.dataset.unit)) return;
    const u = b.dataset.unit;
    if (!unitsOffered(inputRatio()).includes(u)) {
      hint(howToCalibrate());
      return;
    }
    chooseUnit(u);
  });

  on('units-changed', syncUnitControl);
  on('settings-changed', syncUnitControl);

  // The source (or its device) changes without an event of its own: followed
  // here, a few times a second, along with the stored calibrations' notice,
  // said once the page is on.
  setInterval(() => {
    const k = inputDevice().key + ' ' + state.channelPair;
    if (k !== sourceKey) {
      sourceKey = k;
      units.revision++; // the views redraw their scales for the new source
      syncUnitControl();
    }
    if (!noticeSaid && state.power === 'on' && units.storeNotice) {
      noticeSaid = true;
      hint(units.storeNotice);
    }
  }, 300);

  loadUnits();
}
