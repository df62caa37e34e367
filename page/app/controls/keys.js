// Keys for the views, HOLD, the keys overlay, fullscreen and quitting (the
// display states and R have their own handlers).
import { keyAction, KEY_LIST, takesText } from '../../lib/keys.js';

const maskEl = document.getElementById('keysmask');
const listEl = document.getElementById('keyslist');

export function showKeys(on) {
  maskEl.hidden = !on;
}

function toggleFullscreen() {
  try {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen().catch(() => {});
  } catch (e) {
    /* no fullscreen here */
  }
}

// At the page's start: the keys overlay's list and the keys.
export function startKeys() {
  for (const [keys, what] of KEY_LIST) {
    const k = document.createElement('span');
    k.className = 'keyname';
    k.textContent = keys;
    const w = document.createElement('span');
    w.textContent = what;
    listEl.append(k, w);
  }

  document.getElementById('keyhelp').addEventListener('click', () => showKeys(maskEl.hidden));
  document.getElementById('keysx').addEventListener('click', () => showKeys(false));
  maskEl.addEventListener('click', (e) => {
    if (e.target === maskEl) showKeys(false);
  });

  window.addEventListener('keydown', (e) => {
    // Taken already: an open list's own keys, Space opening a list.
    if (e.defaultPrevented) return;
    const el = document.activeElement;
    const typing = takesText(el);
    if (e.key === 'Escape' && !maskEl.hidden) {
      showKeys(false);
      return;
    }
    const a = keyAction(e);
    if (!a) return;
    if (a === 'quit') {
      e.preventDefault();
      window.close();
      return;
    }
    if (a === 'fullscreen') {
      e.preventDefault();
      toggleFullscreen();
      return;
    }
    if (typing) return;
    if (a === 'help') {
      showKeys(maskEl.hidden);
      return;
    }
    if (a === 'hold') {
      // Space is HOLD, not a press of the button that has the focus.
      e.preventDefault();
      if (el && (el.tagName === 'BUTTON' || el.tagName === 'INPUT')) el.blur();
      const hold = document.getElementById('mhold');
      if (!hold.disabled) hold.click();
      return;
    }
    if (a.startsWith('view:')) {
      // Not a search in the focused list as well.
      if (el && el.tagName === 'SELECT') e.preventDefault();
      const b = document.querySelector('#mode button[data-mode="' + a.slice(5) + '"]');
      if (b) b.click();
    }
  });
}
