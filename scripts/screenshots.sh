#!/usr/bin/env bash
# Pictures for the documentation, written to docs/:
# - the operator's window after GREEN, YELLOW and RED validations, the logon and settings
#   dialogs and the system log window, drawn by gui_screenshots under a virtual X display;
# - the window at a 20-point panel font with a long warning, and the about box, from the real
#   program under a window manager (the desk test's last scenario), run from /usr/local/bin in a
#   mount namespace of its own so the about box shows no build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build}"
if [[ ! -x "$BUILD/bin/gui_screenshots" || ! -x "$BUILD/bin/test_desk" ]]; then
  cmake -S . -B "$BUILD" -G Ninja >/dev/null
  cmake --build "$BUILD" --parallel "$(nproc)" --target gui_screenshots test_desk
fi
mkdir -p docs
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1280x800x24" "$BUILD/bin/gui_screenshots" "$PWD/docs"

neutral=$(mktemp -d)
trap 'rm -rf "$neutral"' EXIT
cp -p "$BUILD/bin/tyrmo-kontrol" "$neutral/"
desk=(env TYRMO_DESK_SHOTS="$PWD/docs" "$PWD/$BUILD/bin/test_desk" "scenario:20 pt warning readable")
if unshare --user --map-root-user --mount true 2>/dev/null; then
  unshare --user --map-root-user --mount sh -c \
    'mount --bind "$0" /usr/local/bin && exec env TYRMO_DESK_STATION=/usr/local/bin/tyrmo-kontrol "$@"' \
    "$neutral" "${desk[@]}"
else
  echo "screenshots: no user namespaces here; the about box shows $neutral" >&2
  TYRMO_DESK_STATION="$neutral/tyrmo-kontrol" "${desk[@]}"
fi
