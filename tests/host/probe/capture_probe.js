// Added to the analyzer page in the capture-state build of the host. Reports
// what the user sees of the capture four times a second through `helper_line`,
// so the helper's standard input (and, echoed, the host's standard error)
// carries one line of ASCII JSON:
//   CAPTURE {"hint":<hint line>,"readout":<the screen's readout line>,"powered":<bool>,"flow":<bool: samples arrived in the last 0.6 s>,
//            "live":<bool: the LIVE dot is lit>,"route":<source button that is on>,
//            "device":<selected input uid>,"recovered":<why the host loaded the page again: "1" (its web process
//            ended), "hung" (it stopped answering), "" (a first load)>,"page":<this load of the page (its time origin)>,
//            "audio":<the audio context's state, "none" without one>,"clock":<its time in ms, -1 without one>,
//            "audioFailure":<why the last context did not run>,"contexts":<contexts made>,
//            "tone":<bool: TONE is on>,"monitor":<bool: MONITOR is on>,"at":<ms since the page began: a
//            page whose main thread is stuck sends no more reports>,
//            "xy":{"power":[x,y],"system":[x,y],"mic":[x,y],"gen":[x,y],"tone":[x,y],"monitor":[x,y]}}
// xy are the centres of the controls in window pixels, for the test's clicks.
// Every text the hint line turns to is counted, also one that does not last
// until the next report or that comes while reports cannot pass (the helper
// does not read them), and the counts go out at every change and with every
// report, on a line of their own:
//   CAPTURE-HINTS {<key of the text>:[<times the hint line turned to it>,<when it last did, ms since the epoch>],...}
// The key is the text's 32-bit FNV-1a hash in hex, over its UTF-16 code units
// (tests/support/probe_page.sh computes the same), so that the line stays
// short: the helper cuts a longer log line, and with it the report; only the
// 24 texts shown last are kept.
(() => {
  const host = window.__host;
  if (!host) return;
  const kit = window.__probeKit, { centre } = kit;
  const hints = new Map();  // key -> [count, at], the newest last
  const hintEl = document.getElementById('hint');
  const key = (text) => {
    let h = 0x811c9dc5;
    for (let i = 0; i < text.length; i++) h = Math.imul(h ^ text.charCodeAt(i), 0x01000193) >>> 0;
    return h.toString(16).padStart(8, '0');
  };
  const sendHints = () => kit.report('CAPTURE-HINTS', Object.fromEntries(hints));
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
      recovered: (/[?&]recovered=(\w+)/.exec(location.search) || [])[1] || '',
      page: Math.round(performance.timeOrigin),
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
    };
    kit.report('CAPTURE', state);
    sendHints();
  };
  if (hintEl) {
    new MutationObserver(() => {
      const k = key(hintEl.textContent);
      const [n] = hints.get(k) || [0];
      hints.delete(k);
      hints.set(k, [n + 1, Date.now()]);
      if (hints.size > 24) hints.delete(hints.keys().next().value);
      sendHints();
    }).observe(hintEl, { childList: true, characterData: true, subtree: true });
  }
  setInterval(report, 250);
})();
