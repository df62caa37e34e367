// What the host tells the page about its window and its own start-up.
import { hint } from '../status.js';
import { emit } from '../events.js';
import { host, listenHost } from './bridge.js';

// At the page's start, with the host.
export function startHostWindow() {
  // Whether the window can be seen at all (it is not hidden, minimised or
  // fully covered by other windows); the display draws only while it can.
  listenHost('window-visibility', (ev) => {
    const p = ev && ev.payload;
    if (p && typeof p.visible === 'boolean') emit('window-seen', p.visible);
  });
  // How the web engine paints (on a GPU or in software) and whether the
  // desktop asks to save power: the display's drawing rate follows.
  listenHost('display-pace', (ev) => {
    const p = ev && ev.payload;
    if (p && typeof p === 'object') emit('display-pace', p);
  });
  // Messages from the host's start-up (a global shortcut it could not have,
  // for instance), shown once on the hint line. Some come later (the
  // desktop's answer about the shortcut): the host then says so.
  const takeNotices = () =>
    Promise.resolve(host.invoke('host_notices', {}))
      .then((list) => {
        if (Array.isArray(list) && list.length) hint(list.map(String).join(' '));
      })
      .catch(() => {});
  listenHost('host-notices', takeNotices);
  takeNotices();
}
