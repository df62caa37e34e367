// Levels and harmonics views.

function drawLevels() {}
function drawHarmonics() {}

VIEWS.levels = drawLevels;
VIEWS.harmonics = drawHarmonics;
