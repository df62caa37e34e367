// Added to the analyzer page in the log-export probe build of the host. Feeds
// the meters two seconds of a -20 dBFS tone as the native stream would, then
// clicks "Export log" and reports the hint line through the opener, then
// clicks the hint's "Show in folder":
//   https://probe.invalid/?step=export&hint=<the hint line's text, without the action>
//   https://probe.invalid/?step=shown&hint=<the hint line's text afterwards>
//   https://probe.invalid/?step=show-failed&hint=<the hint line> once a later "Show in folder"
//                                        (clicked once a second) fails
(() => {
  const host = window.__host;
  const page = window.__page;
  if (!host || !page) return;
  const { meterBank } = page;
  const report = (step, fields) => {
    const q = Object.entries(fields).map(([k, v]) => `&${k}=${encodeURIComponent(String(v))}`).join('');
    return host.invoke('open_url', { url: `https://probe.invalid/?step=${step}${q}` }).catch(() => {});
  };
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  (async () => {
    await sleep(300);
    meterBank.setRate(48000);
    meterBank.resetAll();
    const block = new Array(2048);
    for (let b = 0; b < 2 * 48000 / 1024; b++) {
      for (let k = 0; k < 1024; k++) {
        const v = 0.1 * Math.sin(2 * Math.PI * 1000 * (b * 1024 + k) / 48000);
        block[2 * k] = v;
        block[2 * k + 1] = v;
      }
      meterBank.nativeBlock(block);
    }
    const hintEl = document.getElementById('hint');
    document.getElementById('mexport').click();
    for (let i = 0; i < 200 && !/^(Log saved|Could not save)/.test(hintEl.textContent); i++) await sleep(50);
    const text = () => [...hintEl.childNodes].filter((n) => n.nodeName !== 'BUTTON').map((n) => n.textContent).join('');
    await report('export', { hint: text() });
    const show = hintEl.querySelector('button');
    if (show) show.click();
    await sleep(1500);
    await report('shown', { hint: text() });
    // Then Show in folder again, once a second, until the hint line says it
    // failed (the test takes the opener away meanwhile).
    if (!show) return;
    for (let i = 0; i < 60; i++) {
      await sleep(1000);
      show.click();
      for (let k = 0; k < 60 && !/^Could not show/.test(hintEl.textContent); k++) await sleep(50);
      if (/^Could not show/.test(hintEl.textContent)) {
        await report('show-failed', { hint: hintEl.textContent });
        return;
      }
    }
  })();
})();
