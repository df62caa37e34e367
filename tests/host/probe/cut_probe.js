// Added to the analyzer page in the cut probe build of the host. Once the
// page is powered on (by a click from the test) it chooses System, then Live
// Input, then System again, each as a user's click, and reports after each
// through `helper_line` one line of ASCII JSON:
//   PROBE-CUT {"step":<1..3>,"src":<source>,"frames":<frames measured>,
//              "integrated":<LUFS>,"momentaryMax":..,"shortTermMax":..,"truePeakMax":<dBTP>,"sr":<rate>,
//              "before":<frames of the stream between the choice and its cut>}
// A step is read once 6 s of frames have passed after its cut. Four times a
// second it reports what the test needs to power it on:
//   CUT-PAGE {"powered":<bool>,"step":<0 before the first choice>,"xy":{"power":[x,y]}}
(() => {
  const host = window.__host, page = window.__page;
  if (!host || !page) return;
  const steps = ['system', 'mic', 'system'];
  let step = -1, cutSeen = false, frames = 0, before = 0;
  const report = (o) => window.__probeKit.report('PROBE-CUT', o);
  const next = () => {
    step += 1;
    if (step >= steps.length) return;
    cutSeen = false;
    frames = 0;
    before = 0;
    const b = document.querySelector(`#src [data-src=${steps[step]}]`);
    if (b) b.click();
  };
  page.helperStream.cutSinks.push(() => { if (step >= 0) cutSeen = true; });
  page.helperStream.sinks.push((lr, n) => {
    if (step < 0 || step >= steps.length) return;
    if (!cutSeen) { before += n; return; }
    frames += n;
    if (frames < 6 * (page.sampleRate() || 48000) || frames - n >= 6 * (page.sampleRate() || 48000)) return;
    const m = page.meterReadings;
    report({ step: step + 1, src: page.state.src, frames, integrated: m.integrated, momentaryMax: m.momentaryMax,
      shortTermMax: m.shortTermMax, truePeakMax: m.truePeakMax, sr: page.sampleRate(), before });
    setTimeout(next, 0);
  });
  const kit = window.__probeKit;
  setInterval(() => kit.report('CUT-PAGE', {
    powered: document.body.classList.contains('powered'), step: step + 1,
    xy: { power: kit.centre(document.getElementById('power')) },
  }), 250);
  new MutationObserver(() => {
    if (step >= 0 || !document.body.classList.contains('powered')) return;
    const levels = document.querySelector('[data-mode=levels]');
    if (levels) levels.click();
    // The helper's device list comes first, so Live Input has its device.
    const wait = () => (document.getElementById('device').options.length ? next() : setTimeout(wait, 100));
    wait();
  }).observe(document.body, { attributes: true, attributeFilter: ['class'] });
})();
