// Added to the analyzer page in the picture probe build of the host. Once
// the page is powered on it selects System, then reports five times a
// second through `helper_line` (the helper echoes it to the host's standard
// error), one line of JSON after the tag PROBE-PICTURE:
//   unit     the unit the readouts show
//   peak, rms  the levels view's PEAK and RMS as shown in that unit
//   tone, said, now  the calibration card's tone line, its last message and the calibration held
//   card     1 while the card is open
//   hint     the hint line's text (without its button)
//   at       the centres of the controls the test clicks: calopen, calin, caltake, unit buttons
//   canvas   the screen's rectangle in the window [left, top, width, height] (CSS px), dpr
(() => {
  const host = window.__host;
  const page = window.__page;
  if (!host || !page) return;
  const { state, meterReadings } = page;
  const kit = window.__probeKit;
  const $ = (id) => document.getElementById(id);
  setInterval(() => {
    if (state.power !== 'on') return;
    if (state.src !== 'system') page.setSrc('system', true);
    const c = $('c').getBoundingClientRect();
    const hint = [...$('hint').childNodes].filter((n) => n.nodeName !== 'BUTTON').map((n) => n.textContent).join('');
    const at = {};
    for (const id of ['calopen', 'calin', 'caltake', 'psave']) at[id] = kit.centre($(id));
    for (const b of document.querySelectorAll('#unit button')) at[b.dataset.unit] = kit.centre(b);
    kit.report('PROBE-PICTURE', {
      unit: page.unitNow(), peak: page.levelText(meterReadings.peakDb, 'peak'), rms: page.levelText(meterReadings.rmsDb, 'rms'),
      tone: $('caltone') ? $('caltone').textContent : '', said: $('calsaid') ? $('calsaid').textContent : '',
      now: $('calinnow') ? $('calinnow').textContent : '', card: $('calmask') && !$('calmask').hidden ? 1 : 0,
      mode: state.mode, hint, at,
      canvas: [Math.round(c.left), Math.round(c.top), Math.round(c.width), Math.round(c.height)], dpr: window.devicePixelRatio || 1,
    });
  }, 200);
})();
