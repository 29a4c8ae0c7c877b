#!/usr/bin/env bash
# Install deps, build, run every test headless: once as built for use, once more built with
# AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/), so a use after free or
# undefined behaviour fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
(cd build && ctest --output-on-failure --parallel "$(nproc)")

echo "== the Debian package: build it, lintian, unpack and check it"
bash tests/packaging/check-package.sh

echo "== the package under a booted systemd: install, set-up, restarts, purge; piuparts"
bash tests/packaging/booted-service.sh "$(ls build/tyrmo-kontrol_*.deb)"

echo "== the same tests built with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTYRMO_SANITIZE=ON >/dev/null
cmake --build build-asan --parallel "$(nproc)"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
cd build-asan
ctest --output-on-failure --parallel "$(nproc)"
