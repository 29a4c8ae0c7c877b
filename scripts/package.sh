#!/usr/bin/env bash
# Builds the Debian package into build/ (tyrmo-kontrol_<version>_<arch>.deb) and prints
# lintian's verdict on it. Extra arguments go to cmake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh -DCMAKE_INSTALL_PREFIX=/usr "$@"
rm -f build/tyrmo-kontrol_*.deb
(cd build && cpack -G DEB >/dev/null) || { cat build/_CPack_Packages/*/DEB/*.log 2>/dev/null; exit 1; }
deb=$(ls build/tyrmo-kontrol_*.deb)
echo "package: $deb"
if command -v lintian >/dev/null; then
  # Errors fail the build; warnings and notes are printed.
  lintian --fail-on error --display-info "$deb"
fi
