// Scope trigger: the first rising zero crossing (x[i-1] < 0 <= x[i]) with
// 1 <= i < limit, or 0 when there is none (free run).
export function findTrigger(x, limit) {
  const end = Math.min(limit, x.length);
  for (let i = 1; i < end; i++) {
    if (x[i - 1] < 0 && x[i] >= 0) return i;
  }
  return 0;
}
