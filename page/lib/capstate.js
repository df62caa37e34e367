// Capture state: the host's `helper-state` payloads, and the words the hint
// line uses for them.
//
// A state is { route: 'system'|'input'|'', state, reason }. The helper
// reports running, lost, rebuilding, fallback and idle (no route chosen); the
// host adds restarting, "helper missing" and stalled (a route that should
// stream has delivered nothing for a while).

const STATES = new Set([
  'running',
  'lost',
  'rebuilding',
  'fallback',
  'restarting',
  'helper missing',
  'idle',
  'stalled',
]);

// The payload of a `helper-state` event (an object, or its JSON text). Returns
// { route, state, reason } with texts, or null for anything else.
export function parseCaptureState(payload) {
  let v = payload;
  if (typeof v === 'string') {
    try {
      v = JSON.parse(v);
    } catch (e) {
      return null;
    }
  }
  if (!v || typeof v !== 'object' || Array.isArray(v)) return null;
  if (typeof v.state !== 'string' || !STATES.has(v.state)) return null;
  const route = v.route === 'system' || v.route === 'input' ? v.route : '';
  const reason = typeof v.reason === 'string' ? v.reason : '';
  return { route, state: v.state, reason };
}

export const HINT_NO_SERVER = 'No sound server is running: capture paused. It resumes when one starts.';
export const HINT_HELPER_MISSING = 'Capture helper missing: reinstall TRACELUX.';
export const HINT_INPUT_GONE = 'Input device gone: showing System.';
export const HINT_INPUT_NOT_FOUND = 'Input device not found: showing System.';
export const HINT_INPUT_FAILED = 'Input device could not start: showing System.';
export const HINT_RESTARTING = 'Capture helper stopped: starting it again.';
export const HINT_RECONNECTING = 'Capture lost: reconnecting.';
export const HINT_NO_OUTPUT = 'No output device to capture: capture paused.';
export const HINT_CAPTURE_FAILED = 'Capture could not start: trying again.';
export const HINT_STALLED = 'Capture stalled: no samples are arriving.';

// The hint for a state, or null when capture runs normally (the route's own
// hint stands).
export function captureHint(s) {
  if (!s) return null;
  if (s.state === 'helper missing') return HINT_HELPER_MISSING;
  if (s.state === 'restarting') return HINT_RESTARTING;
  if (s.state === 'stalled') return HINT_STALLED;
  if (s.reason === 'no-server') return HINT_NO_SERVER;
  if (s.state === 'fallback') {
    if (s.reason === 'input-not-found') return HINT_INPUT_NOT_FOUND;
    if (s.reason === 'input-failed') return HINT_INPUT_FAILED;
    return HINT_INPUT_GONE;
  }
  if (s.state === 'rebuilding') return HINT_RECONNECTING;
  if (s.state === 'lost') return s.reason === 'no-output' ? HINT_NO_OUTPUT : HINT_CAPTURE_FAILED;
  return null;
}

// True when the helper finds no sound server (whatever it captures).
export function serverGone(s) {
  return !!s && s.reason === 'no-server';
}

// True when capture does not deliver: the LIVE dot and the "no device" text
// must not pretend otherwise.
export function captureDown(s) {
  return !!s && s.state !== 'running' && s.state !== 'fallback';
}
