// The host's sample stream: once the page is powered on it reads whole
// (left, right) float frames into the rings and hands every block to the
// block sinks (the meters). Before power-on the stream is not opened, so no
// sample costs the page anything. The stream's announced format sets the
// rate at once.
import { TapRings } from '../../lib/ring.js';
import { HARM_MAX } from '../../lib/harmonics.js';
import { parseTapFormat } from '../../lib/tapformat.js';
import { fS } from '../blocks.js';
import { state } from '../state.js';
import { host, listenHost } from './bridge.js';

export const tapRings = new TapRings(fS, HARM_MAX);
// mode: 'byob' or 'default', how the stream is read; lastAt:
// performance.now() of the newest block; sinks: fn(lr, frames) for every block.
export const tapStream = { mode: '', lastAt: -Infinity, sinks: [] };
let tapFrames = new Float32Array(8192);       // whole frames of one chunk, then the cut frame's first bytes
let tapBytes = new Uint8Array(tapFrames.buffer);
let tapHeld = 0;                              // bytes of a frame cut by the end of the last chunk (0..7)
let tapStreamOn = false;

// A `tap-format` payload (object or JSON text); a malformed one is ignored.
export function nativeTapFormat(payload) {
  const f = parseTapFormat(payload);
  if (!f) return;
  tapRings.announce(f.rate);
  state.rate = f.rate;
}

// `frames` whole frames from lr, (left, right) pairs; lr may be longer.
function nativeTapBlock(lr, frames) {
  tapStream.lastAt = performance.now();
  tapRings.push(lr, frames, performance.now());
  state.rate = tapRings.rate();
  for (const sink of tapStream.sinks) sink(lr, frames);
}

// One chunk of the stream as it arrived: any number of bytes. Only whole
// frames go on; the bytes of a cut frame wait for the next chunk.
function nativeTapChunk(bytes) {
  const total = tapHeld + bytes.length;
  if (total > tapBytes.length) {
    const grown = new Float32Array(1 << Math.ceil(Math.log2(total / 4)));
    new Uint8Array(grown.buffer).set(tapBytes.subarray(0, tapHeld));
    tapFrames = grown;
    tapBytes = new Uint8Array(grown.buffer);
  }
  tapBytes.set(bytes, tapHeld);
  const frames = total >> 3;
  if (frames) nativeTapBlock(tapFrames, frames);
  tapHeld = total - frames * 8;
  if (tapHeld) tapBytes.copyWithin(0, frames * 8, total);
}

// The format is followed from the page's start.
export function listenTapFormat() {
  listenHost('tap-format', (ev) => nativeTapFormat(ev && ev.payload));
}

// Reads the stream for the rest of the page's life (called at power-on);
// a stream that fails or ends is opened again a second later. Where the
// stream allows it, chunks are read into one buffer of the page's own, so
// reading allocates no sample memory.
export async function nativeStreamStart() {
  if (tapStreamOn || !host || typeof host.samples !== 'function') return;
  tapStreamOn = true;
  let own = new ArrayBuffer(65536);
  for (;;) {
    try {
      const resp = await host.samples();
      const fmt = resp.headers && resp.headers.get('X-Tap-Format');
      if (fmt) nativeTapFormat(fmt);
      let byob = null;
      try { byob = resp.body.getReader({ mode: 'byob' }); } catch (e) { byob = null; }
      const reader = byob || resp.body.getReader();
      tapStream.mode = byob ? 'byob' : 'default';
      tapHeld = 0;
      for (;;) {
        const { value, done } = byob ? await byob.read(new Uint8Array(own)) : await reader.read();
        if (value && byob) own = value.buffer;   // the same memory, handed back
        if (done) break;
        if (value && value.length) nativeTapChunk(value);
      }
    } catch (e) {
      // opened again below
    }
    if (own.byteLength === 0) own = new ArrayBuffer(65536);   // lost with a failed read
    await new Promise((r) => setTimeout(r, 1000));
  }
}
