#!/usr/bin/env bash
# Load benchmark on 127.0.0.1: V, O and VO requests against the headless station, and the
# same load against the floor server (socket read, one log append with fdatasync, a fixed
# reply) in the same run, 1 and 16 connections. Two registers: the demo register (the same
# few rows every time) and a synthetic one of $TYRMO_BENCH_ANIMALS animals (default
# 1,000,000) with requests cycling over 10,000 different animals (payload files; for O and
# VO each animal is moved once). Also start-to-listening time and RSS of the idle station
# with 1,000 idle connections (listen queue 1024 for that step) and how long opening them
# took. Prints one table; the ratio columns are station / floor, the
# floor measured just before each row with the same connections. O is not logged, so its
# ratio only shows the register path against one flushed append. "cpu us" is the station's CPU time per request (user and system), "fl. us" the floor's. No pass/fail. Everything lives in a
# temporary folder that is removed afterwards.
#   scripts/bench.sh [seconds-per-run]     (default 3; $TYRMO_BUILD_DIR picks the build,
#   default build; $TYRMO_STATION_BIN another station binary to measure, e.g. an older build;
#   $TYRMO_BENCH_ROUNDS runs every row that many times, each station run right after its own
#   floor run, and prints the medians: a busy host moves single runs by a tenth or more;
#   TYRMO_BENCH_INSTRUCTIONS=1 instead counts the station's instructions per V, O and VO
#   request on the synthetic register under callgrind, a figure the host's load does not move;
#   TYRMO_BENCH_TLS_ONLY=1 runs only the TLS rows, on a small synthetic register)
# The TLS rows, at the end: the demo V request against two stations running side by side on
# the same register, one with a plain V port and one with a TLS V port (client certificates
# of a CA made here with openssl), measured one right after the other; on kept-open
# connections, and with a new connection per request (TLS offering the previous session).
set -euo pipefail
cd "$(dirname "$0")/.."
SECS="${1:-3}"
ROUNDS="${TYRMO_BENCH_ROUNDS:-1}"
ANIMALS="${TYRMO_BENCH_ANIMALS:-1000000}"
if [[ "${TYRMO_BENCH_TLS_ONLY:-}" == 1 ]]; then ANIMALS=2000; fi
BUILD="${TYRMO_BUILD_DIR:-build}"
need=(tyrmo-kontrol tyrmo-load tyrmo-floor tyrmo-register)
for b in "${need[@]}"; do
  if [[ ! -x "$BUILD/bin/$b" ]]; then bash scripts/build.sh; BUILD=build; break; fi
done
BIN="$(cd "$BUILD/bin" && pwd)"
STATION="${TYRMO_STATION_BIN:-$BIN/tyrmo-kontrol}"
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
SYN_INFO=$("$BIN/tyrmo-register" init BIG --synthetic "$ANIMALS" --seed 1 | grep -v "access secrets")
"$BIN/tyrmo-register" add-user BIG demo demo1234 >/dev/null

