// The host tells the page whether its window can be seen at all (it is not
// hidden, minimised or fully covered by other windows); the display draws only
// while it can.
Promise.resolve(window.__host.listen('window-visibility', (ev) => {
  const p = ev && ev.payload;
  if (p && typeof p.visible === 'boolean') setHostSeen(p.visible);
})).catch(() => {});
