// Added to the analyzer page in the probe build of the host. Opens the host's
// sample stream through the page's own bridge (without powering on), counts
// the blocks of whole frames the bridge hands on, listens to the host's
// events like the page does, and reports what arrived once a second
// through `helper_line`, so the helper's standard input (and, echoed, the host's
// standard error) carries one line:
//   PROBE t=<s> events=<n> values=<n> devices=<n> last=<chars> lat=<median ms>,<p99 ms>,<n> pat=<ok>,<bad>
// pat counts frames that follow, or break, the stand-in helper's pattern
// (frame k: left (k mod 2^22) + 0.25, right -((k mod 2^22) + 0.75), k from 0
// again at every cut); cuts counts the stream's cuts.
// Latency is measured when the helper writes time codes as sample values:
// (wall clock in 0.1 ms) mod 2^24, which a float holds exactly.
// Once the page is powered on (by a click from the test) the probe selects
// System and the spectrum view and adds a second line, ASCII JSON:
//   PROBE-METERS {"peakMs":<ms from power-on to a "1.00k" spectrum peak, or null>,
//                 "firstPeak":<the first peak the readout showed, e.g. "1.00k", or null>,
//                 "ro":<readout>,"integrated":<LUFS>,"sr":<sampleRate()>}
// and, from the start, four times a second what a test needs to power it on
// and to click its controls:
//   PROBE-PAGE {"powered":<bool>,"capture":<the helper's newest capture state, "" before one>,
//               "xy":{"power":[x,y],"system":[x,y],"spectrum":[x,y]}}
(() => {
  const host = window.__host;
  const page = window.__page;
  if (!host || !page) return;
  const kit = window.__probeKit;
  const WRAP = 16777216;
  let events = 0, values = 0, devices = 0, lastDevices = -1;
  let lat = [];
  let patNext = 0, patOk = 0, patBad = 0;
  page.helperStream.sinks.unshift((lr, frames) => {
    if (frames * 2 > lr.length) throw new Error('more frames than values');
    events += 1;
    values += 2 * frames;
    for (let i = 0; i < frames; i++) {
      const l = lr[2 * i], r = lr[2 * i + 1];
      if (l === patNext + 0.25 && r === -(patNext + 0.75)) patOk += 1;
      else patBad += 1;
      patNext = (l - 0.25 + 1) % 4194304;
    }
    const code = lr[0];
    if (typeof code === 'number' && code >= 1) {
      const now = Math.floor((performance.timeOrigin + performance.now()) * 10) % WRAP;
      let d = (((now - code) % WRAP) + WRAP) % WRAP;
      if (d > WRAP / 2) d -= WRAP;  // the page's clock may run a little behind
      lat.push(d / 10);
    }
  });
  let cuts = 0;
  page.helperStream.cutSinks.unshift(() => { cuts += 1; patNext = 0; });
  page.nativeStreamStart();
  host.listen('helper-devices', (ev) => {
    devices += 1;
    lastDevices = typeof ev.payload === 'string' ? JSON.parse(ev.payload).length : -1;
  });
  // Ask for a device list ourselves rather than rely on the page doing so,
  // and for the system route: the helper starts idle.
  setTimeout(() => {
    kit.send('LIST');
    kit.send('SYSTEM');
  }, 500);
  // Powered on: System and the spectrum view at once, then watch the readout.
  let poweredAt = -1, peakMs = null, firstPeak = null;
  const watch = () => {
    if (peakMs !== null) return;
    const ro = document.getElementById('readout').textContent;
    const peak = /peak (\S+)/.exec(ro);
    if (peak && firstPeak === null) firstPeak = peak[1];
    if (peak && peak[1] === '1.00k') peakMs = Math.round(performance.now() - poweredAt);
    else requestAnimationFrame(watch);
  };
  new MutationObserver(() => {
    if (poweredAt >= 0 || !document.body.classList.contains('powered')) return;
    poweredAt = performance.now();
    const sys = document.querySelector('#src [data-src=system]');
    const spec = document.querySelector('[data-mode=spectrum]');
    if (sys) sys.click();
    if (spec) spec.click();
    requestAnimationFrame(watch);
  }).observe(document.body, { attributes: true, attributeFilter: ['class'] });
  setInterval(() => {
    const cap = page.state.capState;
    kit.report('PROBE-PAGE', {
      powered: document.body.classList.contains('powered'),
      capture: cap && typeof cap === 'object' ? cap.state || '' : String(cap || ''),
      xy: {
        power: kit.centre(document.getElementById('power')),
        system: kit.centre(document.querySelector('#src [data-src=system]')),
        spectrum: kit.centre(document.querySelector('[data-mode=spectrum]')),
      },
    });
  }, 250);
  const pct = (a, q) => a[Math.min(a.length - 1, Math.floor(q * a.length))];
  const t0 = performance.now();
  setInterval(() => {
    const a = lat.sort((x, y) => x - y);
    lat = [];
    const l = a.length ? `${pct(a, 0.5).toFixed(2)},${pct(a, 0.99).toFixed(2)},${a.length}` : '-,-,0';
    const t = ((performance.now() - t0) / 1000).toFixed(1);
    kit.send(`PROBE t=${t} events=${events} values=${values} devices=${devices} last=${lastDevices} lat=${l} pat=${patOk},${patBad} cuts=${cuts} read=${page.helperStream.mode || '-'}`);
    // What the page's device list shows, as one line of ASCII JSON:
    //   PROBE-DEVICES {"hidden":<bool>,"value":<uid>,"options":[[<uid>,<text>],...]}
    const dev = document.getElementById('device');
    if (dev) {
      kit.report('PROBE-DEVICES', { hidden: dev.hidden, value: dev.value, options: [...dev.options].map((o) => [o.value, o.text]) });
    }
    if (poweredAt >= 0) {
      kit.report('PROBE-METERS', { peakMs, firstPeak, ro: document.getElementById('readout').textContent, integrated: page.meterReadings.integrated, sr: page.sampleRate() });
    }
  }, 1000);
})();
