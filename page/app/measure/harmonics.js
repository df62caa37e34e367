// Harmonic analysis of the newest mid samples, for the harmonics view and the
// readings: 8192 of them or more for a low fundamental (harmLength). A long
// block is analysed again at most every HARM_LONG_MS; the last result stands
// in between. The length follows the fundamental of the previous analysis.
import { HARM_N, HarmonicAnalyzer, harmLength } from '../../lib/harmonics.js';
import { AudioSource, sampleRate } from '../source.js';

const HARM_LONG_MS = 100;
const harmByLen = new Map(); // length -> { an: HarmonicAnalyzer, buf }
let harmLen = HARM_N;
let harmLast = null; // the last analysis
let harmAt = -Infinity; // performance.now() of it

export function harmAnalyse() {
  const sr = sampleRate();
  const cap = AudioSource.midLength ? AudioSource.midLength() : HARM_N;
  const n = Math.max(HARM_N, Math.min(harmLen, cap));
  const now = performance.now();
  if (harmLast && n > HARM_N && n === harmLast.n && now - harmAt < HARM_LONG_MS) return harmLast;
  let a = harmByLen.get(n);
  if (!a) {
    a = { an: new HarmonicAnalyzer(n), buf: new Float32Array(n) };
    harmByLen.set(n, a);
  }
  AudioSource.mid(a.buf);
  const h = a.an.analyze(a.buf, sr);
  harmLen = h.noSig ? HARM_N : harmLength(h.f0, sr, cap);
  harmLast = h;
  harmAt = now;
  return h;
}
