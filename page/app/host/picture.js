// A picture of the display (a PNG) handed to the host: saved into the
// pictures folder and shown there, or put on the clipboard. In a plain
// browser it is downloaded, or put on the clipboard through the page's own
// clipboard interface.
import { hint, hintFile } from '../status.js';
import { host } from './bridge.js';
import { showInFolder } from './folder.js';

// The host refuses more; a picture of a large screen at twice its pixels is
// a few megabytes.
export const PICTURE_MAX_BYTES = 32 * 1024 * 1024;

function errorText(e) {
  return typeof e === 'string' ? e : (e && e.message) || String(e);
}

// A blob's bytes as base64, for the bridge's JSON.
function base64Of(blob) {
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(String(r.result).replace(/^data:[^,]*,/, ''));
    r.onerror = () => reject(r.error || new Error('the picture could not be read'));
    r.readAsDataURL(blob);
  });
}

// Saves the PNG; gives the path written, or null after saying why not on
// the hint line.
export async function savePicture(blob, what = 'Picture') {
  if (!blob || blob.size > PICTURE_MAX_BYTES) {
    hint(`Could not save the ${what.toLowerCase()}: the picture could not be made.`);
    return null;
  }
  if (host && typeof host.invoke === 'function') {
    try {
      const r = await host.invoke('save_picture', { png: await base64Of(blob) });
      hintFile(what + ' saved: ', String(r && r.path), showInFolder);
      return String(r && r.path);
    } catch (e) {
      hint(`Could not save the ${what.toLowerCase()}: ` + errorText(e));
      return null;
    }
  }
  const a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  a.download = 'TRACELUX-picture.png';
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  return a.download;
}

// Puts the PNG on the clipboard; true when it is there.
export async function copyPicture(blob) {
  if (!blob || blob.size > PICTURE_MAX_BYTES) {
    hint('Could not copy the picture: the picture could not be made.');
    return false;
  }
  try {
    if (host && typeof host.invoke === 'function') {
      await host.invoke('copy_picture', { png: await base64Of(blob) });
    } else {
      await navigator.clipboard.write([new ClipboardItem({ 'image/png': blob })]);
    }
    hint('Picture copied to the clipboard.');
    return true;
  } catch (e) {
    hint('Could not copy the picture: ' + errorText(e));
    return false;
  }
}
