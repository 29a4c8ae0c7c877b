#!/usr/bin/env bash
# Pictures of the operator's window for the documentation: GREEN, YELLOW and RED validations on a
# throw-away demo register, drawn under a virtual X display. Writes docs/screenshot-*.png.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build}"
if [[ ! -x "$BUILD/bin/gui_screenshots" ]]; then
  cmake -S . -B "$BUILD" -G Ninja >/dev/null
  cmake --build "$BUILD" --parallel "$(nproc)" --target gui_screenshots
fi
mkdir -p docs
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1280x800x24" "$BUILD/bin/gui_screenshots" "$PWD/docs"
