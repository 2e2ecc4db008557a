#!/usr/bin/env bash
# Builds the analysis fuzzer (clang, AddressSanitizer + UBSan) and runs it for a while against the
# literal analysis. Usage: bash tools/fuzz.sh [seconds] (default 60). The corpus grows in
# build-fuzz/corpus; a difference or a crash stops the run with the input written to build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
bash tools/setup-debian.sh
cmake --preset fuzz
cmake --build --preset fuzz --target frame_analysis_fuzzer -j "$(nproc)"
mkdir -p build-fuzz/corpus
build-fuzz/tests/fuzz/frame_analysis_fuzzer -max_total_time="$seconds" -max_len=4096 \
    -artifact_prefix=build-fuzz/ build-fuzz/corpus
