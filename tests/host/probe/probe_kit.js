// Put before the probe script in every probe build of the host: what the
// probes share to report the page's state to the test. A report goes out
// through `helper_line`, so the helper's standard input (and, where the helper
// logs or echoes it, the host's standard error) carries it as one line.
//   __probeKit.centre(el)     the centre of a control in window pixels, [x,y],
//                             or null without the control: for the test's clicks
//   __probeKit.send(line)     one line as it is
//   __probeKit.report(tag, o) "<tag> <o as JSON>", in ASCII whatever the page
//                             shows (device names, the hint line)
window.__probeKit = (() => {
  const host = window.__host;
  const centre = (el) => {
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
  };
  const ascii = (o) => JSON.stringify(o).replace(/[^\x20-\x7e]/g,
    (c) => '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0'));
  const send = (line) => { if (host) host.invoke('helper_line', { line }).catch(() => {}); };
  return { centre, send, report: (tag, o) => send(tag + ' ' + ascii(o)) };
})();
