#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need. Safe to run twice.
set -euo pipefail
PKGS=(qt6-base-dev libqt6sql6-sqlite libsqlite3-dev fonts-liberation2 poppler-utils cmake ninja-build g++ xvfb xauth locales
      # TLS ports: libcrypto checks a key against its certificate; the tests make certificates with openssl
      libssl-dev openssl
      # the .deb, the service and the desktop entry, and their checks
      libsystemd-dev systemd dpkg-dev fakeroot file lintian desktop-file-utils man-db qt6-translations-l10n librsvg2-bin
      # the desk test: a real window manager, key presses through the X server, xprop
      openbox xdotool x11-utils
      # the .deb under a booted systemd (tests/packaging/booted-service.sh) and piuparts
      debootstrap systemd-container piuparts procps util-linux)
if [[ "${1:-}" == "--fuzz" ]]; then PKGS+=(clang-14 libclang-rt-14-dev); fi
SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [[ ${#missing[@]} -eq 0 ]]; then
  echo "install-deps: all packages present"
else
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
# The tests format numbers under a decimal-comma C library locale.
if ! locale -a 2>/dev/null | grep -ix 'da_DK.utf8' >/dev/null; then
  $SUDO sed -i 's/^# *\(da_DK.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -qx 'da_DK.UTF-8 UTF-8' /etc/locale.gen || echo 'da_DK.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen
fi
