// Block lengths of the analysis and the frame's time buffers, filled in
// place every frame.
export const BLOCK_LENGTH = 2048; // time-block length (samples)
export const SPEC_FFT = 8192; // spectrum transform length (4096 bins)
export const SPEC_MIN = -90; // dB range the views draw
export const SPEC_MAX = 0;

export const blockL = new Float32Array(BLOCK_LENGTH);
export const blockR = new Float32Array(BLOCK_LENGTH);
