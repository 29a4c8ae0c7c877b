#!/usr/bin/env bash
# Shows that a change leaves the station's behaviour alone: builds the programs of a reference
# revision from its tree exported to a folder of their own (no worktree is registered), runs the same requests of every kind through the
# reference and the working tree's programs (each on a fresh register, on free ports) and
# diffs the replies, the day files and the traces. The clock cannot be fixed from outside the
# process, so the time of day in replies and day files is masked; run it away from midnight.
#   scripts/behaviour-diff.sh [REV]     REV defaults to HEAD; the new side is build/bin
#   scripts/behaviour-diff.sh --backends
#                                       the same requests through build/bin's two backends:
#                                       the embedded register, and the client library (its
#                                       stand-in, build/tests/oracle/libfakeclntsh.so, or
#                                       BEHAVIOUR_DIFF_CLIENT_LIB) carrying the same register
# Environment: BEHAVIOUR_DIFF_DIR (work folder, default /tmp/tyrmo-behaviour-diff),
#   BEHAVIOUR_DIFF_NEW (the new side's bin folder, default build/bin),
#   BEHAVIOUR_DIFF_SYNTHETIC (animals of the synthetic register, default 400).
# Exit code 0: no difference; 1: a difference (shown); 2: a run failed.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
REV=${1:-HEAD}
WORK=${BEHAVIOUR_DIFF_DIR:-/tmp/tyrmo-behaviour-diff}
NEW_BIN=$(realpath "${BEHAVIOUR_DIFF_NEW:-build/bin}")
SYNTHETIC=${BEHAVIOUR_DIFF_SYNTHETIC:-400}
export CMAKE_CXX_COMPILER_LAUNCHER=ccache
mkdir -p "$WORK"

if [[ $REV == --backends ]]; then
  CLIENT_LIB=$(realpath "${BEHAVIOUR_DIFF_CLIENT_LIB:-build/tests/oracle/libfakeclntsh.so}")
  [[ -f $CLIENT_LIB ]] || { echo "behaviour-diff: no client library stand-in at $CLIENT_LIB (build target fakeclntsh)"; exit 2; }
  RUN="$WORK/backends-$$"
  rm -rf "$RUN"
  status=0
  for register in demo synthetic; do
    python3 "$ROOT/scripts/behaviour_driver.py" --bin "$NEW_BIN" --register "$register" \
      --synthetic "$SYNTHETIC" --out "$RUN/embedded/$register" || status=2
    python3 "$ROOT/scripts/behaviour_driver.py" --bin "$NEW_BIN" --register "$register" \
      --synthetic "$SYNTHETIC" --out "$RUN/client/$register" --client-library "$CLIENT_LIB" || status=2
  done
  [[ $status == 0 ]] || { echo "behaviour-diff: a run failed (see $RUN)"; exit 2; }
  # Replies and day files byte for byte. The trace's repeated lines are folded by the second
  # they came in, which the two runs need not share: its lines are compared with repeats
  # folded and without their numbers.
  fold() {
    python3 -c 'import re,sys
out=[]
for l in open(sys.argv[1], encoding="utf-8", errors="replace"):
    if re.match(r"\.\.\. \d+ similar lines? suppressed", l):
        continue
    l = re.sub(r"^ *\d+ ", "", l)
    if not out or out[-1] != l:
        out.append(l)
sys.stdout.write("".join(out))' "$1"
  }
  same=1
  for register in demo synthetic; do
    n=$(grep -c '^>' "$RUN/client/$register/replies.txt" || true)
    echo "behaviour-diff: $register: $n requests"
    diff -r -x trace.txt "$RUN/embedded/$register" "$RUN/client/$register" || same=0
    diff <(fold "$RUN/embedded/$register/trace.txt") <(fold "$RUN/client/$register/trace.txt") || same=0
  done
  if [[ $same == 1 ]]; then
    echo "behaviour-diff: no difference between the embedded register and the client library (replies, day files, traces)"
    rm -rf "$RUN"
  else
    echo "behaviour-diff: differences above; the runs are in $RUN"
    exit 1
  fi
  exit 0
fi

# The reference programs, built once per commit.
HASH=$(git rev-parse --verify "$REV^{commit}")
REF_SRC="$WORK/src-$HASH"
REF_BUILD="$WORK/build-$HASH"
if [[ ! -x "$REF_BUILD/bin/tyrmo-kontrol" ]]; then
  rm -rf "$REF_SRC"
  mkdir -p "$REF_SRC"
  git archive "$HASH" | tar -x -C "$REF_SRC"
  echo "behaviour-diff: building $HASH in $REF_BUILD"
  # Paths relative to the source folder let ccache share objects between source folders.
  CCACHE_BASEDIR="$REF_SRC" cmake -S "$REF_SRC" -B "$REF_BUILD" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTYRMO_TESTS=OFF >/dev/null
  CCACHE_BASEDIR="$REF_SRC" cmake --build "$REF_BUILD" --parallel "$(nproc)" \
    --target tyrmo-kontrol tyrmo-register tyrmo-send >/dev/null
fi
OLD_BIN="$REF_BUILD/bin"

RUN="$WORK/run-$$"
rm -rf "$RUN"
mkdir -p "$RUN"
status=0
for side in old new; do
  bin=$OLD_BIN
  [[ $side == new ]] && bin=$NEW_BIN
  for register in demo synthetic; do
    python3 "$ROOT/scripts/behaviour_driver.py" --bin "$bin" --register "$register" \
      --synthetic "$SYNTHETIC" --out "$RUN/$side/$register" || status=2
  done
done
[[ $status == 0 ]] || { echo "behaviour-diff: a run failed (see $RUN)"; exit 2; }

for register in demo synthetic; do
  n=$(grep -c '^>' "$RUN/new/$register/replies.txt" || true)
  echo "behaviour-diff: $register: $n requests"
done
same=1
for register in demo synthetic; do
  diff -r "$RUN/old/$register" "$RUN/new/$register" || same=0
done
if [[ $same == 1 ]]; then
  echo "behaviour-diff: no difference between $HASH and $NEW_BIN (replies, day files, traces)"
  rm -rf "$RUN"
else
  echo "behaviour-diff: differences above; the runs are in $RUN"
  exit 1
fi
