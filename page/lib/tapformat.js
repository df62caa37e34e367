// The format the native sample stream announces: `tap-format` payloads.

// { rate, channels } of a payload (an object or its JSON text), or null when
// it is malformed: not JSON, not an object, or without a whole rate of 1000 to
// 1000000 Hz and a whole channel count of 1 to 64.
export function parseTapFormat(p) {
  if (typeof p === 'string') {
    try { p = JSON.parse(p); } catch (e) { return null; }
  }
  if (!p || typeof p !== 'object' || Array.isArray(p)) return null;
  const { rate, channels } = p;
  if (!Number.isInteger(rate) || rate < 1000 || rate > 1000000) return null;
  if (!Number.isInteger(channels) || channels < 1 || channels > 64) return null;
  return { rate, channels };
}
