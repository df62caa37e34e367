// The deck's lists (waveform, input device) open as a list in the deck's
// look that stays inside the window, not as the platform's own menu. The
// select element stays the control: it holds the options and the value and
// fires "change" as before; only its opening is replaced.

let open = null; // { sel, list, items }

function place(sel, list) {
  const r = sel.getBoundingClientRect();
  const margin = 6;
  const below = window.innerHeight - r.bottom - margin;
  const above = r.top - margin;
  const down = below >= Math.min(list.scrollHeight, 160) || below >= above;
  list.style.maxHeight = Math.max(40, down ? below : above) + 'px';
  list.style.minWidth = r.width + 'px';
  list.style.maxWidth = window.innerWidth - 2 * margin + 'px';
  const h = Math.min(list.scrollHeight, parseFloat(list.style.maxHeight));
  list.style.top = (down ? r.bottom + 2 : r.top - 2 - h) + 'px';
  const w = list.getBoundingClientRect().width;
  list.style.left = Math.max(margin, Math.min(r.left, window.innerWidth - margin - w)) + 'px';
}

export function closeList(refocus) {
  if (!open) return;
  const { sel, list } = open;
  open = null;
  list.remove();
  if (refocus) sel.focus();
}

function choose(sel, i) {
  const changed = sel.selectedIndex !== i;
  sel.selectedIndex = i;
  closeList(true);
  if (changed) sel.dispatchEvent(new Event('change', { bubbles: true }));
}

function openList(sel) {
  closeList(false);
  if (sel.disabled || !sel.options.length) return;
  const list = document.createElement('div');
  list.className = 'ddlist';
  list.setAttribute('role', 'listbox');
  const items = [];
  for (let i = 0; i < sel.options.length; i++) {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'dditem' + (i === sel.selectedIndex ? ' on' : '');
    b.setAttribute('role', 'option');
    b.textContent = sel.options[i].text;
    b.title = sel.options[i].text;
    b.addEventListener('click', () => choose(sel, i));
    list.append(b);
    items.push(b);
  }
  document.body.append(list);
  place(sel, list);
  open = { sel, list, items };
  const at = items[Math.max(0, sel.selectedIndex)];
  if (at) {
    at.focus();
    at.scrollIntoView({ block: 'nearest' });
  }
}

export function enhanceSelect(sel) {
  sel.addEventListener('mousedown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    if (open && open.sel === sel) closeList(true);
    else {
      sel.focus();
      openList(sel);
    }
  });
  sel.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' || e.key === ' ' || (e.altKey && e.key === 'ArrowDown') || e.key === 'F4') {
      e.preventDefault();
      openList(sel);
    }
  });
}

// At the page's start: the deck's lists, and what closes an open one.
export function startDropdowns() {
  document.addEventListener(
    'keydown',
    (e) => {
      if (!open) return;
      const i = open.items.indexOf(document.activeElement);
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        closeList(true);
      } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        const n = open.items.length;
        const next = open.items[((i < 0 ? 0 : i + (e.key === 'ArrowDown' ? 1 : -1)) + n) % n];
        next.focus();
      } else if (e.key === 'Tab') closeList(false);
    },
    true
  );
  document.addEventListener(
    'mousedown',
    (e) => {
      if (open && !open.list.contains(e.target) && e.target !== open.sel) closeList(false);
    },
    true
  );
  window.addEventListener('resize', () => closeList(false));
  window.addEventListener('blur', () => closeList(false));

  for (const sel of document.querySelectorAll('.deck select')) enhanceSelect(sel);
}
