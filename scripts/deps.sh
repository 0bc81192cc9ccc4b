#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the program and its tests need (only those missing).
set -euo pipefail
packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev qt6-translations-l10n
  libsqlite3-dev sqlite3 libbenchmark-dev libxlsxwriter-dev zlib1g-dev libcups2-dev
  libpq-dev postgresql openssl
  fonts-arphic-uming fonts-noto-cjk fonts-hanazono fonts-symbola fonts-tlwg-garuda-ttf fonts-dejavu-core xdg-utils
  xvfb xauth xdotool poppler-utils qpdf cups-daemon cups-client python3-openpyxl
  lintian desktop-file-utils appstream
  unicode-data bzip2
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
