// The hint of a native route (System, Live Input), unless the capture state
// has something more urgent to say (lib/capstate.js).
import { captureHint } from '../../lib/capstate.js';
import { state } from '../state.js';
import { hint } from '../status.js';
import { host } from '../host/bridge.js';
import { on } from '../events.js';

let routeHintText = '', routeHintFull = '';
// `full`: the hint with the device's whole name, for the tooltip.
export function showRouteHint(text, full) {
  routeHintText = text;
  routeHintFull = full || '';
  const urgent = captureHint(state.capState);
  if (urgent) hint(urgent);
  else hint(text, routeHintFull);
}
// A new capture state: the hint of a native route follows it.
export function refreshRouteHint() {
  if (host && (state.src === 'system' || state.src === 'mic')) showRouteHint(routeHintText, routeHintFull);
}

// The helper's capture state changed (see host/capture.js).
on('capture-state', () => refreshRouteHint());
