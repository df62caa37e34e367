// Native sample bridge: host `tap-samples` blocks fill the rings from page
// load on; while the route is on, the seam reads them instead of the graph.
// Without the host the first use of __host below throws and this script ends
// there, leaving the browser readers in place.

const tapRings = new TapRings(fS, SPEC_FFT);
const tapScratch = new Float32Array(SPEC_FFT);

window.__host.listen('tap-samples', (ev) => {
  const payload = ev && ev.payload;
  if (!Array.isArray(payload) || !payload.length) return;
  window.__tapLastAt = performance.now();
  tapRings.push(payload, performance.now());
  window.__tapRate = tapRings.rate.rate;
  if (typeof meterNativeBlock === 'function') meterNativeBlock(payload);
});

{
  const web = Object.assign({}, AudioSource);
  const native = () => window.__tapRoute && tapRings.active;
  AudioSource.timeL = (out) => { if (native()) tapRings.left(out); else web.timeL(out); };
  AudioSource.timeR = (out) => { if (native()) tapRings.right(out); else web.timeR(out); };
  AudioSource.kWeighted = (out) => { if (native()) tapRings.kWeighted(out); else web.kWeighted(out); };
  AudioSource.mid = (out) => { if (native()) tapRings.mid(out); else web.mid(out); };
  AudioSource.spectrum = (out) => {
    if (!native()) { web.spectrum(out); return; }
    tapRings.mid(tapScratch);
    fftMagDb(tapScratch, out);
  };
  AudioSource.ready = () => true;
}
