#!/usr/bin/env bash
# Builds the Debian package build/orvane_<version>_amd64.deb (installs what is missing first)
# and checks it with lintian.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
(cd build && cpack --config CPackConfig.cmake -G DEB)
deb=$(ls build/orvane_*_amd64.deb | head -n 1)
lintian "$deb"
echo "$deb"
