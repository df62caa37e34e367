// Added to the analyzer page in the display probe build of the host. Once the
// page is powered on it selects System. Five times a second it reports
// through `helper_line` (the helper echoes it to the host's standard error) one
// line of ASCII JSON:
//   PROBE-DISPLAY {"t":<ms since the page began>,"powered":<bool>,"src":<the source>,"shown":<0|1>,"frames":<frames drawn so far>,
//     "integrated":<LUFS>,"momentary":<LUFS>,"render":<gpu|software>,"drawms":<pause between drawn frames>,"saver":<0|1>,
//     "rm":<1 when reduced motion is preferred>,"flick":<the flicker's alpha>,
//     "xy":{"power":[x,y],"scope":[x,y],...one for each view's button}}
(() => {
  const host = window.__host;
  const page = window.__page;
  if (!host || !page) return;
  const kit = window.__probeKit;
  const { state, meterReadings, clock } = page;
  const VIEWS = ['scope', 'spectrum', 'phase', 'levels', 'harmonics'];
  setInterval(() => {
    const powered = state.power === 'on';
    if (powered && state.src !== 'system') page.setSrc('system', true);
    const { pace } = page;
    const rm = window.matchMedia('(prefers-reduced-motion: reduce)').matches ? 1 : 0;
    const flicker = document.querySelector('.flicker');
    const flick = ((flicker ? flicker.style.backgroundColor : '').match(/[\d.]+(?=\))/) || ['-'])[0];
    kit.report('PROBE-DISPLAY', {
      t: Math.round(performance.now()), powered, src: state.src, shown: page.displayShown() ? 1 : 0, frames: clock.drawn,
      integrated: Number(meterReadings.integrated.toFixed(2)), momentary: Number(meterReadings.momentary.toFixed(2)),
      render: pace.rendering, drawms: Math.round(pace.drawMs),
      saver: pace.powerSaver ? 1 : 0, rm, flick, xy: Object.fromEntries([['power', kit.centre(document.getElementById('power'))],
        ...VIEWS.map((v) => [v, kit.centre(document.querySelector(`[data-mode=${v}]`))])]),
    });
  }, 200);
})();
