// Added to the analyzer page in the display probe build of the host. Once the
// page is powered on it selects System, then reports five times a second
// through `tap_cmd` (the helper echoes it to the host's standard error):
//   PROBE-DISPLAY shown=<0|1> frames=<frames drawn so far> int=<LUFS> mom=<LUFS>
(() => {
  const host = window.__host;
  const page = window.__page;
  if (!host || !page) return;
  const { state, _M, clock } = page;
  setInterval(() => {
    if (state.power !== 'on') return;
    if (state.src !== 'system') page.setSrc('system', true);
    const line = `PROBE-DISPLAY shown=${page.displayShown() ? 1 : 0} frames=${clock.drawn} int=${_M.int.toFixed(2)} mom=${_M.mom.toFixed(2)}`;
    host.invoke('tap_cmd', { line }).catch(() => {});
  }, 200);
})();
