// Source selection (minimal: the generator and the route flag of the native bridge).

let src = 'gen';
const srcEl = document.getElementById('src');

function setSrc(s) {
  src = s;
  for (const b of srcEl.querySelectorAll('button')) b.classList.toggle('on', b.dataset.src === s);
  if (genToAn) genToAn.gain.value = genOn && s === 'gen' ? 1 : 0;
  if (window.__nativeTap) window.__nativeTap.setSource(s === 'gen' ? 'off' : s);
  if (s === 'gen') hint(window.__nativeTap ? 'GEN - generator output. Pick SYSTEM or LIVE INPUT above.'
    : 'GEN VIEW - generator output. Pick an input above, then LIVE INPUT.');
}

srcEl.addEventListener('click', (e) => {
  const b = e.target.closest('button');
  if (!b || !AC) return;
  setSrc(b.dataset.src);
});

function primeDevices() {}
