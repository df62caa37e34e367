// The POWER ON label's pulse: its opacity eases from 0.4 to 0.9 and back in
// 2 s (ease-in-out), stepped ten times a second by a timer. A CSS animation
// would keep the page's animation clock running every display frame while the
// cover is shown, each tick a rendering update; the timer costs only the ten
// changes, and none while the page cannot be seen.
const PULSE_MS = 100;
const PULSE = [0.400, 0.410, 0.441, 0.494, 0.566, 0.650, 0.734, 0.806, 0.859, 0.890,
  0.900, 0.890, 0.859, 0.806, 0.734, 0.650, 0.566, 0.494, 0.441, 0.410];

// Starts the pulse on el; the returned function stops it.
export function startPulse(el) {
  let step = 0;
  el.style.opacity = String(PULSE[0]);
  const timer = setInterval(() => {
    if (document.visibilityState === 'hidden') return;
    step = (step + 1) % PULSE.length;
    el.style.opacity = String(PULSE[step]);
  }, PULSE_MS);
  return () => clearInterval(timer);
}
