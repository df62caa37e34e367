// The POWER ON label's pulse: its opacity eases from 0.4 to 0.9 and back in
// 2 s (ease-in-out), stepped eight times a second by a timer; at either end
// it holds for three steps instead of moving by less than 0.02, so the label
// changes six times a second. A CSS animation would keep the page's animation
// clock running every display frame while the cover is shown, each tick a
// rendering update; the timer costs only the changes, and none while the page
// cannot be seen.
const PULSE_MS = 125;
const PULSE = [0.4, 0.4, 0.465, 0.546, 0.65, 0.754, 0.835, 0.9, 0.9, 0.9, 0.835, 0.754, 0.65, 0.546, 0.465, 0.4];

// Starts the pulse on el; the returned function stops it.
export function startPulse(el) {
  let step = 0;
  el.style.opacity = String(PULSE[0]);
  const timer = setInterval(() => {
    if (document.visibilityState === 'hidden') return;
    const was = PULSE[step];
    step = (step + 1) % PULSE.length;
    if (PULSE[step] !== was) el.style.opacity = String(PULSE[step]);
  }, PULSE_MS);
  return () => clearInterval(timer);
}
