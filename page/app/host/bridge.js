// The host's interface (window.__host), or null in a plain browser: commands
// (`invoke`), events (`listen`), the sample stream (`samples`) and the
// window (`window.setAlwaysOnTop`).
export const host = (typeof window.__host === 'object' && window.__host) || null;

// Listens to a host event; a bridge that fails to listen is ignored.
export function listenHost(event, fn) {
  try {
    Promise.resolve(host.listen(event, fn)).catch(() => {});
  } catch (e) {
    /* not listened */
  }
}
