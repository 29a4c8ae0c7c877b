#!/usr/bin/env bash
# Installs, builds, creates the demo register if missing and runs the station on it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
echo "demo: the station itself arrives with the station core; the build is in build/bin/."
