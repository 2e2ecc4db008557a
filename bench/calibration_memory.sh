#!/usr/bin/env bash
# The counter's peak memory reading a large dark calibration (--dark), against the file's size: a
# 3840x2160 calibration with PIXELS faulty pixels (default 2,700,000, about 190 MB of JSON), read
# by a run over no frame, so that the calibration is all it holds.
#   bash bench/calibration_memory.sh [PIXELS]
# Prints the file's size, the peak resident memory and their ratio. Needs python3 and GNU time.
set -euo pipefail
cd "$(dirname "$0")/.."
pixels=${1:-2700000}
cmake --preset default >/dev/null
cmake --build build -j "$(nproc)" --target quorvel-count >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work/dark.json" "$pixels" <<'PY'
import sys
path, n = sys.argv[1], int(sys.argv[2])
w, h = 3840, 2160
with open(path, "w") as f:
    f.write('{\n  "kind": "quorvel dark calibration",\n  "source_kind": "device",\n'
            '  "source": "bench",\n  "width": %d,\n  "height": %d,\n'
            '  "created_utc": "2027-01-01T00:00:00.000Z",\n  "frames": 600,\n'
            '  "threshold": 200,\n  "rows": [],\n  "columns": [],\n  "pixels": [\n' % (w, h))
    for i in range(n):
        p = (i * 3) % (w * h)
        f.write('    {\n      "x": %d,\n      "y": %d,\n      "bright_frames": 12\n    }%s\n'
                % (p % w, p // w, "," if i < n - 1 else ""))
    f.write("  ]\n}\n")
PY
: > "$work/none.raw"
size=$(stat -c %s "$work/dark.json")
peak=$( { /usr/bin/time -f %M build/tools/quorvel-count/quorvel-count --quiet --raw 3840x2160 \
    --dark "$work/dark.json" "$work/none.raw" >/dev/null; } 2>&1 | tail -1)
python3 -c "import sys; s, p = int(sys.argv[1]), int(sys.argv[2]) * 1024; \
print(f'calibration {s / 1e6:.0f} MB, peak {p / 1e6:.0f} MB, {p / s:.2f}x its size')" "$size" "$peak"
