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

// The longest mail link handed to the mail program. A program's single
// argument is limited (128 KB on Linux), and the link passes through a
// script or two on its way: a good margin below that.
export const MAIL_URL_MAX = 64 * 1024;

// The mail link for a report of any size: the whole body when the link fits
// in `max` characters, else the start of the body (cut at a line end where
// one is near) followed by a line saying where the full report is.
// `savedPath`: the saved report's path, or '' when it was not saved.
// Returns { url, cut }.
export function mailtoFitting(address, body, savedPath, max = MAIL_URL_MAX) {
  const whole = mailtoUrl(address, body);
  if (whole.length <= max) return { url: whole, cut: false };
  const tail =
    '\n\n[The report is cut here to fit in a mail. ' +
    (savedPath
      ? 'The full report is in the saved file ' + savedPath + ': please attach it.]'
      : 'It could not be saved: please copy the full report into the mail.]');
  const chars = Array.from(String(body));
  const fits = (n) => mailtoUrl(address, chars.slice(0, n).join('') + tail).length <= max;
  let lo = 0,
    hi = chars.length;
  while (lo < hi) {
    const mid = Math.ceil((lo + hi) / 2);
    if (fits(mid)) lo = mid;
    else hi = mid - 1;
  }
  let head = chars.slice(0, lo).join('');
  const lf = head.lastIndexOf('\n');
  if (lf > head.length - 200 && lf > 0) head = head.slice(0, lf);
  return { url: mailtoUrl(address, head + tail), cut: true };
}

// The lines of the context block, joined by line feeds.
//   s: { mode, src, deviceText, deviceValue,
//        captureRate (Hz of the captured audio, 0 = not measured), acRate (Hz of
//        the page's own audio, null before power-on), width, height }
export function contextText(s) {
  const whole = (x) => String(Math.round(x));
  const captureRate = Number(s.captureRate);
  return [
    'View: ' + s.mode,
    'Source: ' + (SOURCE_TEXT[s.src] || s.src),
    'Device: ' + (s.deviceText || '(none)') + '  [' + (s.deviceValue || '(none)') + ']',
    'Captured audio: ' + (captureRate > 0 ? whole(captureRate) + ' Hz' : '(none)'),
    'Page audio: ' + (s.acRate ? whole(s.acRate) + ' Hz' : '(off)'),
    'Window: ' + s.width + 'x' + s.height,
  ].join('\n');
}
