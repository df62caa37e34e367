// Bug-report dialog and the Feedback button. Both talk to the host only:
// without it they do nothing.
import { contextText, mailtoFitting } from '../../lib/bugtext.js';
import { SUPPORT_EMAIL, SUPPORT_NAME, FEEDBACK_URL, PLATFORM_TEXT } from '../../config.js';
import { state } from '../state.js';
import { hint } from '../status.js';
import { audio } from '../audio/graph.js';
import { host } from '../host/bridge.js';
import { showInFolder } from '../host/folder.js';
import { readingsNow } from './measure-tools.js';
import { meterFailures } from '../measure/meters.js';

function bugInvoke(command, args) {
  return host.invoke(command, args);
}

const bugEls = {};
for (const id of [
  'bugmask',
  'bugx',
  'bugnote',
  'bugctx',
  'bugmake',
  'bugcreate',
  'bugout',
  'bugtext',
  'bugcopy',
  'bugemail',
  'bugpath',
  'bugsaved',
  'bugshow',
  'bug',
  'fb',
])
  bugEls[id] = document.getElementById(id);

// What the page knows about its own state, and the current readings.
export function bugContext() {
  let readings = '';
  try {
    readings = readingsNow();
  } catch (e) {
    readings = '';
  }
  const failed = meterFailures.count
    ? '\nMeter updates failed: ' + meterFailures.count + ' (last: ' + meterFailures.last + ')'
    : '';
  return contextLines() + failed + (readings ? '\n\n' + readings.trimEnd() : '');
}

function contextLines() {
  const dev = document.getElementById('device');
  const opt = dev && dev.selectedIndex >= 0 ? dev.options[dev.selectedIndex] : null;
  return contextText({
    mode: state.mode,
    src: state.src,
    deviceText: opt ? opt.text : '',
    deviceValue: dev ? dev.value : '',
    captureRate: state.rate || 0,
    acRate: audio.ac ? audio.ac.sampleRate : null,
    width: window.innerWidth,
    height: window.innerHeight,
  });
}

function openBug() {
  bugEls.bugmask.hidden = false;
  bugEls.bugctx.textContent = bugContext();
  bugEls.bugout.hidden = true;
  bugEls.bugmake.hidden = false;
  bugEls.bugpath.textContent = '';
}

function closeBug() {
  bugEls.bugmask.hidden = true;
}

function showBugResult() {
  bugEls.bugout.hidden = false;
  bugEls.bugmake.hidden = true;
}

function errorText(e) {
  return typeof e === 'string' ? e : (e && e.message) || String(e);
}

// The caption says "saved" only when the host saved the report. A report
// that could not be saved still comes with its text, for Copy and Email.
async function createBugReport() {
  const note = bugEls.bugnote.value;
  const context = bugContext();
  try {
    const r = await bugInvoke('bug_report', { note, context });
    if (!r || typeof r.text !== 'string' || typeof r.path !== 'string') throw 'unexpected answer from the host';
    bugEls.bugtext.value = r.text;
    bugEls.bugshow.hidden = true;
    if (typeof r.saveError === 'string' || !r.path) {
      bugEls.bugsaved.textContent = PLATFORM_TEXT.reportNotSaved;
      bugEls.bugpath.textContent = 'Could not save: ' + (r.saveError || 'no path');
    } else {
      bugEls.bugsaved.textContent = PLATFORM_TEXT.reportSaved;
      bugEls.bugpath.textContent = r.path;
      bugEls.bugshow.hidden = false;
    }
  } catch (e) {
    // Nothing came back: the text area keeps the previous report, if any.
    bugEls.bugshow.hidden = true;
    bugEls.bugsaved.textContent = 'The report could not be created.';
    bugEls.bugpath.textContent = 'Could not save: ' + errorText(e);
  }
  showBugResult();
}

async function copyBugReport() {
  try {
    await navigator.clipboard.writeText(bugEls.bugtext.value);
    bugEls.bugcopy.textContent = 'Copied';
    setTimeout(() => {
      bugEls.bugcopy.textContent = 'Copy report';
    }, 1400);
  } catch (e) {
    bugEls.bugtext.focus();
    bugEls.bugtext.select();
  }
}

// Feedback: the page opens in the user's browser; where it cannot (no
// browser, no opener), the hint line says so.
function openFeedback(url) {
  Promise.resolve(bugInvoke('open_url', { url })).catch((e) => {
    hint('Feedback: could not open ' + url + ' in a browser: ' + errorText(e));
  });
}

// The path of the saved report shown in the dialog, or '' when none was saved.
function savedPath() {
  const p = bugEls.bugpath.textContent;
  return p && !p.startsWith('Could not save') ? p : '';
}

// Email: a report too large for a mail link goes in cut, and the dialog says
// where the whole one is; a mail program that cannot be started is said too.
async function emailBugReport() {
  const path = savedPath();
  const { url, cut } = mailtoFitting(SUPPORT_EMAIL, bugEls.bugtext.value, path);
  if (cut) {
    bugEls.bugsaved.textContent = path
      ? 'The mail holds the start of the report; the full report is in the saved file.'
      : 'The mail holds the start of the report; copy the full report into it.';
  }
  try {
    await bugInvoke('open_url', { url });
  } catch (e) {
    const why = errorText(e);
    bugEls.bugsaved.textContent = why.startsWith('no mail program')
      ? 'No mail program is set up on this desktop. Copy the report into a mail to ' + SUPPORT_EMAIL + '.'
      : 'Could not start the mail program: ' + why;
  }
}

// At the page's start, with the host.
export function startBugDialog() {
  bugEls.bugemail.textContent = 'Email it to ' + SUPPORT_NAME;
  bugEls.bug.addEventListener('click', openBug);
  bugEls.bugx.addEventListener('click', closeBug);
  bugEls.bugmask.addEventListener('click', (e) => {
    if (e.target === bugEls.bugmask) closeBug();
  });
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && !bugEls.bugmask.hidden) {
      e.preventDefault();
      closeBug();
    }
  });
  bugEls.bugcreate.addEventListener('click', createBugReport);
  bugEls.bugcopy.addEventListener('click', copyBugReport);
  bugEls.bugcopy.dataset.labels = 'Copy report\nCopied';
  bugEls.bugshow.addEventListener('click', () => {
    showInFolder(bugEls.bugpath.textContent).then((ok) => {
      if (!ok) bugEls.bugpath.textContent += ' (could not show the folder)';
    });
  });
  bugEls.bugemail.addEventListener('click', emailBugReport);
  if (FEEDBACK_URL) bugEls.fb.addEventListener('click', () => openFeedback(FEEDBACK_URL));
  else bugEls.fb.hidden = true;
}
