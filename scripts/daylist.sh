#!/usr/bin/env bash
# The demo day's printed list as a picture for the documentation: a headless station on a
# throw-away demo register answers the demo animals over TCP, then `tyrmo-kontrol
# --print-log` writes the day's V log file as a PDF and pdftoppm draws its first page.
# Writes docs/daylist.png (and keeps the PDF when given a path: scripts/daylist.sh out.pdf).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${TYRMO_BUILD_DIR:-build}"
if [[ ! -x "$BUILD/bin/tyrmo-kontrol" || ! -x "$BUILD/bin/tyrmo-send" ]]; then
  bash scripts/build.sh
  BUILD=build
fi
BIN="$(cd "$BUILD/bin" && pwd)"
WORK="$(mktemp -d)"
PID=""
cleanup() {
  if [[ -n "$PID" ]]; then kill "$PID" 2>/dev/null || true; wait "$PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

export XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data" TYRMO_REGISTER_DIR="$WORK/register/"
export TYRMO_ACCESS_CONF="$WORK/config/Pelk/access.conf" TYRMO_PROGRAM_DIR="$WORK/program/"
mkdir -p "$XDG_CONFIG_HOME/Pelk" "$XDG_DATA_HOME" "$TYRMO_REGISTER_DIR" "$TYRMO_PROGRAM_DIR" "$WORK/logs"
"$BIN/tyrmo-register" init --demo >/dev/null

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'; }
VP=$(free_port); OP=$(free_port); VOP=$(free_port)
cat > "$XDG_CONFIG_HOME/Pelk/Duraravurere.json" <<JSON
{"ServerVport": $VP, "ServerOport": $OP, "ServerVOport": $VOP, "ProgramRunAs": 3,
 "DataFilPlacering": "$WORK/logs/", "DanOmsaetning": 1}
JSON
"$BIN/tyrmo-kontrol" --headless demo/demo1234@DEMO >/dev/null 2>"$WORK/station.err" &
PID=$!
for _ in $(seq 1 100); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$VP") 2>/dev/null; then break; fi
  sleep 0.1
done

for req in "1234500678,12345,1,0,0" "1234500679,12345,1,0,0" "1234500679,12345,1,1,0" \
           "1234500680,12345,1,0,0" "2345600101,23456,1,0,0" "3456700200,34567,1,0,0" \
           "1234500681,12345,1,0,0" "9999900001,99999,1,0,0"; do
  "$BIN/tyrmo-send" "$VP" "$req" >/dev/null
done
kill "$PID"; wait "$PID" 2>/dev/null || true; PID=""

LOG=$(ls "$WORK"/logs/*.txt | head -1)
PDF="${1:-$WORK/daylist.pdf}"
# The footer shows the printing time in the locale's short date, here as a Danish office has it.
LC_ALL=da_DK.UTF-8 "$BIN/tyrmo-kontrol" --print-log "$LOG" --pdf "$PDF" >/dev/null 2>&1
mkdir -p docs
pdftoppm -png -r 100 -f 1 -l 1 -singlefile "$PDF" docs/daylist
echo "docs/daylist.png from $(basename "$LOG") ($(wc -l <"$LOG") lines)"
