// What the views share: grid text, grid lines across the screen, a share
// clamped to 0..1 and readout texts kept until their numbers change.
// Each of these views draws its grid (when on), its trace and one readout
// line. Drawing functions take the context they draw on, so that paint() can
// draw them on the surface and into the glow layer.

const GRID_FONT = '9px monospace';
// Opacity of grid labels in the tint over the screen's black: at least 4.5:1
// for every tint, even in the screen's corners under the vignette (30 %
// black there), the glow not counted.
export const GRID_LABEL_ALPHA = 0.85;

export function gridText(c) {
  c.font = GRID_FONT;
  c.textAlign = 'left';
  c.textBaseline = 'alphabetic';
}

// Lines across a screen w wide or h high (CSS px).
export function hLine(c, y, w) {
  c.beginPath();
  c.moveTo(0, y);
  c.lineTo(w, y);
  c.stroke();
}
export function vLine(c, x, h) {
  c.beginPath();
  c.moveTo(x, 0);
  c.lineTo(x, h);
  c.stroke();
}

// Readout texts are rebuilt only when their numbers change (keys are finer
// than the shown digits), so a steady picture allocates nothing.
// build(v) makes the text of the value v; it runs only when the key changes.
// Returns the text.
export function keyedText(cache, key, build, v) {
  if (key !== cache.key) {
    cache.key = key;
    cache.text = build(v);
  }
  return cache.text;
}

export function clamp01(f) {
  return f < 0 ? 0 : f > 1 ? 1 : f;
}
