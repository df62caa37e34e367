// Minimal WAV reader for test signals: PCM 16/24/32-bit and 32/64-bit float,
// any channel count. Returns { rate, channels: [Float32Array, ...] } with
// samples scaled to full scale ±1.
import { readFileSync } from 'node:fs';

export function readWav(path) {
  const buf = readFileSync(path);
  const dv = new DataView(buf.buffer, buf.byteOffset, buf.byteLength);
  const tag = (o) => buf.toString('latin1', o, o + 4);
  if (tag(0) !== 'RIFF' || tag(8) !== 'WAVE') throw new Error(`${path}: not a RIFF/WAVE file`);
  let fmt = null;
  let off = 12;
  while (off + 8 <= buf.length) {
    const id = tag(off);
    const size = dv.getUint32(off + 4, true);
    const body = off + 8;
    if (id === 'fmt ') {
      let format = dv.getUint16(body, true);
      const nch = dv.getUint16(body + 2, true);
      const rate = dv.getUint32(body + 4, true);
      const bits = dv.getUint16(body + 14, true);
      if (format === 0xfffe && size >= 26) format = dv.getUint16(body + 24, true); // extensible: sub-format
      fmt = { format, nch, rate, bits };
    } else if (id === 'data') {
      if (!fmt) throw new Error(`${path}: data before fmt`);
      return { rate: fmt.rate, channels: decode(dv, body, Math.min(size, buf.length - body), fmt, path) };
    }
    off = body + size + (size & 1);
  }
  throw new Error(`${path}: no data chunk`);
}

function decode(dv, start, size, { format, nch, bits }, path) {
  const bps = bits / 8;
  const frames = Math.floor(size / (bps * nch));
  const ch = Array.from({ length: nch }, () => new Float32Array(frames));
  let read;
  if (format === 1 && bits === 16) read = (o) => dv.getInt16(o, true) / 32768;
  else if (format === 1 && bits === 24) read = (o) => ((dv.getUint8(o) | (dv.getUint8(o + 1) << 8) | (dv.getInt8(o + 2) << 16))) / 8388608;
  else if (format === 1 && bits === 32) read = (o) => dv.getInt32(o, true) / 2147483648;
  else if (format === 3 && bits === 32) read = (o) => dv.getFloat32(o, true);
  else if (format === 3 && bits === 64) read = (o) => dv.getFloat64(o, true);
  else throw new Error(`${path}: unsupported format ${format}/${bits} bit`);
  let o = start;
  for (let i = 0; i < frames; i++) {
    for (let c = 0; c < nch; c++, o += bps) ch[c][i] = read(o);
  }
  return ch;
}
