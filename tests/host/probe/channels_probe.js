// Added to the analyzer page in the channel build of the host. Reports four
// times a second through `helper_line` (echoed on the host's standard error):
//   CHANNELS {"powered":<bool>,"device":<the selected entry's value>,
//             "pair":<the channels the helper's newest format names: "3/4", "3", "">,
//             "xy":{"power":[x,y]}}
// On a first run (no channel pair remembered yet) it chooses channels 3/4 of
// the input "quadin" as a user would, once the powered page lists them.
(() => {
  const host = window.__host;
  if (!host) return;
  const kit = window.__probeKit, { centre } = kit;
  let pair = '';
  Promise.resolve(host.listen('helper-format', (ev) => {
    let f = ev && ev.payload;
    try { if (typeof f === 'string') f = JSON.parse(f); } catch (e) { return; }
    if (f && Array.isArray(f.pick)) pair = f.pick[0] === f.pick[1] ? String(f.pick[0]) : f.pick.join('/');
  })).catch(() => {});
  const WANT = 'quadin\t3/4';
  let toChoose = localStorage.getItem('tracelux_pairs') === null;
  setInterval(() => {
    const dev = document.getElementById('device');
    const powered = document.body.classList.contains('powered');
    if (toChoose && powered && [...dev.options].some((o) => o.value === WANT)) {
      toChoose = false;
      dev.value = WANT;
      dev.dispatchEvent(new Event('change'));
    }
    kit.report('CHANNELS', { powered, device: dev.value, pair, xy: { power: centre(document.getElementById('power')) } });
  }, 250);
})();
