// Messages from the host's start-up (a global shortcut it could not have, for
// instance), shown once on the hint line.
bugInvoke('host_notices', {}).then((list) => {
  if (Array.isArray(list) && list.length) hint(list.map(String).join(' '));
}).catch(() => {});
