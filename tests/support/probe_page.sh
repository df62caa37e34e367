# Sourced by the host's shell tests whose probe page reports what it shows as
# lines "<TAG> {json}" in a log, and whose controls they click where those
# reports place them in the window. Brings in checks.sh and window.sh.
#   probe_reports <log> <tag>   where the reports are and their tag; the helpers below read them
#   report                      the last report's JSON ("" before the first)
#   reports                     how many reports so far
#   reports_after <count>       more reports than <count>
#   reported                    at least one report
#   page_up [log]               waits for the window and the first report (60 s each); else says
#                               which did not come, shows the log and ends the test
#   reloaded_since <page>       the host loaded the page again since the load <page> (field page) was
#                               reported (capture probe)
#   field <key>                 the last report's value of <key> (an object as JSON, "" where missing)
#   hint_count <text>           how many times the hint line has turned to <text> (0 before it did),
#   hint_at <text>              and when it last did (ms since the epoch, 0 before), from the capture
#                               probe's last CAPTURE-HINTS line
#   xy <control>                the control's centre as "x y" ("" where the page does not show it)
#   is <key> <value>            the last report's <key> reads <value>
#   says <text>                 the hint line reads <text>
#   click <x> <y>               one click in the window
#   click_to <key> <value> <control> [pause]
#                               a step for wait_for: true once <key> reads <value>, else clicks the
#                               control, pauses (0.5 s unless given) and fails
#   toggle_to <key> <value> <control>
#                               clicks a control that toggles (TONE, MONITOR) until <key> reads <value>:
#                               after a click, waits up to 8 s for the page to show it before clicking
#                               again (3 clicks at most), so that a slow report does not turn it back
#   power_on                    clicks POWER until the page reports itself powered (30 tries, 3 s each)
. "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
. "$(dirname "${BASH_SOURCE[0]}")/window.sh"
probe_reports() { probe_log=$1 probe_tag=$2; }
report() { grep -a "$probe_tag {" "$probe_log" | tail -n1 | sed "s/.*$probe_tag //"; }
reports() { grep -ac "$probe_tag {" "$probe_log"; }
reports_after() { [ "$(reports)" -gt "$1" ] 2>/dev/null; }
reported() { reports_after 0; }
page_up() {
  wait_for 60 find_window || { echo "no window"; [ -z "${1:-}" ] || cat "$1"; exit 1; }
  wait_for 60 reported || { echo "no report from the page"; [ -z "${1:-}" ] || cat "$1"; exit 1; }
}
reloaded_since() { ! is page "$1" && ! is recovered ""; }
field() { report | node -e '
  let s = ""; process.stdin.on("data", (d) => (s += d)).on("end", () => {
    try { const v = JSON.parse(s)[process.argv[1]]; console.log(typeof v === "object" ? JSON.stringify(v) : String(v)); }
    catch (e) { console.log(""); } });' "$1"; }
hint_entry() { grep -a "CAPTURE-HINTS {" "$probe_log" | tail -n1 | sed 's/.*CAPTURE-HINTS //' | node -e '
  let s = ""; process.stdin.on("data", (d) => (s += d)).on("end", () => {
    const t = process.argv[1];
    let h = 0x811c9dc5;
    for (let i = 0; i < t.length; i++) h = Math.imul(h ^ t.charCodeAt(i), 0x01000193) >>> 0;
    let e = null;
    try { e = JSON.parse(s)[h.toString(16).padStart(8, "0")]; } catch (x) { /* none yet */ }
    console.log(Number((e || [])[Number(process.argv[2])]) || 0); });' "$1" "$2"; }
hint_count() { hint_entry "$1" 0; }
hint_at() { hint_entry "$1" 1; }
xy() { report | node -e '
  let s = ""; process.stdin.on("data", (d) => (s += d)).on("end", () => {
    try { const p = JSON.parse(s).xy[process.argv[1]]; console.log(p ? p.join(" ") : ""); } catch (e) { console.log(""); } });' "$1"; }
is() { [ "$(field "$1")" = "$2" ]; }
says() { [ "$(field hint)" = "$1" ]; }
click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; }
click_to() { is "$1" "$2" || { local p; p=$(xy "$3"); [ -n "$p" ] && click $p; sleep "${4:-0.5}"; false; }; }
toggle_to() {
  local p
  for _ in 1 2 3; do
    is "$1" "$2" && return 0
    p=$(xy "$3")
    [ -n "$p" ] && click $p
    wait_for 8 is "$1" "$2" && return 0
  done
  return 1
}
power_on() {
  local p
  for _ in $(seq 1 30); do
    is powered true && return 0
    p=$(xy power)
    [ -n "$p" ] && click $p
    wait_for 3 is powered true && return 0
  done
  return 1
}
