#!/usr/bin/env bash
# Installs the Debian 12 packages that building Lumetra needs, and those given (the test and
# benchmark commands add theirs, libpng among them: only suites that decode PNG files use it).
# As root it installs what is missing; otherwise it prints the one line to run.
# Usage: scripts/setup.sh [extra-package ...]
set -euo pipefail

# The fonts stand in for the window's "Arial" (Liberation Sans, same metrics) and
# "MS Sans Serif" (FreeSans, nearly the same widths); the program maps the names at start.
packages=(g++ make cmake pkg-config qt6-base-dev libgl-dev zlib1g-dev
          fonts-liberation fonts-freefont-ttf "$@")

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    # Another apt (an update, an unattended upgrade) may hold the lock: wait for it.
    apt=(apt-get -o DPkg::Lock::Timeout=600)
    "${apt[@]}" update -qq
    "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
else
    echo "Missing packages. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
fi
