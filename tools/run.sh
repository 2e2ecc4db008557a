#!/usr/bin/env bash
# Installs what is missing, builds, and starts the counter on a small generated sample.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup-debian.sh
cmake --preset default
cmake --build --preset default -j "$(nproc)"
sample=build/sample-64x48.raw
# Ten dark frames of 64x48 with a few bright spots that move from frame to frame.
perl -e 'for $n (0..9) { $f = "\x10" x (3*64*48);
    for $k (0..$n % 4) { $x = (7*$n + 13*$k) % 62; $y = (5*$n + 11*$k) % 46;
        for $dy (0,1) { for $dx (0,1) { substr($f, 3*(($y+$dy)*64+$x+$dx), 3) = "\xff\xff\xff" } } }
    print $f }' > "$sample"
./build/tools/quorvel-count/quorvel-count --raw 64x48 --fps 10 --events build/sample-events.csv "$sample"
echo "(events written to build/sample-events.csv)"
