// Tone generator and monitor: a dual-mono tone with an analysis gate (open
// while the source is Gen) and a monitor gate to the output device.

let genOn = false;
let monOn = false;
let genType = 'sine';
let genFreq = 1000;     // Hz
let genLevel = -20;     // dB re full scale
let genNode = null, genMerger = null;
let genG = null, genToAn = null, monG = null;

const genOnBtn = document.getElementById('genOn');

// Called by buildGraph: the three gain nodes, then the tone.
function buildGenGraph() {
  genG = AC.createGain();
  genToAn = AC.createGain();
  monG = AC.createGain();
  genG.connect(genToAn);
  genToAn.connect(gainNode);
  genG.connect(monG);
  monG.connect(AC.destination);
  applyGen();
}

function stopGenNode() {
  if (genNode) {
    try { genNode.stop(); } catch (e) { /* already stopped */ }
    try { genNode.disconnect(); } catch (e) { /* not connected */ }
  }
  if (genMerger) {
    try { genMerger.disconnect(); } catch (e) { /* not connected */ }
  }
  genNode = null;
  genMerger = null;
}

function makeNoise(pink) {
  const len = AC.sampleRate * 2;
  const buf = AC.createBuffer(2, len, AC.sampleRate);
  const ch0 = buf.getChannelData(0);
  fillNoise(ch0, pink, Math.random);
  buf.getChannelData(1).set(ch0);
  const node = AC.createBufferSource();
  node.buffer = buf;
  node.loop = true;
  return node;
}

function applyGen() {
  if (!genG) return;
  stopGenNode();
  monG.gain.value = genOn && monOn ? 1 : 0;
  genToAn.gain.value = genOn && src === 'gen' ? 1 : 0;
  genG.gain.value = Math.pow(10, genLevel / 20);
  if (!genOn) {
    genOnBtn.textContent = 'OFF';
    genOnBtn.classList.remove('on');
    return;
  }
  genOnBtn.textContent = 'ON';
  genOnBtn.classList.add('on');
  if (genType === 'noise' || genType === 'pink') {
    genNode = makeNoise(genType === 'pink');
    genNode.connect(genG);
    genNode.start();
    return;
  }
  const osc = AC.createOscillator();
  osc.type = genType === 'sweep' ? 'sine' : genType;
  osc.frequency.value = genType === 'sweep' ? 20 : genFreq;
  const merger = AC.createChannelMerger(2);
  osc.connect(merger, 0, 0);
  osc.connect(merger, 0, 1);
  merger.connect(genG);
  osc.start();
  genNode = osc;
  genMerger = merger;
}

// Jump a running oscillator to genFreq (noise has no frequency).
function setGenNodeFreq() {
  if (genNode && genNode.frequency) genNode.frequency.setValueAtTime(genFreq, AC.currentTime);
}

genOnBtn.addEventListener('click', () => {
  genOn = !genOn;
  store('genOn', genOn ? '1' : '0');
  applyGen();
});

document.getElementById('wave').addEventListener('change', (e) => {
  genType = e.target.value;
  store('wave', genType);
  applyGen();
});

const freqEl = document.getElementById('freq');
const freqRdEl = document.getElementById('freqRd');
freqEl.addEventListener('input', () => {
  genFreq = Math.pow(10, +freqEl.value);
  store('freq', genFreq);
  setGenNodeFreq();
  freqRdEl.textContent = fmtF(genFreq);
});

document.getElementById('fpre').addEventListener('click', (e) => {
  const b = e.target.closest('button');
  if (!b || !b.dataset.f) return;
  genFreq = +b.dataset.f;
  store('freq', genFreq);
  setGenNodeFreq();
  freqEl.value = Math.log10(genFreq);
  freqRdEl.textContent = fmtF(genFreq);
  syncUI();
});

const levelEl = document.getElementById('level');
const levelRdEl = document.getElementById('levelRd');
levelEl.addEventListener('input', () => {
  genLevel = +levelEl.value;
  store('level', genLevel);
  if (genG) genG.gain.value = Math.pow(10, genLevel / 20);
  levelRdEl.textContent = genLevel.toFixed(1);
});

document.getElementById('monitor').addEventListener('click', () => {
  monOn = !monOn;
  store('mon', monOn ? '1' : '0');
  if (monG) monG.gain.value = genOn && monOn ? 1 : 0;
  syncUI();
  hint(monOn ? 'MONITOR ON — tone is going to your output device.'
    : 'Monitor off — generator silent (still viewable in GEN VIEW).');
});
