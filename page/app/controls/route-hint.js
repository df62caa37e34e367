// The hint of a native route (System, Live Input), unless the capture state
// has something more urgent to say (lib/capstate.js).
import { captureHint } from '../../lib/capstate.js';
import { state } from '../state.js';
import { hint, heldHint, releaseHint } from '../status.js';
import { host } from '../host/bridge.js';
import { on } from '../events.js';

let routeHintText = '',
  routeHintFull = '';
// `full`: the hint with the device's whole name, for the tooltip.
export function showRouteHint(text, full) {
  routeHintText = text;
  routeHintFull = full || '';
  if (heldHint()) return;
  const urgent = captureHint(state.capState);
  if (urgent) hint(urgent);
  else hint(text, routeHintFull);
}
// A new capture state: the hint of a native route follows it.
export function refreshRouteHint() {
  if (host && (state.src === 'system' || state.src === 'mic')) showRouteHint(routeHintText, routeHintFull);
}

// The helper's capture state (see host/capture.js). Only a change in what
// the state has to say is news that ends a held message: the first state this
// page hears, one said again, or the route the page asked for stopping and
// starting (idle, then running) are not.
let lastSaid = null;
export function startRouteHint() {
  on('capture-state', (s) => {
    const said = captureHint(s) || '';
    if (lastSaid !== null && said !== lastSaid) releaseHint();
    lastSaid = said;
    refreshRouteHint();
  });
}
