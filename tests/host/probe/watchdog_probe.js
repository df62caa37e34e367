// Added to the analyzer page in the watchdog build of the host. Reports what
// the user sees four times a second through `helper_line` (the echoing stand-in
// helper writes it back, and the host's standard error carries it):
//   WATCH {"powered":<bool>,"route":<source button that is on>,"hint":<hint line>,
//          "recovered":<the host's reason for reloading, "" at first>,
//          "load":<when this page was loaded (ms since the epoch): another after a reload>,
//          "beats":<heartbeats from the host this page has received>,
//          "xy":{"power":[x,y],"system":[x,y]}}
// Once powered on with System chosen, the page blocks its main thread for
// good, once per test (a mark in local storage), as a web engine stuck in its audio code
// would: only the host's watchdog can bring the display back.
(() => {
  const host = window.__host;
  if (!host) return;
  const kit = window.__probeKit, { centre } = kit;
  const recovered = (/[?&]recovered=(\w+)/.exec(location.search) || [])[1] || '';
  const load = Math.round(performance.timeOrigin);
  let beats = 0;
  host.listen('page-heartbeat', () => { beats += 1; });
  let blockAt = 0;
  setInterval(() => {
    const on = document.querySelector('#src button.on');
    const report = {
      powered: document.body.classList.contains('powered'),
      route: on ? on.dataset.src : '',
      hint: (document.getElementById('hint') || {}).textContent || '',
      recovered,
      load,
      beats,
      xy: { power: centre(document.getElementById('power')), system: centre(document.querySelector('#src [data-src=system]')) },
    };
    kit.report('WATCH', report);
    if (!localStorage.getItem('probe_blocked') && report.powered && report.route === 'system') {
      if (!blockAt) blockAt = performance.now() + 1500;
      else if (performance.now() > blockAt) {
        localStorage.setItem('probe_blocked', '1');
        kit.send('WATCH-BLOCKING');
        setTimeout(() => { for (;;) { /* stuck */ } }, 200);
        blockAt = Infinity;
      }
    }
  }, 250);
})();
