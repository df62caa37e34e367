// Added to the analyzer page in the bug-report probe build of the host. Drives
// the bug report, the URL opener and On Top from inside the real program and
// reports through the opener itself: every report is an `open_url` call with
//   https://probe.invalid/?step=<name>&<key>=<percent-encoded value>...
// which a recording stand-in for the desktop's opener writes to disk.
//
//   ready        the On Top button's box in the window (CSS px) and the scale
//   bug-failed   the first bug_report that was not saved (err: its saveError or
//                the rejection, text: the report text answered), then retried
//                every 300 ms
//   bug          the first success: t0/t1 (ms since the epoch around the
//                call), path, text
//   mailto       the long mailto URL about to be opened (url), then opened
//   mailto-done  the answer of that open_url (err, empty on success)
//   refused      the answer of open_url for a file: URL (err)
//   ontop-click  after every click on the On Top button: n, on (its class)
(() => {
  const host = window.__host;
  if (!host) return;

  const report = (step, fields) => {
    const q = Object.entries(fields).map(([k, v]) => `&${k}=${encodeURIComponent(String(v))}`).join('');
    return host.invoke('open_url', { url: `https://probe.invalid/?step=${step}${q}` }).catch(() => {});
  };
  const errText = (e) => (typeof e === 'string' ? e : (e && e.message) || String(e));
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

  const onTopEl = document.getElementById('ontop');
  let clicks = 0;
  onTopEl.addEventListener('click', () => {
    clicks += 1;
    const n = clicks;
    // The page's own handler runs after this one; report what it left.
    setTimeout(() => report('ontop-click', { n, on: onTopEl.classList.contains('on') }), 0);
  }, true);

  // Several kilobytes of characters that a shell would split, expand or quote.
  const mailto = () => {
    const unit = ` ;&|$(id)\`id\`'q'"qq"\\<>*?[a]{b,c}!#~%20\t\n\u00e9\u2713`;
    return 'mailto:qa@example.invalid?subject=report&body=' + unit.repeat(160);
  };

  (async () => {
    await sleep(200);
    const b = onTopEl.getBoundingClientRect();
    await report('ready', {
      x: Math.round(b.left), y: Math.round(b.top), w: Math.round(b.width), h: Math.round(b.height),
      dpr: window.devicePixelRatio, vw: window.innerWidth, vh: window.innerHeight,
    });

    const note = 'Trace froze after $(whoami) & `ls` — «Ü» \u2713\n  second line\t"quoted"\n';
    const context = 'mode=normal\nsrc=gen\r\nwidth=900\n\u00e9\u0000end';
    let failed = false;
    for (;;) {
      const t0 = Date.now();
      let r, err = null;
      try {
        r = await host.invoke('bug_report', { note, context });
        if (typeof r.saveError === 'string') err = r.saveError;
      } catch (e) {
        err = errText(e);
      }
      if (err !== null) {
        if (!failed) {
          failed = true;
          await report('bug-failed', { err, text: (r && r.text) || '' });
        }
        await sleep(300);
        continue;
      }
      const t1 = Date.now();
      await report('bug', { t0, t1, path: r.path, text: r.text });
      // Shown in its folder only on request (the dialog's "Show in folder").
      await sleep(500);
      let showErr = '';
      try {
        await host.invoke('show_in_folder', { path: r.path });
      } catch (e) {
        showErr = errText(e);
      }
      await report('shown', { err: showErr });
      break;
    }

    const url = mailto();
    await report('mailto', { url });
    let err = '';
    try {
      const r = await host.invoke('open_url', { url });
      if (r !== null) err = `unexpected answer ${JSON.stringify(r)}`;
    } catch (e) {
      err = errText(e) || 'failed';
    }
    await report('mailto-done', { err });

    let refused = '';
    try {
      await host.invoke('open_url', { url: 'file:///etc/passwd' });
    } catch (e) {
      refused = errText(e);
    }
    await report('refused', { err: refused });
  })();
})();
