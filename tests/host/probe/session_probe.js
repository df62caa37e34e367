// Added to the analyzer page in the sound-session build of the host. Reports
// what the user sees four times a second through `helper_line` (the helper logs
// the unknown command, and the host's standard error carries it):
//   SESSION {"powered":<bool>,"src":<source button that is on>,"device":<selected uid>,
//            "options":[[uid,text],...],"hint":<hint line>,"flow":<bool: samples in the last 0.6 s>,
//            "capture":<the helper's newest capture state, "" before one>,
//            "tone":<bool: the generator is on>,"monitor":<bool: it is sent to the output>,
//            "xy":{"power":[x,y],"system":[x,y],"gen":[x,y],"mic":[x,y]}}
(() => {
  const host = window.__host;
  if (!host) return;
  const kit = window.__probeKit, { centre } = kit;
  setInterval(() => {
    const on = document.querySelector('#src button.on');
    const dev = document.getElementById('device');
    const page = window.__page;
    const report = {
      powered: document.body.classList.contains('powered'),
      src: on ? on.dataset.src : '',
      device: dev.value,
      options: [...dev.options].map((o) => [o.value, o.text]),
      hint: (document.getElementById('hint') || {}).textContent || '',
      flow: !!page && performance.now() - page.helperStream.lastAt < 600,
      capture: (page && page.state.capState && page.state.capState.state) || '',
      tone: !!page && !!page.state.genOn,
      monitor: !!page && !!page.state.monOn,
      xy: { power: centre(document.getElementById('power')), system: centre(document.querySelector('#src [data-src=system]')),
        gen: centre(document.querySelector('#src [data-src=gen]')), mic: centre(document.querySelector('#src [data-src=mic]')),
        tone: centre(document.getElementById('genOn')), monitor: centre(document.getElementById('monitor')) },
    };
    kit.report('SESSION', report);
  }, 250);
})();
