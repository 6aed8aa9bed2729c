#!/usr/bin/env bash
# Installs every system and npm package the build, the application and the tests need.
# Safe to run repeatedly: apt is only called when something is missing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev libglib2.0-dev
  libcurl4-openssl-dev libsodium-dev libbrotli-dev nlohmann-json3-dev
  libserialport-dev libpulse-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  chromium fonts-noto-cjk fonts-noto-color-emoji
  xvfb xauth x11-utils xdotool imagemagick
  dbus python3 python3-dbus python3-dbusmock
  pulseaudio pulseaudio-utils sox openssl curl ca-certificates
  poppler-utils gdb  # PDF pages for the report checks; stacks of a page that stops answering
  tesseract-ocr tesseract-ocr-chi-sim  # reading the text of the report's PDF pages back
  desktop-file-utils  # checks the desktop entry that scripts/install writes
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js may come from another packaging that already carries npm.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Node.js packages of the page (lock file committed; npm ci only when the lock changed).
cd "$here/page"
stamp=node_modules/.lock-stamp
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
  npm ci --no-audit --no-fund
  cp package-lock.json "$stamp"
fi

