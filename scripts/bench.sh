#!/usr/bin/env bash
# Load benchmark on 127.0.0.1: V, O and VO requests against the headless station on a demo
# register in a temporary folder, and the same load against the floor server (socket read,
# one log append with fdatasync, a fixed reply). 1 and 16 connections. Prints a table; no
# pass/fail. Everything lives in a temporary folder that is removed afterwards.
#   scripts/bench.sh [seconds-per-run]     (default 3; $TYRMO_BUILD_DIR picks the build, default build)
set -euo pipefail
cd "$(dirname "$0")/.."
SECS="${1:-3}"
BUILD="${TYRMO_BUILD_DIR:-build}"
if [[ ! -x "$BUILD/bin/tyrmo-kontrol" || ! -x "$BUILD/bin/tyrmo-load" || ! -x "$BUILD/bin/tyrmo-floor" ]]; then
  bash scripts/build.sh
  BUILD=build
fi
BIN="$(cd "$BUILD/bin" && pwd)"
WORK="$(mktemp -d)"
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

# The station's whole world in the temporary folder.
export XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data" TYRMO_REGISTER_DIR="$WORK/register/"
export TYRMO_ACCESS_CONF="$WORK/config/Pelk/access.conf" TYRMO_PROGRAM_DIR="$WORK/program/"
mkdir -p "$XDG_CONFIG_HOME/Pelk" "$XDG_DATA_HOME" "$TYRMO_REGISTER_DIR" "$TYRMO_PROGRAM_DIR" "$WORK/logs"
"$BIN/tyrmo-register" init --demo >/dev/null

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'; }
VP=$(free_port); OP=$(free_port); VOP=$(free_port); FP=$(free_port)
# Ports and data folder through the settings store; a run mode of server only.
cat > "$XDG_CONFIG_HOME/Pelk/Duraravurere.json" <<JSON
{"ServerVport": $VP, "ServerOport": $OP, "ServerVOport": $VOP, "ProgramRunAs": 3,
 "DataFilPlacering": "$WORK/logs/", "DanOmsaetning": 1}
JSON

wait_port() {
  for _ in $(seq 1 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  echo "bench: port $1 did not open" >&2; return 1
}

"$BIN/tyrmo-kontrol" --headless demo/demo1234@DEMO >"$WORK/station.out" 2>"$WORK/station.err" &
PIDS+=($!)
wait_port "$VP" && wait_port "$OP" && wait_port "$VOP" || { cat "$WORK/station.err" >&2; exit 1; }
"$BIN/tyrmo-floor" --port "$FP" --log "$WORK/logs/floor.txt" 2>/dev/null &
PIDS+=($!)
wait_port "$FP"

# The O request registers a movement each time; the register answers every one of them
# (a repeated movement is refused with an error code), which is a full register round trip.
V_REQ="1234500678,12345,1,0,0"
O_REQ="2345600101,23456,90001"
VO_REQ="1234500679,12345,90001"

row() {  # label port request connections
  local out
  out=$("$BIN/tyrmo-load" --port "$2" --connections "$4" --seconds "$SECS" --request "$3")
  local rps p50 p99 n err
  rps=$(sed -E 's/.*rps=([0-9.]+).*/\1/' <<<"$out")
  p50=$(sed -E 's/.*p50_ms=([0-9.]+).*/\1/' <<<"$out")
  p99=$(sed -E 's/.*p99_ms=([0-9.]+).*/\1/' <<<"$out")
  n=$(sed -E 's/.*requests=([0-9]+).*/\1/' <<<"$out")
  err=$(sed -E 's/.*errors=([0-9]+).*/\1/' <<<"$out")
  printf "| %-14s | %5s | %8s | %9s | %8s | %8s | %6s |\n" "$1" "$4" "$n" "$rps" "$p50" "$p99" "$err"
}

echo "tyrmo-kontrol load benchmark, 127.0.0.1, ${SECS}s per run, $(nproc) cores"
printf "| %-14s | %5s | %8s | %9s | %8s | %8s | %6s |\n" "target" "conns" "requests" "req/s" "p50 ms" "p99 ms" "errors"
printf "|%s|%s|%s|%s|%s|%s|%s|\n" "----------------" "-------" "----------" "-----------" "----------" "----------" "--------"
for c in 1 16; do
  row "station V" "$VP" "$V_REQ" "$c"
  row "station O" "$OP" "$O_REQ" "$c"
  row "station VO" "$VOP" "$VO_REQ" "$c"
  row "floor server" "$FP" "$V_REQ" "$c"
done
