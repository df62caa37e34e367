// The hint of a native route (System, Live Input), unless the capture state
// has something more urgent to say (lib/capstate.js).
import { captureHint } from '../../lib/capstate.js';
import { state } from '../state.js';
import { hint } from '../status.js';
import { host } from '../host/bridge.js';
import { on } from '../events.js';

let routeHintText = '';
export function showRouteHint(text) {
  routeHintText = text;
  hint(captureHint(state.capState) || text);
}
// A new capture state: the hint of a native route follows it.
export function refreshRouteHint() {
  if (host && (state.src === 'system' || state.src === 'mic')) showRouteHint(routeHintText);
}

// The helper's capture state changed (see host/capture.js).
on('capture-state', () => refreshRouteHint());
