#!/usr/bin/env bash
# Truckload benchmark: 1,000 animals of the synthetic register ($TYRMO_BENCH_ANIMALS animals,
# default 1,000,000) validated by the load window's "Valider alle" (offscreen, the window's
# own path) against the same 1,000 V requests sent over the V port of the headless station
# by `tyrmo-send PORT -` (one connection). Each side runs $TYRMO_BENCH_ROUNDS times (default
# 3) and the medians (wall and CPU seconds of the checking process) are printed with their
# ratios, and the longest time the window's event loop was away during a run. No pass/fail; everything lives in a temporary folder.
#   scripts/bench-load.sh [animals-in-load]      (default 1000; $TYRMO_BUILD_DIR picks the build)
set -euo pipefail
cd "$(dirname "$0")/.."
LOAD="${1:-1000}"
ROUNDS="${TYRMO_BENCH_ROUNDS:-3}"
ANIMALS="${TYRMO_BENCH_ANIMALS:-1000000}"
BUILD="${TYRMO_BUILD_DIR:-build}"
for b in tyrmo-kontrol tyrmo-send tyrmo-register tyrmo-bench-loadwindow; do
  if [[ ! -x "$BUILD/bin/$b" ]]; then bash scripts/build.sh; BUILD=build; break; fi
done
BIN="$(cd "$BUILD/bin" && pwd)"
WORK="$(mktemp -d)"
STATION_PID=""
cleanup() {
  if [[ -n "$STATION_PID" ]]; then kill "$STATION_PID" 2>/dev/null || true; wait "$STATION_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

export XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data" TYRMO_REGISTER_DIR="$WORK/register/"
export TYRMO_ACCESS_CONF="$WORK/config/Pelk/access.conf" TYRMO_PROGRAM_DIR="$WORK/program/"
mkdir -p "$XDG_CONFIG_HOME/Pelk" "$XDG_DATA_HOME" "$TYRMO_REGISTER_DIR" "$TYRMO_PROGRAM_DIR" "$WORK/net" "$WORK/window"
"$BIN/tyrmo-register" init --demo >/dev/null
"$BIN/tyrmo-register" init BIG --synthetic "$ANIMALS" --seed 1 >/dev/null
"$BIN/tyrmo-register" add-user BIG demo demo1234 >/dev/null

# The load: living animals in random order, each with the herd it stands in.
python3 - "$WORK/register/big.db" "$WORK" "$LOAD" <<'PY'
import random, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
nrs = [r[0] for r in db.execute("SELECT nr FROM animals")]
random.Random(11).shuffle(nrs)
rows = []
for nr in nrs:
    moves = db.execute("SELECT to_herd, code FROM movements WHERE animal = ? ORDER BY date, id", (nr,)).fetchall()
    if moves and not any(code == "S" for _, code in moves):
        rows.append((nr, moves[-1][0]))
    if len(rows) == int(sys.argv[3]):
        break
with open(f"{sys.argv[2]}/load.csv", "w") as f:
    f.write("Dyrnummer;Besætning\n" + "".join(f"{nr};{herd}\n" for nr, herd in rows))
with open(f"{sys.argv[2]}/v.txt", "w") as f:
    f.write("".join(f"{nr},{herd},1,0,0\n" for nr, herd in rows))
PY

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'; }
VP=$(free_port); OP=$(free_port); VOP=$(free_port)
cat > "$XDG_CONFIG_HOME/Pelk/Duraravurere.json" <<JSON
{"ServerVport": $VP, "ServerOport": $OP, "ServerVOport": $VOP, "ProgramRunAs": 3,
 "DataFilPlacering": "$WORK/net/"}
JSON
cat > "$WORK/window.json" <<JSON
{"ProgramRunAs": 2, "DataFilPlacering": "$WORK/window/", "Slagtebesnr": 90001}
JSON

median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

"$BIN/tyrmo-kontrol" --headless demo/demo1234@BIG >"$WORK/station.out" 2>"$WORK/station.err" &
STATION_PID=$!
for _ in $(seq 1 300); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$VP") 2>/dev/null; then break; fi
  sleep 0.1
done
# The station's CPU seconds (user + system) from /proc.
station_cpu() { awk -v hz="$(getconf CLK_TCK)" '{printf "%.3f", ($14 + $15) / hz}' "/proc/$STATION_PID/stat"; }
NET=(); NETCPU=()
for _ in $(seq 1 "$ROUNDS"); do
  c0=$(station_cpu)
  t0=$(date +%s%N)
  "$BIN/tyrmo-send" "$VP" - <"$WORK/v.txt" >"$WORK/replies.txt"
  t1=$(date +%s%N)
  c1=$(station_cpu)
  NET+=("$(awk -v n=$((t1 - t0)) 'BEGIN {printf "%.3f", n / 1e9}')")
  NETCPU+=("$(awk -v a="$c0" -v b="$c1" 'BEGIN {printf "%.3f", b - a}')")
  replies=$(wc -l <"$WORK/replies.txt")
done
kill "$STATION_PID"; wait "$STATION_PID" 2>/dev/null || true; STATION_PID=""

WIN=(); WINCPU=(); GAP=()
for _ in $(seq 1 "$ROUNDS"); do
  out=$("$BIN/tyrmo-bench-loadwindow" BIG demo demo1234 "$WORK/load.csv" "$WORK/window.json")
  WIN+=("$(sed -E 's/.* seconds=([0-9.]+).*/\1/' <<<"$out")")
  WINCPU+=("$(sed -E 's/.* cpu_seconds=([0-9.]+).*/\1/' <<<"$out")")
  GAP+=("$(sed -E 's/.* longest_gap_ms=([0-9.]+).*/\1/' <<<"$out")")
  validated=$(sed -E 's/.* validated=([0-9]+).*/\1/' <<<"$out")
done

net=$(printf '%s\n' "${NET[@]}" | median)
win=$(printf '%s\n' "${WIN[@]}" | median)
netcpu=$(printf '%s\n' "${NETCPU[@]}" | median)
wincpu=$(printf '%s\n' "${WINCPU[@]}" | median)
gap=$(printf '%s\n' "${GAP[@]}" | median)
echo "register: $ANIMALS animals; load: $LOAD animals; medians of $ROUNDS runs"
printf '%-44s %8s %10s %9s\n' "path" "seconds" "ms/animal" "cpu s"
printf '%-44s %8.3f %10.3f %9.3f\n' "tyrmo-send PORT - (V port, one connection)" "$net" "$(awk -v s="$net" -v n="$LOAD" 'BEGIN {print s * 1000 / n}')" "$netcpu"
printf '%-44s %8.3f %10.3f %9.3f\n' "load window, Valider alle" "$win" "$(awk -v s="$win" -v n="$LOAD" 'BEGIN {print s * 1000 / n}')" "$wincpu"
echo "ratio window / tyrmo-send: $(awk -v a="$win" -v b="$net" 'BEGIN {printf "%.2f", a / b}') (wall), $(awk -v a="$wincpu" -v b="$netcpu" 'BEGIN {printf "%.2f", a / b}') (cpu: window process / station)"
echo "longest event-loop gap in the window's run: ${gap} ms; replies: $replies; validated in the window: $validated"
