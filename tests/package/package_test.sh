#!/usr/bin/env bash
# The Debian package as a user gets it: built with cpack from this build,
# checked by lintian, installed with apt, its desktop entry and AppStream
# metadata validated, /usr/bin/tracelux started in a private X session with a
# private sound server, and removed again at the end.
#   tests/package/package_test.sh <build folder> <application id>
# Needs root (or sudo without a password) for apt; otherwise it is skipped
# (status 77). It installs a package on this machine and purges it at the
# end, so it is skipped too when a tracelux package is installed already
# (the user's own would be replaced, then removed), unless
# TRACELUX_PACKAGE_TEST_REPLACES=1 allows that.
set -uo pipefail
build=$(readlink -f "$1")
app_id=$2
here=$(cd "$(dirname "$0")" && pwd)
support="$here/../support"
. "$support/checks.sh"

have=$(dpkg-query -W -f='${Status} ${Version}' tracelux 2>/dev/null)
if [[ "$have" == *" installed "* ]] && [ "${TRACELUX_PACKAGE_TEST_REPLACES:-0}" != 1 ]; then
  echo "skipped: tracelux ${have##* } is installed on this machine; this test would replace it and remove it"
  echo "at its end. Set TRACELUX_PACKAGE_TEST_REPLACES=1 to run it all the same."
  exit 77
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo -n true 2>/dev/null || { echo "skipped: installing the package needs root"; exit 77; }
  sudo="sudo -n"
fi
apt_get() { $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -q "$@"; }

T=$(mktemp -d "${TMPDIR:-/tmp}/tracelux-package.XXXXXX")
installed=0
cleanup() {
  [ "$installed" = 1 ] && apt_get purge tracelux > "$T/purge.log" 2>&1
  rm -rf "$T"
}
trap cleanup EXIT

# 1. Build and check the package.
cpack -G DEB -B "$T/out" --config "$build/CPackConfig.cmake" > "$T/cpack.log" 2>&1
debs=("$T"/out/tracelux_*_amd64.deb)
check "cpack built tracelux_<version>_amd64.deb" [ -f "${debs[0]}" ]
[ -f "${debs[0]}" ] || { cat "$T/cpack.log"; finish; exit 1; }
deb=${debs[0]}
depends=$(dpkg-deb -f "$deb" Depends)
for d in libwebkit2gtk-4.1-0 libgtk-3-0 libpulse0 libbrotli1 libc6 gstreamer1.0-plugins-base \
  gstreamer1.0-plugins-good gstreamer1.0-pulseaudio; do
  check "Depends names $d" grep -q "\(^\|, \)$d\( \|,\|$\)" <<<"$depends"
done
lintian --fail-on error "$deb" > "$T/lintian.log" 2>&1
check "lintian finds no errors" [ $? = 0 ]
grep '^E: ' "$T/lintian.log"

# 2. Install it the way a user does.
apt_get install "$deb" > "$T/install.log" 2>&1
st=$?
[ $st = 0 ] && installed=1
check "apt installs it" [ $st = 0 ]
[ $st = 0 ] || { tail -20 "$T/install.log"; finish; exit 1; }
for f in /usr/bin/tracelux /usr/libexec/tracelux/sonvane "/usr/share/applications/$app_id.desktop" \
  "/usr/share/icons/hicolor/scalable/apps/$app_id.svg" "/usr/share/metainfo/$app_id.metainfo.xml" \
  /usr/share/man/man1/tracelux.1.gz; do
  check "installed: $f" [ -s "$f" ]
done
check "desktop entry is valid" desktop-file-validate "/usr/share/applications/$app_id.desktop"
check "AppStream metadata is valid" appstreamcli validate --no-net "/usr/share/metainfo/$app_id.metainfo.xml"
check "the metadata names the screenshot" grep -q '<image[^>]*>https://[^<]*\.png</image>' \
  "/usr/share/metainfo/$app_id.metainfo.xml"
check "tracelux --version" bash -c "/usr/bin/tracelux --version | grep -qx 'tracelux [0-9.]*'"

# 3. Start the installed program.
cat > "$T/run.sh" <<'RUN'
#!/usr/bin/env bash
set -uo pipefail
. "$SUPPORT/checks.sh"
cd "$XSESSION_TMP"  # nothing of a build tree around
. "$SUPPORT/window.sh"
# The device row of the deck: the list appears there once it has entries.
row() { import -silent -window "$wid" -crop 600x36+12+432 +repage "$1" 2>/dev/null; }

# Reference: the same program where no helper can be found, so no list.
mkdir -p alone && cp /usr/bin/tracelux alone/tracelux
alone/tracelux > alone.out 2> alone.err &
pid=$!
check "reference window appears" wait_for 30 find_window
sleep 4
row row-empty.png
timeout 10 wmctrl -i -c "$wid"
wait_for 20 gone "$pid" || kill "$pid"

/usr/bin/tracelux > host.out 2> host.err &
pid=$!
check "window of /usr/bin/tracelux appears" wait_for 30 find_window
[ -n "${wid:-}" ] || { cat host.err; finish; exit 1; }
check "the window has its icon" bash -c "xprop -id $wid _NET_WM_ICON | grep -q 'Icon (128 x 128)'"
class=$(sed -n 's/^StartupWMClass=//p' "/usr/share/applications/$APP_ID.desktop")
check "the window class matches the desktop entry ($class)" bash -c "xprop -id $wid WM_CLASS | grep -q '\"$class\"'"
helper_from_libexec() {
  local c
  for c in $(pgrep -P "$pid"); do
    [ "$(readlink "/proc/$c/exe")" = /usr/libexec/tracelux/sonvane ] && return 0
  done
  return 1
}
check "the helper runs from /usr/libexec/tracelux" wait_for 20 helper_from_libexec
filled() {
  local n
  row row-now.png
  n=$(compare -metric AE row-empty.png row-now.png null: 2>&1)
  [[ "$n" =~ ^[0-9]+$ ]] && [ "$n" -gt 100 ]
}
check "the page's device list is filled by the helper" wait_for 30 filled
timeout 10 wmctrl -i -c "$wid"
check "closing the window ends the program" wait_for 20 gone "$pid"
[ $fails = 0 ] || { echo "--- stderr"; cat host.err; }
finish
RUN
chmod +x "$T/run.sh"
SUPPORT="$support" APP_ID="$app_id" "$support/xsession.sh" --dbus -- "$support/pulse_session.sh" -- "$T/run.sh"
check "the installed program works in a desktop session" [ $? = 0 ]
finish
