#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12 (only what is missing).
set -euo pipefail
pkgs=(cmake ninja-build g++ qt6-base-dev libqt6opengl6-dev qt6-serialport-dev qt6-svg-dev
      qt6-image-formats-plugins qt6-qpa-plugins libgl1-mesa-dri fonts-wqy-microhei
      xvfb xauth xdotool imagemagick socat libgtest-dev libgmock-dev libbenchmark-dev
      clang libclang-rt-14-dev qt6-webengine-dev openbox desktop-file-utils appstream
      ccache python3 dpkg-dev librsvg2-bin gzip libkissfft-dev mosquitto libmosquitto-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
