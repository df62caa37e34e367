// "Show in folder": the host opens the file manager on a file's folder when
// the user asks, and says so when it cannot.
import { hint } from '../status.js';
import { host } from './bridge.js';

function errorText(e) {
  return typeof e === 'string' ? e : (e && e.message) || String(e);
}

export function showInFolder(path) {
  if (!host) return Promise.resolve(false);
  return Promise.resolve(host.invoke('show_in_folder', { path })).then(
    () => true,
    (e) => {
      hint('Could not show the folder: ' + errorText(e));
      return false;
    }
  );
}
