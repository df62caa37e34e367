// The measurement log: one row every 100 ms of measured signal since the last
// reset (momentary, short-term and integrated loudness, and the true peak of
// those 100 ms), and its CSV text.

export const LOG_MAX_ROWS = 864000; // 24 hours; later rows are not kept
export const LOG_HEADER = 'time_s,momentary_LUFS,short_term_LUFS,integrated_LUFS,true_peak_dBTP';

// A number for a CSV field: "no value" (-99 and below, or not finite) is empty.
function field(v, digits) {
  return v > -99 && Number.isFinite(v) ? v.toFixed(digits) : '';
}

export class MeterLog {
  constructor() {
    this.cap = 0;
    this.t = new Float64Array(0);
    this.cols = [];
    this.clear();
  }

  clear() {
    this.rows = 0;
    this.full = false;
    this.startedAt = null; // wall-clock ms of the first row since the reset
  }

  grow() {
    const cap = Math.min(LOG_MAX_ROWS, Math.max(1024, this.cap * 2));
    const t = new Float64Array(cap);
    t.set(this.t.subarray(0, this.rows));
    this.t = t;
    this.cols = [0, 1, 2, 3].map((k) => {
      const c = new Float32Array(cap);
      if (this.cols[k]) c.set(this.cols[k].subarray(0, this.rows));
      return c;
    });
    this.cap = cap;
  }

  // One row: seconds since the reset, M, S, I (LUFS) and true peak (dBTP).
  add(sec, momentary, shortTerm, integrated, truePeak) {
    if (this.rows === this.cap) {
      if (this.cap >= LOG_MAX_ROWS) {
        this.full = true;
        return;
      }
      this.grow();
    }
    if (this.rows === 0) this.startedAt = Date.now() - sec * 1000;
    const r = this.rows++;
    this.t[r] = sec;
    this.cols[0][r] = momentary;
    this.cols[1][r] = shortTerm;
    this.cols[2][r] = integrated;
    this.cols[3][r] = truePeak;
  }

  // The CSV text: the header naming the units, then one line per row. With
  // info ({ source }), two comment lines first: when the log started (UTC)
  // and the source measured.
  csv(info) {
    const lines = [];
    if (info) {
      const start =
        this.startedAt === null
          ? 'no rows yet'
          : new Date(this.startedAt)
              .toISOString()
              .replace('T', ' ')
              .replace(/\.\d+Z$/, ' UTC');
      lines.push('# TRACELUX measurement log, started ' + start, '# source: ' + String(info.source || '—'));
      // Loudness and true peak are read on the digital signal: the unit and
      // calibration of the other readouts go with them for the record.
      if (info.unitLine) lines.push('# ' + String(info.unitLine).replace(/[\r\n]+/g, ' '));
    }
    lines.push(LOG_HEADER);
    const [m, s, i, p] = this.cols;
    for (let r = 0; r < this.rows; r++) {
      lines.push(
        this.t[r].toFixed(1) + ',' + field(m[r], 2) + ',' + field(s[r], 2) + ',' + field(i[r], 2) + ',' + field(p[r], 2)
      );
    }
    return lines.join('\n') + '\n';
  }
}
