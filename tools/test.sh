#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Usage: bash tools/test.sh [preset]
# (preset: default, asan or tsan; tsan runs the tests labelled "concurrency").
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
bash tools/setup-debian.sh
cmake --preset "$preset"
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset" -j "$(nproc)"
