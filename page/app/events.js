// The page's own events. A module that learns something (the helper's device
// list, the window's visibility, a changed setting) announces it, and the
// modules above it that care subscribe: so imports run only downward, from
// controls to the display, measurement, host and audio modules below them.
const handlers = new Map();

// Calls fn(detail) at every emit(name, detail) from now on.
export function on(name, fn) {
  if (!handlers.has(name)) handlers.set(name, []);
  handlers.get(name).push(fn);
}

// Calls the subscribers of `name` in the order they subscribed; one that
// throws does not keep the others from hearing.
export function emit(name, detail) {
  for (const fn of handlers.get(name) || []) {
    try {
      fn(detail);
    } catch (e) {
      console.error(e);
    }
  }
}