# Payload files: 10,000 living animals per file, each with the herd it stands in; V reuses
# its file, every O and VO row (and round) gets animals of its own so that each is moved once.
python3 - "$WORK/register/big.db" "$WORK" "$ROUNDS" <<'PY'
import random, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
nrs = [r[0] for r in db.execute("SELECT nr FROM animals")]
rnd = random.Random(7)
rnd.shuffle(nrs)
files = ["v"] + [f"{k}{c}-{r}" for r in range(1, int(sys.argv[3]) + 1) for k in ("o", "vo") for c in (1, 16)]
sets = {f: [] for f in files}
it = iter(nrs)
for f in files:
    while len(sets[f]) < min(10000, len(nrs) // (len(files) + 1)):
        nr = next(it)
        moves = db.execute("SELECT to_herd, code FROM movements WHERE animal = ? ORDER BY date, id",
                           (nr,)).fetchall()
        if any(code == "S" for _, code in moves):
            continue
        sets[f].append((nr, moves[-1][0]))
for f in files:
    with open(f"{sys.argv[2]}/payload-{f}.txt", "w") as out:
        for nr, herd in sets[f]:
            out.write(f"{nr},{herd},1,0,0\n" if f == "v" else f"{nr},{herd},90001\n")
PY

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'; }
VP=$(free_port); OP=$(free_port); VOP=$(free_port); FP=$(free_port)
# Ports and data folder through the settings store; a run mode of server only. The load
# rows run with the listen queue as specified (5); the idle-connection step opens 1,000
# connections at once, which a queue of 5 admits at a few a second, so its station gets
# a queue of 1024 (ServerListenBacklog).
write_settings() {  # listen-backlog (empty: the default)
  cat > "$XDG_CONFIG_HOME/Pelk/Duraravurere.json" <<JSON
{"ServerVport": $VP, "ServerOport": $OP, "ServerVOport": $VOP, "ProgramRunAs": 3,
 "DataFilPlacering": "$WORK/logs/", "DanOmsaetning": 1${1:+, \"ServerListenBacklog\": $1}}
JSON
}
write_settings ""

wait_port() {
  for _ in $(seq 1 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  echo "bench: port $1 did not open" >&2; return 1
}

"$BIN/tyrmo-floor" --port "$FP" --log "$WORK/logs/floor.txt" 2>/dev/null &
FLOOR_PID=$!
PIDS+=($FLOOR_PID)
wait_port "$FP"

STATION_PID=""
START_MS=""
# Starts the station on a register; START_MS: from exec to all three ports listening.
start_station() {  # database
  local t0
  t0=$(date +%s%N)
  ${STATION_PREFIX:-} "$STATION" --headless "demo/demo1234@$1" >"$WORK/station.out" 2>"$WORK/station.err" &
  STATION_PID=$!
  PIDS+=($STATION_PID)
  START_MS=$(python3 - "$t0" "$VP" "$OP" "$VOP" <<'PY'
import socket, sys, time
t0 = int(sys.argv[1]); ports = [int(p) for p in sys.argv[2:]]
deadline = time.time() + 120
while ports and time.time() < deadline:
    s = socket.socket()
    try:
        s.connect(("127.0.0.1", ports[0])); ports.pop(0)
    except OSError:
        time.sleep(0.002)
    finally:
        s.close()
print(f"{(time.time_ns() - t0) / 1e6:.0f}" if not ports else "-")
PY
)
  if [[ "$START_MS" == "-" ]]; then cat "$WORK/station.err" >&2; exit 1; fi
}
stop_station() {
  kill "$STATION_PID" 2>/dev/null || true
  wait "$STATION_PID" 2>/dev/null || true
}

rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
# RSS of the idle station, and with 1,000 idle connections open on the V port; how long
# opening them took.
IDLE_KB=""; CONN_KB=""; CONN_SECS=""
measure_memory() {
  sleep 0.3
  IDLE_KB=$(rss_kb "$STATION_PID")
  read -r CONN_KB CONN_SECS < <(python3 - "$VP" "$STATION_PID" <<'PY'
import resource, socket, sys, time
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 4096), hard))
socks = []
t0 = time.monotonic()
for _ in range(1000):
    s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
    socks.append(s)
opened = time.monotonic() - t0
time.sleep(1.0)
with open(f"/proc/{sys.argv[2]}/status") as f:
    rss = next(l.split()[1] for l in f if l.startswith("VmRSS"))
print(rss, f"{opened:.2f}")
for s in socks:
    s.close()
PY
)
  sleep 0.5
}

fmt_row() { printf "| %-26s | %5s | %8s | %9s | %8s | %8s | %6s | %9s | %8s | %6s | %6s | %6s | %6s |\n" "$@"; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
load() {  # pid port connections request-args... -> "requests rps p50 p99 errors cpu-us-per-request"
  local pid=$1 port=$2 conns=$3 before after
  shift 3
  before=$(cpu_ticks "$pid")
  "$BIN/tyrmo-load" --port "$port" --connections "$conns" --seconds "$SECS" "$@" |
    sed -E 's/.*requests=([0-9]+).*rps=([0-9.]+).*p50_ms=([0-9.]+).*p99_ms=([0-9.]+).*errors=([0-9]+).*/\1 \2 \3 \4 \5/' |
    { read -r n rest; after=$(cpu_ticks "$pid")
      echo "$n $rest $(awk -v t=$((after - before)) -v n="$n" -v hz="$(getconf CLK_TCK)" \
        'BEGIN { printf "%.0f", (n > 0 ? t * 1e6 / hz / n : 0) }')"; }
}
# The disk's flush time drifts with the machine's other work, so every station run gets
# its own floor run just before it, with the same connections and length. With several
# rounds each column is the median over the rounds (errors: the sum), and the ratios are the
# medians of each round's own ratios. "ROUND" in a request argument becomes the round number.
row() {  # label port connections request-args...
  local label=$1 port=$2 conns=$3; shift 3
  local r runs=""
  for ((r = 1; r <= ROUNDS; r++)); do
    runs+="$(load "$FLOOR_PID" "$FP" "$conns" --request "1234500678,12345,1,0,0") "
    runs+="$(load "$STATION_PID" "$port" "$conns" "${@//ROUND/$r}")"$'\n'
  done
  local fields
  fields=$(python3 -c '
import statistics, sys
rows = [list(map(float, l.split())) for l in sys.stdin if l.strip()]
col = lambda i: statistics.median(r[i] for r in rows)
ratio = lambda a, b: statistics.median(r[a] / r[b] if r[b] > 0 else 0 for r in rows)
print("%d %.1f %.3f %.3f %d %.1f %.3f %.2f %.2f %.0f %.0f" % (
    col(6), col(7), col(8), col(9), sum(r[10] for r in rows), col(1), col(3),
    ratio(7, 1), ratio(9, 3), col(11), col(5)))' <<<"$runs")
  # shellcheck disable=SC2086
  fmt_row "$label" "$conns" $fields
}

# RSS idle (p50 column) and with 1,000 idle connections (p99 column), growth in MiB; the
# time to open the 1,000 connections (p50 column of its own row).
mem_row() {
  fmt_row "$1 RSS idle / 1000 conns" "1000" "" "" "$(awk -v k="$IDLE_KB" 'BEGIN { printf "%.1f MiB", k / 1024 }')" \
    "$(awk -v k="$CONN_KB" 'BEGIN { printf "%.1f MiB", k / 1024 }')" "" \
    "$(awk -v a="$CONN_KB" -v b="$IDLE_KB" 'BEGIN { printf "+%.1f MiB", (a - b) / 1024 }')" "" "" "" "" ""
  fmt_row "$1 1000 conns opened" "1000" "" "" "${CONN_SECS} s" "" "" "" "" "" "" "" ""
}

# TLS against plain. The second station has its own settings, data and program folders and
# the same register (V only reads it); its V port is TLS.
tls_rows() {
  local dir="$WORK/tls" ca cfg2="$WORK/config-tls"
  mkdir -p "$dir" "$cfg2/Pelk" "$WORK/logs-tls" "$WORK/program-tls"
  (cd "$dir"
   ossl() { openssl "$@" >/dev/null 2>&1; }
   ossl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.crt -days 2 -subj "/CN=bench CA"
   for n in station line; do
     ossl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout $n.key -out $n.csr -subj "/CN=$n"
     echo "subjectAltName=IP:127.0.0.1" >$n.ext
     ossl x509 -req -in $n.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out $n.crt -days 2 -extfile $n.ext
   done
   chmod 600 ./*.key)
  local TP; TP=$(free_port)
  local TO; TO=$(free_port)
  local TVO; TVO=$(free_port)
  cat > "$cfg2/Pelk/Duraravurere.json" <<JSON
{"ServerVport": $TP, "ServerOport": $TO, "ServerVOport": $TVO, "ProgramRunAs": 3,
 "DataFilPlacering": "$WORK/logs-tls/", "DanOmsaetning": 1, "ServerVportTls": 1,
 "ServerTlsCertificate": "$dir/station.crt", "ServerTlsKey": "$dir/station.key", "ServerTlsClientCA": "$dir/ca.crt"}
JSON
  write_settings ""
  start_station DEMO
  local plain_pid=$STATION_PID
  XDG_CONFIG_HOME="$cfg2" TYRMO_PROGRAM_DIR="$WORK/program-tls/" \
    "$STATION" --headless demo/demo1234@DEMO >"$WORK/station-tls.out" 2>"$WORK/station-tls.err" &
  local tls_pid=$!
  PIDS+=($tls_pid)
  wait_port "$TP"
  local tlsargs=(--tls --ca "$dir/ca.crt" --cert "$dir/line.crt" --key "$dir/line.key")
  echo
  echo "TLS against plain: demo V, two stations side by side on one register, ${SECS}s per run$( ((ROUNDS > 1)) && echo ", medians of $ROUNDS rounds"); x = TLS / plain"
  printf "| %-30s | %5s | %9s | %8s | %6s | %9s | %8s | %6s | %6s | %6s | %6s |\n" "V" "conns" "plain r/s" "p99 ms" "cpu us" "TLS r/s" "p99 ms" "cpu us" "x rps" "x p99" "errors"
  printf "|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|\n" "--------------------------------" "-------" "-----------" "----------" "--------" "-----------" "----------" "--------" "--------" "--------" "--------"
  local mode c r runs
  for mode in kept new; do
    for c in 1 16; do
      runs=""
      for ((r = 1; r <= ROUNDS; r++)); do
        local extra=(); [[ $mode == new ]] && extra=(--reconnect)
        # Every other round TLS goes first, so the disk's drift falls on both sides.
        local p t
        if ((r % 2)); then
          p=$(load "$plain_pid" "$VP" "$c" --request "1234500678,12345,1,0,0" "${extra[@]}")
          t=$(load "$tls_pid" "$TP" "$c" --request "1234500678,12345,1,0,0" "${extra[@]}" "${tlsargs[@]}")
        else
          t=$(load "$tls_pid" "$TP" "$c" --request "1234500678,12345,1,0,0" "${extra[@]}" "${tlsargs[@]}")
          p=$(load "$plain_pid" "$VP" "$c" --request "1234500678,12345,1,0,0" "${extra[@]}")
        fi
        runs+="$p $t"$'\n'
      done
      python3 -c '
import statistics, sys
rows = [list(map(float, l.split())) for l in sys.stdin if l.strip()]
col = lambda i: statistics.median(r[i] for r in rows)
ratio = lambda a, b: statistics.median(r[a] / r[b] if r[b] > 0 else 0 for r in rows)
label = "kept-open connections" if sys.argv[1] == "kept" else "new connection per request"
print("| %-30s | %5s | %9.1f | %8.3f | %6.0f | %9.1f | %8.3f | %6.0f | %6.2f | %6.2f | %6d |" % (
    label, sys.argv[2], col(1), col(3), col(5), col(7), col(9), col(11), ratio(7, 1), ratio(9, 3),
    sum(r[4] + r[10] for r in rows)))' \
        "$mode" "$c" <<<"$runs"
    done
  done
  kill "$tls_pid" 2>/dev/null || true; wait "$tls_pid" 2>/dev/null || true
  stop_station
}
if [[ "${TYRMO_BENCH_TLS_ONLY:-}" == 1 ]]; then
  tls_rows
  exit 0
fi

# Instructions per request: the station under callgrind, counting only while a fixed number
# of requests (after a warm-up of other animals) is served at one connection.
if [[ "${TYRMO_BENCH_INSTRUCTIONS:-}" == 1 ]]; then
  command -v valgrind >/dev/null || { echo "bench: valgrind is needed (apt-get install valgrind)" >&2; exit 1; }
  COUNT=2000
  echo "tyrmo-kontrol instructions per request (callgrind, user space), big register, 1 connection, $COUNT requests each"
  echo "synthetic register BIG: $(grep -m1 Created <<<"$SYN_INFO" | sed -E 's/^Created .*\/(big\.db)/\1/')"
  printf "| %-6s | %8s | %14s |\n" "target" "requests" "instr/request"
  printf "|%s|%s|%s|\n" "--------" "----------" "----------------"
  for kind in V O VO; do
    case $kind in
      V) port=$VP; warm="$WORK/payload-v.txt"; measured="$WORK/payload-v.txt" ;;
      O) port=$OP; warm="$WORK/payload-o16-1.txt"; measured="$WORK/payload-o1-1.txt" ;;
      VO) port=$VOP; warm="$WORK/payload-vo16-1.txt"; measured="$WORK/payload-vo1-1.txt" ;;
    esac
    head -n 300 "$warm" >"$WORK/warm.txt"
    head -n "$COUNT" "$measured" >"$WORK/measured.txt"
    STATION_PREFIX="valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file=$WORK/cg.$kind"
    start_station BIG
    "$BIN/tyrmo-load" --port "$port" --connections 1 --seconds 600 --payload "$WORK/warm.txt" --once >/dev/null
    callgrind_control -i on "$STATION_PID" >/dev/null 2>&1
    n=$("$BIN/tyrmo-load" --port "$port" --connections 1 --seconds 600 --payload "$WORK/measured.txt" --once |
        sed -E 's/.*requests=([0-9]+).*/\1/')
    callgrind_control -d "$STATION_PID" >/dev/null 2>&1
    stop_station
    total=$(awk '/^(summary|totals):/ { print $2; exit }' "$WORK/cg.$kind".*)
    printf "| %-6s | %8s | %14s |\n" "$kind" "$n" "$(awk -v t="$total" -v n="$n" 'BEGIN { printf "%.0f", t / n }')"
  done
  exit 0
fi

echo "tyrmo-kontrol load benchmark, 127.0.0.1, ${SECS}s per run, $(nproc) cores$( ((ROUNDS > 1)) && echo ", medians of $ROUNDS rounds")"
echo "synthetic register BIG: $(grep -m1 Created <<<"$SYN_INFO" | sed -E 's/^Created .*\/(big\.db)/\1/')"
sed -n '2,3p' <<<"$SYN_INFO"
fmt_row "target" "conns" "requests" "req/s" "p50 ms" "p99 ms" "errors" "floor r/s" "floor p99" "x rps" "x p99" "cpu us" "fl. us"
printf "|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|\n" "----------------------------" "-------" "----------" \
  "-----------" "----------" "----------" "--------" "-----------" "----------" "--------" "--------" "--------" "--------"

MEM_LINES=()
# Starts the station on a register and keeps its start time and memory rows for the end.
start_and_measure() {  # label database
  write_settings 1024
  start_station "$2"
  MEM_LINES+=("$(fmt_row "$1 start to listening" "" "" "" "${START_MS} ms" "" "" "" "" "" "" "" "")")
  measure_memory
  MEM_LINES+=("$(mem_row "$1")")
  stop_station
  write_settings ""
  start_station "$2"
}
# The O request of the demo rows registers a movement each time; a repeated movement is
# refused with an error code, which is a full register round trip.
start_and_measure demo DEMO
for c in 1 16; do
  row "demo V" "$VP" "$c" --request "1234500678,12345,1,0,0"
  row "demo O (repeat)" "$OP" "$c" --request "2345600101,23456,90001"
  row "demo VO" "$VOP" "$c" --request "1234500679,12345,90001"
done
stop_station

start_and_measure big BIG
for c in 1 16; do
  row "big V (10k animals)" "$VP" "$c" --payload "$WORK/payload-v.txt"
  row "big O (each once)" "$OP" "$c" --payload "$WORK/payload-o$c-ROUND.txt" --once
  row "big VO (each once)" "$VOP" "$c" --payload "$WORK/payload-vo$c-ROUND.txt" --once
done
stop_station
for l in "${MEM_LINES[@]}"; do echo "$l"; done
tls_rows
