// Added to the analyzer page in the display probe build of the host. Once the
// page is powered on it selects System, then reports five times a second
// through `helper_line` (the helper echoes it to the host's standard error):
//   PROBE-DISPLAY shown=<0|1> frames=<frames drawn so far> int=<LUFS> mom=<LUFS>
//     render=<gpu|software> drawms=<pause between drawn frames> saver=<0|1>
//     rm=<1 when reduced motion is preferred> flick=<the flicker's alpha>
(() => {
  const host = window.__host;
  const page = window.__page;
  if (!host || !page) return;
  const { state, meterReadings, clock } = page;
  setInterval(() => {
    if (state.power !== 'on') return;
    if (state.src !== 'system') page.setSrc('system', true);
    const { pace } = page;
    const rm = window.matchMedia('(prefers-reduced-motion: reduce)').matches ? 1 : 0;
    const flick = (document.querySelector('.flicker').style.backgroundColor.match(/[\d.]+(?=\))/) || ['-'])[0];
    const line = `PROBE-DISPLAY shown=${page.displayShown() ? 1 : 0} frames=${clock.drawn} int=${meterReadings.int.toFixed(2)} mom=${meterReadings.mom.toFixed(2)}` +
      ` render=${pace.rendering} drawms=${Math.round(pace.drawMs)} saver=${pace.powerSaver ? 1 : 0} rm=${rm} flick=${flick}`;
    window.__probeKit.send(line);
  }, 200);
})();
