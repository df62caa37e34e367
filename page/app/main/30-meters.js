// Level and loudness meters: one record, _M, refreshed every display frame.

// Levels in dBFS, loudness in LUFS; -99 means "no value".
const _M = { pdb: -99, tpdb: -99, rdb: -99, peakHold: -99, tpHold: -99, mom: -99, sh: -99, int: -99 };

function updateMeters() {}

// Every non-empty tap-samples block (R,L pairs), from the native bridge.
function meterNativeBlock(payload) {}

// Extra Web Audio nodes of the meters, added at the end of buildGraph().
function buildMeterGraph() {}

// Integrated loudness starts afresh (a new source was selected).
function resetLoudness() {}
