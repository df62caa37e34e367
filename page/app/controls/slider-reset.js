// A double-click on a slider sets it back to its default, as if the user
// had moved it there (the gain slider has its own handler).
const DEFAULTS = { persist: 0.22, freq: 3, level: -20 };

export function startSliderReset() {
  for (const [id, v] of Object.entries(DEFAULTS)) {
    const el = document.getElementById(id);
    el.addEventListener('dblclick', () => {
      el.value = v;
      el.dispatchEvent(new Event('input'));
    });
  }
}
