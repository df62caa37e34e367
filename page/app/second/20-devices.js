// Native source routing and the helper's device list (only with the host).
//
// __nativeTap.setSource(kind, uid) tells the helper what to capture and turns
// the seam's route to its samples on or off:
//   'system'         "SYSTEM"       route on, system active
//   'input', uid     "INPUT <uid>"  route on (nothing is sent without a uid)
//   anything else    nothing        route off; the helper goes on streaming

window.__tapRoute = false;
window.__sysActive = false;

// Sends one helper command without waiting; its answer and any later failure
// are ignored. Throws only if the bridge itself throws at once.
function sendTap(line) {
  Promise.resolve(window.__host.invoke('tap_cmd', { line })).catch(() => {});
}

window.__nativeTap = {
  setSource(kind, uid) {
    let line = null, route = false, sys = false;
    if (kind === 'system') {
      line = 'SYSTEM';
      route = true;
      sys = true;
    } else if (kind === 'input') {
      if (!uid) return false;
      line = 'INPUT ' + uid;
      route = true;
    }
    if (line !== null) {
      try {
        sendTap(line);
      } catch (e) {
        return false;
      }
    }
    window.__tapRoute = route;
    window.__sysActive = sys;
    return true;
  },
};

// System goes in front of Gen.
{
  const group = document.getElementById('src');
  const b = document.createElement('button');
  b.dataset.src = 'system';
  b.textContent = 'System';
  group.insertBefore(b, group.firstElementChild);
}

Promise.resolve(window.__host.listen('tap-devices', (ev) => {
  const list = parseDeviceList(ev && ev.payload);
  if (!list) return;
  window.__devicesKnown = true;
  fillDevices(nativeDeviceOptions(list));
})).catch(() => {});

// Capture state: the hint line names what is wrong; the newest state is
// asked for once, in case it came before this page listened.
window.__capState = null;
function applyCaptureState(s) {
  window.__capState = s;
  refreshRouteHint();
}
Promise.resolve(window.__host.listen('tap-state', (ev) => {
  const s = parseCaptureState(ev && ev.payload);
  if (s) applyCaptureState(s);
})).catch(() => {});
Promise.resolve(window.__host.invoke('tap_state')).then((p) => {
  const s = parseCaptureState(p);
  if (s && !window.__capState) applyCaptureState(s);
}).catch(() => {});

// The LIVE dot is lit only while the helper's samples arrive.
window.__tapLastAt = -Infinity;
setInterval(() => {
  const stalled = window.__tapRoute && performance.now() - window.__tapLastAt > 600;
  document.body.classList.toggle('no-flow', !!stalled);
}, 250);

// The host reloaded the page after its web process ended.
if (/[?&]recovered=1\b/.test(location.search)) {
  hint('The display stopped unexpectedly and was restarted.');
}

// The helper wrote a list at its own start, most likely before this page
// listened; ask twice as the page settles.
for (const ms of [400, 1500]) {
  setTimeout(() => {
    try { sendTap('LIST'); } catch (e) { /* ignored */ }
  }, ms);
}
