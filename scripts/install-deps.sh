#!/usr/bin/env bash
# Installs what TRACELUX needs on Debian 12, skipping what is already there.
#   scripts/install-deps.sh run    packages to build and run the analyzer
#   scripts/install-deps.sh test   also the test tools (Xvfb, sound server, Chromium, npm packages,
#                                  the package tools: dpkg-dev, lintian, desktop-file-utils, appstream)
#   scripts/install-deps.sh bench  also the peers that bench/whole-program.sh --peers runs (a JACK
#                                  dummy server and the meters a user would pick instead) and perf
set -euo pipefail
cd "$(dirname "$0")/.."

what=${1:-test}
build_pkgs=(cmake g++ pkg-config brotli libbrotli-dev libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev
  libpulse-dev libglib2.0-dev nlohmann-json3-dev dpkg-dev file)
run_pkgs=(pulseaudio-utils xdg-utils libglib2.0-bin gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-pulseaudio)
test_pkgs=(libgtest-dev libgmock-dev xvfb openbox xdotool xclip x11-utils wmctrl pulseaudio pulseaudio-utils tzdata
  chromium imagemagick gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-pulseaudio
  procps dbus dpkg-dev file lintian desktop-file-utils appstream clang
  pipewire pipewire-bin pipewire-pulse wireplumber weston xwayland)

bench_pkgs=(jackd2 libjack-jackd2-dev x42-plugins jaaa japa ebumeter gcc linux-perf)

pkgs=("${build_pkgs[@]}" "${run_pkgs[@]}")
case $what in
  test) pkgs+=("${test_pkgs[@]}") ;;
  bench) pkgs+=("${test_pkgs[@]}" "${bench_pkgs[@]}") ;;
esac

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "Missing packages: ${missing[*]}" >&2
      echo "Install them as root (apt-get install --no-install-recommends ${missing[*]}), then run this again." >&2
      exit 1
    fi
    sudo="sudo"
    echo "Installing with sudo (only this step needs root): ${missing[*]}"
  else
    echo "Installing: ${missing[*]}"
  fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ "$what" != run ] && [ ! -d node_modules/playwright-core ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
