#!/usr/bin/env bash
# Soak run: the program under Xvfb measures the simulated 60 fps sensor for a while; its resident
# memory (VmRSS) and CPU are sampled every few seconds and printed as a table. Fails when the
# memory grows by more than the bound between the end of the warm-up and the end of the run, or
# when the program dies, stops measuring or does not close.
#   bash tools/soak.sh [SECONDS=60] [BOUND_MIB=8] [WARMUP_SECONDS=10] [INTERVAL_SECONDS=5]
# Builds what it needs with the default preset; needs xvfb, xdotool (tools/debian-packages.txt).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
bound_mib=${2:-8}
warmup=${3:-10}
interval=${4:-5}
if [ "$seconds" -le "$warmup" ]; then
    echo "soak: the run ($seconds s) must be longer than the warm-up ($warmup s)" >&2
    exit 2
fi

cmake --preset default >/dev/null
cmake --build build -j "$(nproc)" --target quorvel gstquorvelsim >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export GST_PLUGIN_PATH="$PWD/build/gst-plugins" GST_REGISTRY="$work/registry.bin"
export SOAK_SECONDS="$seconds" SOAK_WARMUP="$warmup" SOAK_INTERVAL="$interval"
export SOAK_BOUND_KIB=$((bound_mib * 1024)) SOAK_SHOT="$PWD/build/soak-end.png"

cat >"$work/inner.sh" <<'INNER'
set -uo pipefail
./build/app/quorvel &
program=$!
for _ in $(seq 100); do xdotool search --name "^Quorvel$" >/dev/null 2>&1 && break; sleep 0.1; done
sleep 1
# The device list is sorted by name: 1280x720, 1920x1080 60 fps, 3840x2160, 640x480,
# 640x480 60 fps (no camera on this machine). Open it, take the fifth entry, then give "Start"
# the focus and press it.
xdotool mousemove --sync 100 435 click 1 key Down Down Down Down
sleep 0.5
xdotool mousemove --sync 202 35 click 1
sleep 0.2
window=$(xdotool search --name "^Quorvel$" | head -1)

ticks=$(getconf CLK_TCK)
rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$program/status" 2>/dev/null; }
cpu() { awk '{ print $14 + $15 }' "/proc/$program/stat" 2>/dev/null; }
printf '%8s %12s %8s\n' "time s" "VmRSS KiB" "CPU %"
start=$(date +%s.%N)
last_cpu=$(cpu)
last_time=$start
baseline="" final="" peak=0
elapsed=0
while :; do
    sleep "$SOAK_INTERVAL"
    kill -0 "$program" 2>/dev/null || { echo "soak: the program ended early" >&2; exit 1; }
    now=$(date +%s.%N)
    r=$(rss) c=$(cpu)
    percent=$(awk -v a="$last_cpu" -v b="$c" -v t0="$last_time" -v t1="$now" -v hz="$ticks" \
        'BEGIN { printf "%.1f", (b - a) / hz / (t1 - t0) * 100 }')
    elapsed=$(awk -v s="$start" -v n="$now" 'BEGIN { printf "%.0f", n - s }')
    printf '%8s %12s %8s\n' "$elapsed" "$r" "$percent"
    last_cpu=$c last_time=$now
    if [ -z "$baseline" ] && [ "$elapsed" -ge "$SOAK_WARMUP" ]; then baseline=$r; fi
    [ -n "$baseline" ] && [ "$r" -gt "$peak" ] && peak=$r
    final=$r
    # A measurement at 60 fps costs CPU; an idle program means the start did not happen.
    if [ "$elapsed" -ge "$SOAK_WARMUP" ] && awk -v p="$percent" 'BEGIN { exit !(p < 1) }'; then
        echo "soak: the program is idle, no measurement runs" >&2
        exit 1
    fi
    [ "$elapsed" -ge "$SOAK_SECONDS" ] && break
done
/usr/bin/import -window "$window" "$SOAK_SHOT" 2>/dev/null || true
# Closing while the measurement runs must stop it and end the program.
xdotool key Escape
for _ in $(seq 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$program" 2>/dev/null; then
    echo "soak: the program did not close" >&2
    kill "$program"
    exit 1
fi
wait "$program" || { echo "soak: the program failed on closing" >&2; exit 1; }
growth=$((final - baseline))
echo "VmRSS after the warm-up: $baseline KiB, at the end: $final KiB, peak: $peak KiB;" \
     "growth: $growth KiB (bound $SOAK_BOUND_KIB KiB)"
[ "$growth" -le "$SOAK_BOUND_KIB" ] || { echo "soak: memory grew beyond the bound" >&2; exit 1; }
INNER
xvfb-run -a -s "-screen 0 1400x960x24" bash "$work/inner.sh"
