// The host's sample stream, read: a byte stream of records, each a frames
// record (u32 1, u32 n, then n (left, right) float pairs) or a cut (u32 2,
// u32 generation, u32 rate, u32 channels), in the host's byte order, which is
// the page's. A cut stands exactly between the last frame of one generation
// and the first of the next.
//
// Two more say where frames stop coming through the stream and come as
// whole batches in messages instead, and where they come back (u32 3 or 4,
// u32 seq): `over` (the frames after it are the batches from seq on) and
// `back` (the frames after it follow the batches before seq).
//
// The host sends one record per packet and the page reads one packet per
// chunk, so a frames record is handed on as a view of the chunk itself: no
// copy. Only a record that arrives in pieces is put together, once.
export const FRAMES_RECORD = 1;
export const CUT_RECORD = 2;
export const OVER_RECORD = 3;
export const BACK_RECORD = 4;

export class RecordReader {
  // onFrames(lr, frames): lr a Float32Array whose first 2 * frames values are
  // the frames, valid only during the call; onCut({ generation, rate, channels });
  // onSwitch(kind, seq) for an over or back record, which returns false when
  // the records after it must wait: they are held until the next push (an
  // empty one goes on with them).
  constructor(onFrames, onCut, onSwitch = () => true) {
    this.onFrames = onFrames;
    this.onCut = onCut;
    this.onSwitch = onSwitch;
    this.held = new Uint8Array(65536);   // a record in pieces, from its start
    this.heldLen = 0;
  }

  // Starts afresh: a new stream begins at a record's start.
  reset() { this.heldLen = 0; }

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
    const u = new Uint32Array(buffer, at, len >> 2);   // one view per chunk, not per record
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
      } else if (kind === OVER_RECORD || kind === BACK_RECORD) {
        p += 8;
        if (!this.onSwitch(kind, u[(p >> 2) - 1])) break;
      } else {
        // Not a record: the stream is not the host's. Drop what is held.
        return len;
      }
    }
    return p;
  }
}

// One stream whose frames come partly as batches in messages (each batch a
// run of whole records, numbered by the host): every record is handed on
// once and in stream order, whichever way it came. A batch that comes
// before its `over` waits for it; stream records after a `back` wait for the
// batches before it.
export class BatchedRecords {
  static EARLY_MAX = 64;          // batches kept ahead of their turn
  static HELD_MAX = 4 << 20;      // stream bytes kept while batches are missing

  constructor(onFrames, onCut) {
    this.stream = new RecordReader(onFrames, onCut, (kind, seq) => this.switched(kind, seq));
    this.batches = new RecordReader(onFrames, onCut);
    this.via = 'stream';          // 'stream', 'batches' or 'waiting' (for batches before a `back`)
    this.next = 0;                // the next batch handed on, once an `over` named it
    this.backAt = 0;              // while waiting: the first batch after the `back`
    this.early = new Map();       // seq → bytes, batches that came before their turn
  }

  // A stream opened afresh: its records come through it until its `over`.
  reset() {
    this.stream.reset();
    this.via = 'stream';
  }

  // A chunk of the stream, as it arrived.
  push(bytes) {
    if (this.via !== 'waiting') {
      this.stream.push(bytes);
      return;
    }
    this.stream.hold(bytes);
    // A batch that never comes does not stop the stream for good.
    if (this.stream.heldLen > BatchedRecords.HELD_MAX) this.goOn();
  }

  // One batch: its number and its bytes (a Uint8Array at a 4-byte boundary).
  batch(seq, bytes) {
    if (this.via === 'stream' || seq > this.next) {
      if (this.via !== 'stream' && seq < this.next) return;
      this.early.set(seq, bytes);
      if (this.early.size > BatchedRecords.EARLY_MAX) {
        const first = Math.min(...this.early.keys());
        if (this.via === 'stream') this.early.delete(first);
        else { this.next = first; this.catchUp(); }   // a batch lost: go on with the next one there is
      }
      return;
    }
    if (seq < this.next) return;   // one of an earlier stream
    this.apply(bytes);
    this.catchUp();
  }

  apply(bytes) {
    this.next++;
    this.batches.reset();
    this.batches.push(bytes);
  }

  catchUp() {
    for (let b = this.early.get(this.next); b; b = this.early.get(this.next)) {
      this.early.delete(this.next);
      this.apply(b);
    }
    if (this.via === 'waiting' && this.next >= this.backAt) this.goOn();
  }

  goOn() {
    this.via = 'stream';
    this.early.clear();
    this.stream.push(new Uint8Array(0));   // the records held after the `back`
  }

  switched(kind, seq) {
    if (kind === OVER_RECORD) {
      this.via = 'batches';
      this.next = seq;
      for (const k of this.early.keys()) if (k < seq) this.early.delete(k);
      this.catchUp();
      return true;
    }
    if (this.via === 'stream' || this.next >= seq) {
      this.via = 'stream';
      this.early.clear();
      return true;
    }
    this.via = 'waiting';
    this.backAt = seq;
    return false;
  }
}
