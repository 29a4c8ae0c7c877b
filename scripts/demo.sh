#!/usr/bin/env bash
# The first command: installs what is needed, builds, creates the demo register when it is
# missing and runs the station on it. Without a display the station runs headless; send it
# requests with build/bin/tyrmo-send (see the lines printed below).
#   scripts/demo.sh              operator window when there is a display, else headless
#   scripts/demo.sh --headless   always headless
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh

BIN=build/bin
REG_DIR="${TYRMO_REGISTER_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/tyrmo-register}"
if [[ ! -f "$REG_DIR/demo.db" ]]; then
  echo "demo: creating the demo register in $REG_DIR"
  "$BIN/tyrmo-register" init --demo
fi

# A program folder of the demo's own: the station writes DURARAVURERE.CFG there at its first
# start, and a day file whose folder is missing falls back there; build/bin stays untouched.
export TYRMO_PROGRAM_DIR="${TYRMO_PROGRAM_DIR:-$PWD/build/demo/}"
mkdir -p "$TYRMO_PROGRAM_DIR"

MODE=()
if [[ "${1:-}" == "--headless" || ( -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ) ]]; then
  MODE=(--headless)
fi

cat <<TXT
demo: starting tyrmo-kontrol ${MODE[*]} on the demo register (user demo, database DEMO).
demo: the ports are those stored in the settings (first start: V 2000, O 2001, VO 2002).
demo: from another terminal, for example:
  $BIN/tyrmo-send 2000 "1234500678,12345,1,0,0"        # validate (V)
  $BIN/tyrmo-send 2002 "1234500678,12345,90001"        # validate and move (VO)
  $BIN/tyrmo-send 2001 "2345600101,23456,90001"        # move (O)
demo: the protocol, with more examples: docs/protocol.md
demo: Ctrl+C ends the station.
TXT
exec "$BIN/tyrmo-kontrol" "${MODE[@]}" demo/demo1234@DEMO
