// Texts that depend on the platform the page is built for (this one: Linux
// desktops). page/build.mjs makes exactly one such file part of the
// page's config.js module.
const PLATFORM_TEXT = Object.freeze({
  // Hint while the helper captures what the computer plays.
  system: 'SYSTEM - analyzing the audio this computer is playing.',
  // Hints of the browser path of Live Input (the web view's own capture).
  noMediaDevices: 'LIVE IN: this web view offers no mediaDevices API.',
  micTimeout: 'timeout: no answer to the microphone permission request',
  // Bug dialog: the report was saved (its path follows), or it was not.
  reportSaved: 'Report saved to the file below. Send it with either button.',
  reportNotSaved: 'The report could not be saved. Its text is below: copy it or send it by email.',
});
