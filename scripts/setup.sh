#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the fuzzers need, when any is missing.
set -eu
pkgs=(cmake ninja-build g++ pkg-config make python3
      libgtest-dev libgmock-dev libbenchmark-dev
      zlib1g-dev libsdl2-dev libmpg123-dev lame xvfb xauth
      clang libclang-rt-14-dev lld)
pkgs+=(libssl-dev)
# The graphics device: OpenGL through libepoxy, Mesa's drivers (software rendering where there
# is no graphics card).
pkgs+=(libepoxy-dev libgl1-mesa-dri libegl1 libx11-dev)
# Random unique names (the dedicated server's lobby account).
pkgs+=(uuid-dev)
# The window tests drive the game as a person would: clicks and typing, and a screenshot.
pkgs+=(xdotool x11-apps)
# Font faces (FreeType, fontconfig, the DejaVu faces the tests draw with) and video files.
pkgs+=(libfreetype-dev libfontconfig-dev fonts-dejavu-core libavformat-dev libavcodec-dev libswscale-dev)
# The profile scripts/hot-code.sh takes of a race.
pkgs+=(valgrind)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
