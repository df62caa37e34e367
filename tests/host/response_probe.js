// Added to the analyzer page in the response build of the host, after the
// test device in closed form (tests/support/sweep_device.mjs, its exports
// made plain functions). Reports four times a second through `helper_line`
// (the host's standard error carries it):
//   RESP {"powered","src","mode","phase","hint","level","ends": runs ended so far,
//         "result": the newest result's summary or null, "xy": {control: [x,y]}}
// A summary: {"n": results so far, "rate","inputRate","levelDbfs","delays": per channel,
//   "ch": per channel {"narrow": worst |response - closed form| from 30 Hz to 16 kHz (dB),
//   "wide": the same from 20 Hz to 20 kHz, "flat": worst |response| re the level,
//   "flatRel": worst |response re 1 kHz|, "harm": loudest harmonic read (dB; -999: none),
//   "hErr": worst |H2 or H3 - closed form| where they stand 20 dB over their floor,
//   "hRead": how many such points}}.
// At the start the LEVEL slider is moved to the test device's level, as a
// user's hand would.
(() => {
  if (!window.__host) return;
  const kit = window.__probeKit, { centre } = kit;
  const level = document.getElementById('level');
  level.value = String(20 * Math.log10(DEVICE_LEVEL));
  level.dispatchEvent(new Event('input', { bubbles: true }));
  const r4 = (v) => (Number.isFinite(v) ? Math.round(v * 1e4) / 1e4 : null);

  function summarize(r, n) {
    const A = Math.pow(10, r.levelDbfs / 20);
    const ch = r.curves.map((cur) => {
      let narrow = 0, wide = 0, flat = 0, flatRel = 0, harm = -Infinity, hErr = 0, hRead = 0;
      cur.grid.forEach((f, i) => {
        const e = deviceExpected(f, r.rate, A);
        const err = Math.abs(cur.gain[i] - e.gainDb);
        if (f >= 30 && f <= 16000) narrow = Math.max(narrow, err);
        wide = Math.max(wide, err);
        flat = Math.max(flat, Math.abs(cur.gain[i]));
        flatRel = Math.max(flatRel, Math.abs(cur.rel[i]));
        for (let j = 0; j < cur.harmDb.length; j++) if (cur.readable[j][i]) harm = Math.max(harm, cur.harmDb[j][i]);
        for (const [j, want] of [[0, e.h2Db], [1, e.h3Db]]) {
          const got = cur.harmDb[j][i];
          if (!(got >= cur.floorDb[j][i] + 20)) continue;
          hRead++;
          hErr = Math.max(hErr, Math.abs(got - want));
        }
      });
      return { narrow: r4(narrow), wide: r4(wide), flat: r4(flat), flatRel: r4(flatRel), harm: Number.isFinite(harm) ? r4(harm) : -999,
        hErr: r4(hErr), hRead };
    });
    return { n, rate: r.rate, inputRate: r.inputRate, levelDbfs: r4(r.levelDbfs), delays: r.channels.map((c) => c.delaySamples), ch };
  }

  let seen = null, results = 0, summary = null, ends = 0, busy = false;
  setInterval(() => {
    const page = window.__page;
    if (!page) return;
    const { resp } = page.response;
    if (resp.phase !== 'idle') busy = true;
    else if (busy) { busy = false; ends++; }
    if (resp.result && resp.result !== seen) {
      seen = resp.result;
      summary = summarize(resp.result, ++results);
    }
    if (!resp.result) summary = null;
    const on = document.querySelector('#src button.on');
    kit.report('RESP', {
      powered: document.body.classList.contains('powered'),
      src: on ? on.dataset.src : '',
      mode: page.state.mode,
      phase: resp.phase,
      seconds: resp.seconds,
      hint: (document.getElementById('hint') || {}).textContent || '',
      level: page.state.genLevel,
      ends,
      result: summary,
      xy: {
        power: centre(document.getElementById('power')),
        system: centre(document.querySelector('#src [data-src=system]')),
        mic: centre(document.querySelector('#src [data-src=mic]')),
        response: centre(document.querySelector('[data-mode=response]')),
        go: centre(document.getElementById('respgo')),
        len1: centre(document.querySelector('#resplen [data-s="1"]')),
        len3: centre(document.querySelector('#resplen [data-s="3"]')),
        save: centre(document.getElementById('respsave')),
      },
    });
  }, 250);
})();
