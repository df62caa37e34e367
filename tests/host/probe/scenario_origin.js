// Added to the analyzer page in the foreign-origin probe build of the host.
// Tries every way content from elsewhere could reach the view or its bridge
// and reports through `open_url` (https://probe.invalid/?step=<name>&...),
// which a recording stand-in for the desktop's opener writes to disk:
//
//   nokey        a message posted to the host's handler without the bridge's
//                key (err: the rejection); had it been answered, the opener
//                would have been asked for step=nokey-called
//   frame        the same from a sandboxed sub-frame (err: the rejection, or
//                "no handler" where the frame has none)
//   tried        after a frame, a pop-up and a navigation of the page to the
//                loopback web server were tried: the page's address (uri)
//   link         a link to the web server put over the display for the test
//                to click: its centre (x, y) in CSS px
//   after-click  a second after that click: the page's address (uri)
//   feedback-failed  the hint line once a click on Feedback (once a second)
//                could not open the feedback page (hint)
(() => {
  const host = window.__host;
  if (!host) return;
  const web = 'http://127.0.0.1:38471';
  const report = (step, fields) => {
    const q = Object.entries(fields).map(([k, v]) => `&${k}=${encodeURIComponent(String(v))}`).join('');
    return host.invoke('open_url', { url: `https://probe.invalid/?step=${step}${q}` }).catch(() => {});
  };
  const errText = (e) => (typeof e === 'string' ? e : (e && e.message) || String(e));
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const called = (step) => ({ kind: 'invoke', command: 'open_url', args: { url: `https://probe.invalid/?step=${step}&x=1` } });

  (async () => {
    await sleep(300);
    // A script of the page that does not hold the key.
    try {
      await window.webkit.messageHandlers.tracelux.postMessage(called('nokey-called'));
      await report('nokey', { err: '' });
    } catch (e) {
      await report('nokey', { err: errText(e) || 'rejected' });
    }

    // A sub-frame of its own (opaque) origin posting to the handler.
    const frameAnswer = new Promise((resolve) => {
      window.addEventListener('message', (ev) => {
        if (ev.data && typeof ev.data.err === 'string') resolve(ev.data.err);
      });
    });
    const frame = document.createElement('iframe');
    frame.setAttribute('sandbox', 'allow-scripts');
    frame.style.cssText = 'position:fixed;left:0;top:0;width:10px;height:10px;border:0;opacity:0';
    frame.srcdoc = `<script>
      const send = (err) => parent.postMessage({ err }, '*');
      const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tracelux;
      if (!h) send('no handler');
      else h.postMessage(${JSON.stringify(called('frame-called'))})
        .then(() => send(''), (e) => send(String((e && e.message) || e) || 'rejected'));
    <\/script>`;
    document.body.appendChild(frame);
    await report('frame', { err: await Promise.race([frameAnswer, sleep(10000).then(() => 'no answer')]) });

    // Content from the web: a frame, a pop-up and the page itself.
    const webFrame = document.createElement('iframe');
    webFrame.src = web + '/frame.html';
    webFrame.style.cssText = 'position:fixed;left:0;top:0;width:10px;height:10px;border:0;opacity:0';
    document.body.appendChild(webFrame);
    window.open(web + '/popup.html');
    location.href = web + '/top.html';
    // Had any of them loaded, its request would have reached the server
    // long before this, and the page would be gone.
    await sleep(1500);
    await report('tried', { uri: location.href });

    const a = document.createElement('a');
    a.href = web + '/link.html';
    a.textContent = 'a link to the web';
    a.style.cssText = 'position:fixed;left:40px;top:40px;width:240px;height:60px;z-index:99999;' +
      'background:#fff;color:#000;font:20px sans-serif;display:block';
    document.body.appendChild(a);
    a.addEventListener('click', () => {
      setTimeout(() => report('after-click', { uri: location.href }), 1000);
    });
    const [x, y] = window.__probeKit.centre(a);
    await report('link', { x, y });

    // Feedback, once a second, until the hint line says it could not be
    // opened (the test takes the browser away meanwhile).
    const hintEl = document.getElementById('hint');
    const fb = document.getElementById('fb');
    if (!fb || fb.hidden) return;
    for (let i = 0; i < 90; i++) {
      await sleep(1000);
      fb.click();
      for (let k = 0; k < 60 && !/^Feedback: could not/.test(hintEl.textContent); k++) await sleep(50);
      if (/^Feedback: could not/.test(hintEl.textContent)) {
        await report('feedback-failed', { hint: hintEl.textContent });
        return;
      }
    }
  })();
})();
