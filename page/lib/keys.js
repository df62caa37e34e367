// The window's keys: what a key press does, and the list the "?" overlay
// and the manual show.

// What a key-down does: 'quit', 'fullscreen', 'help', 'hold', 'view:<mode>'
// or null. ev: { key, ctrlKey, metaKey, altKey }. The display-state keys
// (M, 1 to 4) and R have their own handlers.
const VIEW_KEYS = { s: 'scope', f: 'spectrum', p: 'phase', l: 'levels', h: 'harmonics', e: 'response' };
export function keyAction(ev) {
  const k = ev.key;
  if (ev.ctrlKey && !ev.altKey && !ev.metaKey && (k === 'q' || k === 'Q')) return 'quit';
  if (k === 'F11') return 'fullscreen';
  if (ev.ctrlKey || ev.metaKey || ev.altKey) return null;
  if (k === '?') return 'help';
  if (k === ' ' || k === 'Spacebar') return 'hold';
  const v = typeof k === 'string' && k.length === 1 ? VIEW_KEYS[k.toLowerCase()] : undefined;
  return v ? 'view:' + v : null;
}

// Whether the element with the focus takes the keys as text (a text field),
// so that the window's keys leave them to it. A slider or a list does not:
// it keeps its arrow keys, and letters, digits and Space stay the window's.
// el: { tagName, type, isContentEditable } or null.
export function takesText(el) {
  if (!el) return false;
  if (el.isContentEditable || el.tagName === 'TEXTAREA') return true;
  return el.tagName === 'INPUT' && !/^(range|checkbox|radio|button|submit|reset|color|file)$/i.test(el.type || 'text');
}

// [keys, what they do], in the order shown.
export const KEY_LIST = [
  ['S F P L H E', 'Views: scope, spectrum, phase, levels, harmonics, response'],
  ['Space', 'Hold the loudness figures and maxima (levels view)'],
  ['R', 'Reset integrated loudness, loudness range and the maxima'],
  ['M', 'Next display: full, without the tone row, screen only, dimmed controls'],
  ['1 2 3 4', 'Choose that display'],
  ['Ctrl+S', 'Save the display as a picture'],
  ['Ctrl+Shift+C', 'Copy the display as a picture'],
  ['F11', 'Fullscreen on and off'],
  ['Ctrl+Q', 'Quit'],
  ['?', 'Show or hide this list'],
  ['Super+Shift+O', 'Hide or show the window, from any application'],
];
