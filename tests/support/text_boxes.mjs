// Text boxes of the page as a user sees them: every piece of text in the
// document and every text a view draws on the canvas, with the boxes that
// overlap another and the ones cut off by the window or a clipping box.
//
//   const r = await textBoxes(page, 'levels');
//   r.boxes     [{ text, x, y, w, h, where: 'dom' | 'canvas' }]
//   r.overlaps  [[a, b], ...]  pairs of boxes that overlap by more than 1 px
//   r.cut       [box, ...]     boxes not wholly inside the window or their clip
//
// The view is drawn once, at once, with its grid (when on); the canvas's
// texts are placed by their measured ink box, alignment and baseline.

// Runs in the page.
function collect(mode) {
  const SLACK = 1;
  const vw = window.innerWidth, vh = window.innerHeight;
  const boxes = [];
  const cut = [];

  const shown = (el) => {
    for (let e = el; e; e = e.parentElement) {
      const s = getComputedStyle(e);
      if (s.display === 'none' || s.visibility === 'hidden' || +s.opacity === 0) return false;
    }
    return true;
  };
  // Where el's contents can be: the window cut by every ancestor that clips.
  // reach: a scrolling ancestor lends its whole scroll area, which the user
  // reaches by scrolling; seen: what shows now, without scrolling.
  const clipOf = (el) => {
    const reach = { x0: -Infinity, y0: -Infinity, x1: Infinity, y1: Infinity };
    const seen = { x0: 0, y0: 0, x1: vw, y1: vh };
    let scrolled = false;   // reach stops at the first scrolling ancestor
    const cut = (c, x0, y0, x1, y1) => {
      c.x0 = Math.max(c.x0, x0); c.y0 = Math.max(c.y0, y0);
      c.x1 = Math.min(c.x1, x1); c.y1 = Math.min(c.y1, y1);
    };
    for (let e = el.parentElement; e && e !== document.documentElement; e = e.parentElement) {
      const s = getComputedStyle(e);
      const clipX = s.overflowX !== 'visible', clipY = s.overflowY !== 'visible';
      if (!clipX && !clipY) continue;
      const r = e.getBoundingClientRect();
      const scrollX = clipX && s.overflowX !== 'hidden' && s.overflowX !== 'clip';
      const scrollY = clipY && s.overflowY !== 'hidden' && s.overflowY !== 'clip';
      cut(seen, clipX ? r.left : -Infinity, clipY ? r.top : -Infinity, clipX ? r.right : Infinity, clipY ? r.bottom : Infinity);
      if (scrolled) continue;
      cut(reach, clipX ? r.left : -Infinity, clipY ? r.top : -Infinity,
        clipX ? (scrollX ? r.left - e.scrollLeft + e.scrollWidth : r.right) : Infinity,
        clipY ? (scrollY ? r.top - e.scrollTop + e.scrollHeight : r.bottom) : Infinity);
      if (scrollX || scrollY) scrolled = true;
    }
    if (!scrolled) cut(reach, 0, 0, vw, vh);
    return { reach, seen };
  };
  // The part of b that shows now (for overlaps), or null.
  const seenPart = (b, c) => {
    const x0 = Math.max(b.x, c.x0), y0 = Math.max(b.y, c.y0);
    const x1 = Math.min(b.x + b.w, c.x1), y1 = Math.min(b.y + b.h, c.y1);
    return x1 - x0 > 0.5 && y1 - y0 > 0.5 ? { ...b, x: x0, y: y0, w: x1 - x0, h: y1 - y0 } : null;
  };
  const inside = (b, c) => b.x >= c.x0 - SLACK && b.y >= c.y0 - SLACK && b.x + b.w <= c.x1 + SLACK &&
    b.y + b.h <= c.y1 + SLACK;

  // Document text: each line box of each text node, and a select's shown text.
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  const range = document.createRange();
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (!n.textContent.trim()) continue;
    const el = n.parentElement;
    if (!el || el.closest('script, style, select, option, textarea') || !shown(el)) continue;
    range.selectNodeContents(n);
    const clip = clipOf(n.parentElement.closest('button') || el);
    for (const r of range.getClientRects()) {
      if (r.width < 0.5 || r.height < 0.5) continue;
      const b = { text: n.textContent.trim().slice(0, 60), x: r.left, y: r.top, w: r.width, h: r.height, where: 'dom' };
      if (!inside(b, clip.reach)) cut.push(b);
      const v = seenPart(b, clip.seen);
      if (v) boxes.push(v);
    }
    // Text wider than its own button or field is cut by it.
    const own = el.closest('button, .rd, .cap') || el;
    if (own.scrollWidth > own.clientWidth + SLACK && getComputedStyle(own).overflowX !== 'visible') {
      cut.push({ text: n.textContent.trim() + ' (wider than its box)', x: 0, y: 0, w: own.scrollWidth, h: 0, where: 'dom' });
    }
  }
  for (const sel of document.querySelectorAll('select')) {
    if (!shown(sel)) continue;
    const r = sel.getBoundingClientRect();
    const o = sel.options[sel.selectedIndex];
    const b = { text: o ? o.text : '', x: r.left, y: r.top, w: r.width, h: r.height, where: 'dom' };
    const clip = clipOf(sel);
    if (!inside(b, clip.reach)) cut.push(b);
    const v = seenPart(b, clip.seen);
    if (v) boxes.push(v);
  }

  // Canvas text of one drawing of the view, drawn plainly (no glow layer, so
  // the grid is drawn now too).
  const { ctx, VIEWS, fillFrame, glow, scr } = window.__page;
  const canvas = document.getElementById('c');
  const cr = canvas.getBoundingClientRect();
  const canvasBoxes = [];
  const real = ctx.fillText;
  ctx.fillText = function (t, x, y) {
    const text = String(t);
    if (text) {
      const m = this.measureText(text);
      const left = x - m.actualBoundingBoxLeft, right = x + m.actualBoundingBoxRight;
      const top = y - m.actualBoundingBoxAscent, bottom = y + m.actualBoundingBoxDescent;
      canvasBoxes.push({ text, x: cr.left + left, y: cr.top + top, w: right - left, h: bottom - top, where: 'canvas',
        alpha: this.globalAlpha, cx: left, cy: top, cw: right - left, ch: bottom - top });
    }
    return real.call(this, t, x, y);
  };
  const wasShadow = glow.shadow;
  glow.shadow = true;
  try { VIEWS[mode].draw(fillFrame(VIEWS[mode])); } finally { ctx.fillText = real; glow.shadow = wasShadow; }
  for (const b of canvasBoxes) {
    boxes.push(b);
    if (b.cx < -SLACK || b.cy < -SLACK || b.cx + b.cw > scr.W + SLACK || b.cy + b.ch > scr.H + SLACK) cut.push(b);
  }

  const overlaps = [];
  const ov = (a, b) => Math.min(a.x + a.w, b.x + b.w) - Math.max(a.x, b.x) > SLACK &&
    Math.min(a.y + a.h, b.y + b.h) - Math.max(a.y, b.y) > SLACK;
  for (let i = 0; i < boxes.length; i++) {
    for (let j = i + 1; j < boxes.length; j++) {
      const a = boxes[i], b = boxes[j];
      if (ov(a, b)) overlaps.push([a, b]);
    }
  }
  return { boxes, overlaps, cut, vw, vh, W: scr.W, H: scr.H };
}

export function textBoxes(page, mode) {
  return page.evaluate(collect, mode);
}

// One line per problem, for an assertion message.
export function describeProblems(r) {
  const s = (b) => `"${b.text}" (${b.where} ${Math.round(b.x)},${Math.round(b.y)} ${Math.round(b.w)}x${Math.round(b.h)})`;
  return [
    ...r.overlaps.map(([a, b]) => `overlap: ${s(a)} and ${s(b)}`),
    ...r.cut.map((b) => `cut off: ${s(b)}`),
  ];
}
