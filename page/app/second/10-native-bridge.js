// Native sample bridge: once the page is powered on it reads the host's
// sample stream (whole (left, right) float frames) into the rings and the
// meters; while the route is on, the seam reads the rings instead of the
// graph. Before power-on the stream is not opened, so no sample costs the
// page anything. The stream's announced format sets the rate at once.
// Without the host the first use of __host below throws and this script ends
// there, leaving the browser readers in place.

const tapRings = new TapRings(fS, HARM_MAX);
const tapScratch = new Float32Array(SPEC_FFT);
let tapFrames = new Float32Array(8192);       // whole frames of one chunk, then the cut frame's first bytes
let tapBytes = new Uint8Array(tapFrames.buffer);
let tapHeld = 0;                              // bytes of a frame cut by the end of the last chunk (0..7)
let tapStreamOn = false;
let tapStreamMode = '';                     // 'byob' or 'default': how the stream is read

// A `tap-format` payload (object or JSON text); a malformed one is ignored.
function nativeTapFormat(payload) {
  const f = parseTapFormat(payload);
  if (!f) return;
  tapRings.announce(f.rate);
  window.__tapRate = f.rate;
}

window.__host.listen('tap-format', (ev) => nativeTapFormat(ev && ev.payload));

// `frames` whole frames from lr, (left, right) pairs; lr may be longer.
function nativeTapBlock(lr, frames) {
  window.__tapLastAt = performance.now();
  tapRings.push(lr, frames, performance.now());
  window.__tapRate = tapRings.rate();
  if (typeof meterNativeBlock === 'function') meterNativeBlock(lr, frames);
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

// Reads the stream for the rest of the page's life (called at power-on);
// a stream that fails or ends is opened again a second later. Where the
// stream allows it, chunks are read into one buffer of the page's own, so
// reading allocates no sample memory.
async function nativeStreamStart() {
  if (tapStreamOn || !window.__host || typeof window.__host.samples !== 'function') return;
  tapStreamOn = true;
  let own = new ArrayBuffer(65536);
  for (;;) {
    try {
      const resp = await window.__host.samples();
      const fmt = resp.headers && resp.headers.get('X-Tap-Format');
      if (fmt) nativeTapFormat(fmt);
      let byob = null;
      try { byob = resp.body.getReader({ mode: 'byob' }); } catch (e) { byob = null; }
      const reader = byob || resp.body.getReader();
      tapStreamMode = byob ? 'byob' : 'default';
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

{
  const web = Object.assign({}, AudioSource);
  const native = () => window.__tapRoute && tapRings.active;
  AudioSource.timeL = (out) => { if (native()) tapRings.left(out); else web.timeL(out); };
  AudioSource.timeR = (out) => { if (native()) tapRings.right(out); else web.timeR(out); };
  AudioSource.kWeighted = (out) => { if (native()) tapRings.kWeighted(out); else web.kWeighted(out); };
  AudioSource.mid = (out) => { if (native()) tapRings.mid(out); else web.mid(out); };
  AudioSource.midLength = () => (native() ? tapRings.ringM.length : web.midLength());
  AudioSource.spectrum = (out) => {
    if (!native()) { web.spectrum(out); return; }
    tapRings.mid(tapScratch);
    fftMagDb(tapScratch, out);
  };
  AudioSource.ready = () => true;
}
