// The host's sample stream: once the page is powered on it reads the host's
// records (page/lib/records.js) into the rings and hands every block of
// (left, right) frames to the block sinks (the meters), and every new
// generation (another source, helper process or format) to the cut sinks,
// exactly between its frames and those before. Before power-on the stream is
// not opened, so no sample costs the page anything.
import { HelperRings } from '../../lib/ring.js';
import { HARM_MAX } from '../../lib/harmonics.js';
import { RecordReader } from '../../lib/records.js';
import { SPEC_FFT } from '../blocks.js';
import { state } from '../state.js';
import { host } from './bridge.js';
import { on } from '../events.js';

// (the left and right rings hold a spectrum's length, so that Export spectrum
// can transform each channel; a frame reads only its newest block of them)
export const helperRings = new HelperRings(SPEC_FFT, HARM_MAX);
// mode: 'byob' or 'default', how the stream is read; lastAt: performance.now()
// of the newest block; generation: the newest cut's (0: none yet); sinks:
// fn(lr, frames) for every block; cutSinks: fn({ generation, rate, channels })
// at every new generation, before its first block.
export const helperStream = { mode: '', lastAt: -Infinity, generation: 0, sinks: [], cutSinks: [] };

// A cut: the rate it names holds from the next frame on (0: as before). A
// stream opened again begins with the generation it was in; that is no new one.
export function streamCut(cut) {
  if (cut.rate > 0) {
    helperRings.announce(cut.rate);
    state.rate = cut.rate;
  }
  if (cut.generation === helperStream.generation) return;
  helperStream.generation = cut.generation;
  for (const sink of helperStream.cutSinks) sink(cut);
}

// `frames` whole frames from lr, (left, right) pairs; lr may be longer.
function streamBlock(lr, frames) {
  helperStream.lastAt = performance.now();
  helperRings.push(lr, frames, helperStream.lastAt);
  state.rate = helperRings.rate();
  for (const sink of helperStream.sinks) sink(lr, frames);
}

const records = new RecordReader(streamBlock, streamCut);

// At the page's start, before the display says how often it draws: while
// the window is seen the host hands frames on once per drawn frame, so a
// batch wakes the page no more often than a frame does.
export function startStreamPace() {
  on('draw-interval', (ms) => {
    if (host && ms > 0) Promise.resolve(host.invoke('set_frame_interval', { ms })).catch(() => {});
  });
}

// Reads the stream for the rest of the page's life (called at power-on);
// a stream that fails or ends is opened again a second later. Where the
// stream allows it, chunks are read into one buffer of the page's own, so
// reading allocates no sample memory.
export async function nativeStreamStart() {
  if (helperStream.on || !host || typeof host.samples !== 'function') return;
  helperStream.on = true;
  let own = new ArrayBuffer(65536);
  for (;;) {
    try {
      const resp = await host.samples();
      let byob = null;
      try {
        byob = resp.body.getReader({ mode: 'byob' });
      } catch (e) {
        byob = null;
      }
      const reader = byob || resp.body.getReader();
      helperStream.mode = byob ? 'byob' : 'default';
      records.reset();
      for (;;) {
        const { value, done } = byob ? await byob.read(new Uint8Array(own)) : await reader.read();
        if (value && byob) own = value.buffer; // the same memory, handed back
        if (done) break;
        if (value && value.length) records.push(value);
      }
    } catch (e) {
      // opened again below
    }
    if (own.byteLength === 0) own = new ArrayBuffer(65536); // lost with a failed read
    await new Promise((r) => setTimeout(r, 1000));
  }
}
