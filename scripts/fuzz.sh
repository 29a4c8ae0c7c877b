#!/usr/bin/env bash
# Builds the libFuzzer targets with clang-14 in build-fuzz/ and runs each for a bounded time.
# Usage: scripts/fuzz.sh [seconds per target, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_PER_TARGET="${1:-60}"
TARGETS=(fuzz_column fuzz_keyword fuzz_strtodate fuzz_settings fuzz_tnsnames fuzz_accessconf fuzz_base64 fuzz_load)
BUILD=build-fuzz

if ! command -v clang++-14 >/dev/null; then
  bash scripts/install-deps.sh --fuzz
fi

CC=clang-14 CXX=clang++-14 cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTYRMO_FUZZ=ON -DTYRMO_TESTS=OFF >/dev/null
cmake --build "$BUILD" --parallel "$(nproc)" --target "${TARGETS[@]}"

status=0
for t in "${TARGETS[@]}"; do
  corpus="$BUILD/corpus/$t"
  mkdir -p "$corpus" "$BUILD/artifacts/$t"
  echo "== $t (${SECONDS_PER_TARGET}s)"
  if ! "$BUILD/bin/$t" "$corpus" "fuzz/seeds/$t" -max_total_time="$SECONDS_PER_TARGET" \
        -print_final_stats=1 -artifact_prefix="$BUILD/artifacts/$t/" >"$BUILD/$t.log" 2>&1; then
    echo "   FAILED, see $BUILD/$t.log and $BUILD/artifacts/$t/"
    status=1
  fi
  grep -E "stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss_mb" "$BUILD/$t.log" | sed 's/^/   /' || true
done
exit $status
