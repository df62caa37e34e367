// The host's sample stream, read: a byte stream of records, each a frames
// record (u32 1, u32 n, then n (left, right) float pairs) or a cut (u32 2,
// u32 generation, u32 rate, u32 channels), in the host's byte order, which is
// the page's. A cut stands exactly between the last frame of one generation
// and the first of the next.
//
// The host sends one record per packet and the page reads one packet per
// chunk, so a frames record is handed on as a view of the chunk itself: no
// copy. Only a record that arrives in pieces is put together, once.
export const FRAMES_RECORD = 1;
export const CUT_RECORD = 2;

export class RecordReader {
  // onFrames(lr, frames): lr a Float32Array whose first 2 * frames values are
  // the frames, valid only during the call; onCut({ generation, rate, channels }).
  constructor(onFrames, onCut) {
    this.onFrames = onFrames;
    this.onCut = onCut;
    this.held = new Uint8Array(65536); // a record in pieces, from its start
    this.heldLen = 0;
  }

  // Starts afresh: a new stream begins at a record's start.
  reset() {
    this.heldLen = 0;
  }

  // One chunk as it arrived (a Uint8Array of any length and offset).
  push(bytes) {
    if (this.heldLen === 0 && bytes.byteOffset % 4 === 0) {
      const rest = this.records(bytes.buffer, bytes.byteOffset, bytes.length);
      if (rest < bytes.length) this.hold(bytes.subarray(rest));
      return;
    }
    this.hold(bytes);
    const used = this.records(this.held.buffer, 0, this.heldLen);
    this.held.copyWithin(0, used, this.heldLen);
    this.heldLen -= used;
  }

  hold(bytes) {
    const need = this.heldLen + bytes.length;
    if (need > this.held.length) {
      const grown = new Uint8Array(1 << Math.ceil(Math.log2(need)));
      grown.set(this.held.subarray(0, this.heldLen));
      this.held = grown;
    }
    this.held.set(bytes, this.heldLen);
    this.heldLen = need;
  }

  // Hands on the whole records in buffer[at, at + len); returns the bytes used.
  records(buffer, at, len) {
    const u = new Uint32Array(buffer, at, len >> 2); // one view per chunk, not per record
    const end = len;
    let p = 0;
    while (end - p >= 8) {
      const kind = u[p >> 2];
      if (kind === CUT_RECORD) {
        if (end - p < 16) break;
        this.onCut({ generation: u[(p >> 2) + 1], rate: u[(p >> 2) + 2], channels: u[(p >> 2) + 3] });
        p += 16;
      } else if (kind === FRAMES_RECORD) {
        const n = u[(p >> 2) + 1];
        if (end - p < 8 + 8 * n) break;
        if (n > 0) this.onFrames(new Float32Array(buffer, at + p + 8, 2 * n), n);
        p += 8 + 8 * n;
      } else {
        // Not a record: the stream is not the host's. Drop what is held.
        return len;
      }
    }
    return p;
  }
}
