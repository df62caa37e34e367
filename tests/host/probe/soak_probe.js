// Added to the analyzer page in the soak build of the host. Counts what the
// page's bridge hands on and checks it against the soak's pattern, played
// into the sound server's default sink: frame k is
//   left ((k mod 2^20) + 1) / 2^21, right -left
// (exact in float32 and never zero). Frames of exact silence (before the
// player starts, or while it is late) are counted apart. Once a second one
// line goes out through `helper_line`, so the helper's standard input (and,
// echoed, the host's standard error) carries:
//   SOAK t=<s> frames=<n> pattern=<n> breaks=<n> silent=<n> lost=<n> back=<n> quiet=<n>
// pattern counts the frames that follow the pattern, breaks those that do
// not (a lost, repeated or damaged frame breaks the sequence once), silent
// the all-zero frames; of the breaks, lost sums the frames skipped forward,
// back counts the jumps backward (repeats) and quiet the breaks right after
// silence (the player was late). The page is driven by clicks, as a user would.
(() => {
  const host = window.__host, page = window.__page;
  if (!host || !page) return;
  const PERIOD = 1048576, SCALE = 2097152;
  let frames = 0, pattern = 0, breaks = 0, silent = 0, next = 0, lost = 0, back = 0, quiet = 0, wasSilent = false;
  page.helperStream.sinks.unshift((lr, n) => {
    frames += n;
    for (let i = 0; i < n; i++) {
      const l = lr[2 * i], r = lr[2 * i + 1];
      if (l === 0 && r === 0) { silent += 1; wasSilent = true; continue; }
      const k = l * SCALE - 1;
      if (k === next && r === -l) pattern += 1;
      else {
        breaks += 1;
        if (wasSilent) quiet += 1;
        const gap = Number.isInteger(k) ? (k - next + PERIOD) % PERIOD : 0;
        if (gap > 0 && gap < PERIOD / 2) lost += gap; else back += 1;
      }
      wasSilent = false;
      next = Number.isInteger(k) && k >= 0 && k < PERIOD ? (k + 1) % PERIOD : 0;
    }
  });
  const t0 = performance.now();
  setInterval(() => {
    const t = ((performance.now() - t0) / 1000).toFixed(1);
    window.__probeKit.send(`SOAK t=${t} frames=${frames} pattern=${pattern} breaks=${breaks} silent=${silent} lost=${lost} back=${back} quiet=${quiet}`);
  }, 1000);
})();
