// Texts of the bug dialog: the context block and the mail link.

const UNRESERVED = /[A-Za-z0-9\-_.!~*'()]/;
const HEX = '0123456789ABCDEF';

// Percent-encoding of the text as UTF-8: letters, digits and - _ . ! ~ * ' ( )
// stay, every other byte becomes %XX (upper-case hex). A lone surrogate is
// encoded as U+FFFD instead of failing.
export function pctEncode(text) {
  const bytes = new TextEncoder().encode(String(text));
  let out = '';
  for (const b of bytes) {
    const c = String.fromCharCode(b);
    out += b < 0x80 && UNRESERVED.test(c) ? c : '%' + HEX[b >> 4] + HEX[b & 15];
  }
  return out;
}

export const MAIL_SUBJECT = 'TRACELUX bug report';

export function mailtoUrl(address, body) {
  return 'mailto:' + address + '?subject=' + pctEncode(MAIL_SUBJECT) + '&body=' + pctEncode(body);
}

// Names of the sources as the deck shows them.
const SOURCE_TEXT = { system: 'System', gen: 'Gen (tone generator)', mic: 'Live Input', cap: 'Capture' };

// The lines of the context block, joined by line feeds.
//   s: { mode, src, deviceText, deviceValue,
//        tapRate (Hz of the captured audio, 0 = not measured), acRate (Hz of
//        the page's own audio, null before power-on), width, height }
export function contextText(s) {
  const whole = (x) => String(Math.round(x));
  const tapRate = Number(s.tapRate);
  return [
    'View: ' + s.mode,
    'Source: ' + (SOURCE_TEXT[s.src] || s.src),
    'Device: ' + (s.deviceText || '(none)') + '  [' + (s.deviceValue || '(none)') + ']',
    'Captured audio: ' + (tapRate > 0 ? whole(tapRate) + ' Hz' : '(none)'),
    'Page audio: ' + (s.acRate ? whole(s.acRate) + ' Hz' : '(off)'),
    'Window: ' + s.width + 'x' + s.height,
  ].join('\n');
}
