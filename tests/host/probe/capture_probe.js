// Added to the analyzer page in the capture-state build of the host. Reports
// what the user sees of the capture four times a second through `helper_line`,
// so the helper's standard input (and, echoed, the host's standard error)
// carries one line of ASCII JSON:
//   CAPTURE {"hint":<hint line>,"readout":<the screen's readout line>,"powered":<bool>,"flow":<bool: samples arrived in the last 0.6 s>,
//            "live":<bool: the LIVE dot is lit>,"route":<source button that is on>,
//            "device":<selected input uid>,"recovered":<bool: reloaded after the web process ended>,
//            "audio":<the audio context's state, "none" without one>,"clock":<its time in ms, -1 without one>,
//            "audioFailure":<why the last context did not run>,"contexts":<contexts made>,
//            "tone":<bool: TONE is on>,"monitor":<bool: MONITOR is on>,"at":<ms since the page began: a
//            page whose main thread is stuck sends no more reports>,
//            "hints":{<text>:<how many times the hint line has turned to it>},
//            "hintAt":{<text>:<when it last turned to it, ms since the epoch>},
//            "xy":{"power":[x,y],"system":[x,y],"mic":[x,y],"gen":[x,y],"tone":[x,y],"monitor":[x,y]}}
// xy are the centres of the controls in window pixels, for the test's clicks.
// A change of the hint line is reported at once, and counted in "hints" even
// when it does not last until the next report (or while reports cannot pass
// because the helper does not read them).
(() => {
  const host = window.__host;
  if (!host) return;
  const kit = window.__probeKit, { centre } = kit;
  const hints = {}, hintAt = {};
  const hintEl = document.getElementById('hint');
  const report = () => {
    const body = document.body;
    const on = document.querySelector('#src button.on');
    const power = document.querySelector('[data-act=power], #power, .power');
    const page = window.__page;
    const flow = !!page && performance.now() - page.helperStream.lastAt < 600;
    const state = {
      hint: (document.getElementById('hint') || {}).textContent || '',
      readout: (document.getElementById('readout') || {}).textContent || '',
      powered: body.classList.contains('powered'),
      flow,
      live: body.classList.contains('powered') && !body.classList.contains('no-flow'),
      route: on ? on.dataset.src : '',
      device: (document.getElementById('device') || {}).value || '',
      recovered: /[?&]recovered=1\b/.test(location.search),
      audio: page && page.audio.ac ? page.audio.ac.state : 'none',
      clock: page && page.audio.ac ? Math.round(page.audio.ac.currentTime * 1000) : -1,
      audioFailure: page ? page.audio.failure : '',
      contexts: page ? page.audio.generation : 0,
      tone: !!page && page.state.genOn,
      monitor: !!page && page.state.monOn,
      at: Math.round(performance.now()),
      xy: {
        power: centre(power),
        system: centre(document.querySelector('#src [data-src=system]')),
        mic: centre(document.querySelector('#src [data-src=mic]')),
        gen: centre(document.querySelector('#src [data-src=gen]')),
        tone: centre(document.getElementById('genOn')),
        monitor: centre(document.getElementById('monitor')),
      },
      hints,
      hintAt,
    };
    kit.report('CAPTURE', state);
  };
  if (hintEl) {
    new MutationObserver(() => {
      const text = hintEl.textContent;
      hints[text] = (hints[text] || 0) + 1;
      hintAt[text] = Date.now();
      report();
    }).observe(hintEl, { childList: true, characterData: true, subtree: true });
  }
  setInterval(report, 250);
})();
