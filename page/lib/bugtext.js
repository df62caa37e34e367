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

export function routingText(tapRoute, sysActive) {
  if (!tapRoute) return 'webaudio';
  return sysActive ? 'system tap' : 'input capture';
}

// The seven lines of the context block, joined by line feeds.
//   s: { mode, src, tapRoute, sysActive, deviceText, deviceValue,
//        tapRate (Hz, 0 = not measured), acRate (Hz, null before power-on),
//        width, height }
export function contextText(s) {
  const whole = (x) => String(Math.round(x));
  const tapRate = Number(s.tapRate);
  return [
    'View: ' + s.mode,
    'Source: ' + s.src,
    'Routing: ' + routingText(!!s.tapRoute, !!s.sysActive),
    'Device: ' + (s.deviceText || '(none)') + '  [' + (s.deviceValue || '(none)') + ']',
    'Tap rate: ' + (tapRate > 0 ? whole(tapRate) : '(not measured)'),
    'WebAudio rate: ' + (s.acRate ? whole(s.acRate) : '(off)'),
    'Window: ' + s.width + 'x' + s.height,
  ].join('\n');
}
