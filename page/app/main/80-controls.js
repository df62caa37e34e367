// Controls, the settings store and the display states.

// Reads the stored settings into the page state (at POWER ON).
function restoreSettings() {}

// Writes every control from the page state.
function syncUI() {}
