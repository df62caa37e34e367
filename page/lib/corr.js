// Correlation of two channels: sum(l*r) / sqrt(sum(l^2) * sum(r^2)),
// -1..+1; 0 when either channel is silent.
export function correlation(l, r) {
  let ll = 0,
    rr = 0,
    lr = 0;
  const n = Math.min(l.length, r.length);
  for (let i = 0; i < n; i++) {
    const a = l[i],
      b = r[i];
    ll += a * a;
    rr += b * b;
    lr += a * b;
  }
  return ll > 0 && rr > 0 ? lr / Math.sqrt(ll * rr) : 0;
}
