#!/usr/bin/env bash
# Soak run: the program under Xvfb measures a simulated sensor for a while; its resident memory
# (VmRSS) and CPU are sampled every few seconds and printed as a table, then the CPU of each of
# its threads after the warm-up and the frames lost at the source (the sensor's frame index, the
# buffer offset, jumps over a frame that was not taken in time). Fails when the memory grows by
# more than the bound between the end of the warm-up and the end of the run, or when the program
# dies, stops measuring or does not close.
#   bash tools/soak.sh [SECONDS=60] [BOUND_MIB=8] [WARMUP_SECONDS=10] [INTERVAL_SECONDS=5]
#                      [SENSOR=1080p60] [VIEW=live]
# SENSOR: 1080p60 ("Quorvel simulated sensor 1920x1080 60 fps"), 4k ("... 3840x2160", 30 fps)
# or 480p60 ("... 640x480 60 fps"). VIEW: live (the display's "Live-Ansicht", chosen from its
# menu before the warm-up ends: each impact's pixels copied out of the frame) or maps ("Bild").
# Builds what it needs with the default preset; needs xvfb,
# xdotool (tools/debian-packages.txt).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
bound_mib=${2:-8}
warmup=${3:-10}
interval=${4:-5}
sensor=${5:-1080p60}
view=${6:-live}
case $view in
    live | maps) ;;
    *) echo "soak: no view $view (live or maps)" >&2; exit 2 ;;
esac
# The device list is sorted by name: 1280x720, 1920x1080 60 fps, 3840x2160, 640x480,
# 640x480 60 fps (no camera on this machine); the steps down from the first entry.
case $sensor in
    1080p60) steps=1 ;;
    4k) steps=2 ;;
    480p60) steps=4 ;;
    *) echo "soak: no sensor $sensor (1080p60, 4k or 480p60)" >&2; exit 2 ;;
esac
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
export SOAK_STEPS="$steps" SOAK_SENSOR="$sensor" SOAK_WORK="$work" SOAK_VIEW="$view"
# The core's log tracer writes every buffer the sensor pushes, with its offset, to a file.
export GST_TRACERS=log GST_DEBUG="GST_BUFFER:7" GST_DEBUG_NO_COLOR=1
export GST_DEBUG_FILE="$work/buffers.log"

cat >"$work/inner.sh" <<'INNER'
set -uo pipefail
./build/app/quorvel &
program=$!
for _ in $(seq 100); do xdotool search --name "^Quorvel$" >/dev/null 2>&1 && break; sleep 0.1; done
sleep 1
# Open the device list, step down to the sensor, then give "Start" the focus and press it.
xdotool mousemove --sync 100 435 click 1
for _ in $(seq "$SOAK_STEPS"); do xdotool key Down; done
sleep 0.5
xdotool mousemove --sync 202 35 click 1
sleep 0.2
window=$(xdotool search --name "^Quorvel$" | head -1)
if [ "$SOAK_VIEW" = live ]; then
    # The display's menu: "Ergebnis speichern …", a line, "Live-Ansicht".
    sleep 1
    xdotool mousemove --sync 200 300 click 3
    sleep 0.5
    xdotool key Down Down Return
fi

ticks=$(getconf CLK_TCK)
rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$program/status" 2>/dev/null; }
# Per thread: id, CPU ticks (user + system) and name, one line each.
threads() {
    for task in /proc/"$program"/task/*; do
        local stat name
        stat=$(cat "$task/stat" 2>/dev/null) && name=$(cat "$task/comm" 2>/dev/null) || continue
        echo "${task##*/} $(echo "${stat##*) }" | awk '{ print $12 + $13 }') $name"
    done
}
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
    if [ -z "$baseline" ] && [ "$elapsed" -ge "$SOAK_WARMUP" ]; then
        baseline=$r
        threads >"$SOAK_WORK/threads-start" && threads_start=$now
    fi
    [ -n "$baseline" ] && [ "$r" -gt "$peak" ] && peak=$r
    final=$r
    # A measurement at 60 fps costs CPU; an idle program means the start did not happen.
    if [ "$elapsed" -ge "$SOAK_WARMUP" ] && awk -v p="$percent" 'BEGIN { exit !(p < 1) }'; then
        echo "soak: the program is idle, no measurement runs" >&2
        exit 1
    fi
    [ "$elapsed" -ge "$SOAK_SECONDS" ] && break
done
threads >"$SOAK_WORK/threads-end"
threads_end=$(date +%s.%N)
echo "CPU per thread after the warm-up ($SOAK_SENSOR; threads above 0.5 %):"
awk -v t0="$threads_start" -v t1="$threads_end" -v hz="$ticks" '
    NR == FNR { start[$1] = $2; next }
    {
        name = $3; for (i = 4; i <= NF; ++i) name = name " " $i
        percent = ($2 - ($1 in start ? start[$1] : 0)) / hz / (t1 - t0) * 100
        if (percent >= 0.5) printf "  %-20s %6.1f %%\n", name, percent
    }' "$SOAK_WORK/threads-start" "$SOAK_WORK/threads-end"
/usr/bin/import -window "$window" "$SOAK_SHOT" 2>/dev/null || true
# Closing while the measurement runs asks first; "Ja" (its key j) must stop it and end the
# program.
xdotool key Escape
sleep 0.5
xdotool key j
for _ in $(seq 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$program" 2>/dev/null; then
    echo "soak: the program did not close" >&2
    kill "$program"
    exit 1
fi
wait "$program" || { echo "soak: the program failed on closing" >&2; exit 1; }
# The sensor's pushes, in order: every offset not seen between the first and the last was lost.
awk '/do_push_buffer_pre:<quorvelsimsrc[0-9]*:src>/ {
        if (match($0, /offset [0-9]+,/)) {
            offset = substr($0, RSTART + 7, RLENGTH - 8) + 0
            if (n == 0) first = offset
            last = offset; ++n
        }
        if (match($0, /size [0-9]+,/)) bytes = substr($0, RSTART + 5, RLENGTH - 6)
    }
    END {
        if (n == 0) { print "soak: no frame of the sensor was seen" > "/dev/stderr"; exit 1 }
        lost = last - first + 1 - n
        printf "frames from the sensor (%d bytes each): %d of %d (offsets %d to %d), lost at the source: %d (%.2f %%)\n",
               bytes, n, last - first + 1, first, last, lost, 100 * lost / (last - first + 1)
    }' "$GST_DEBUG_FILE" || exit 1
growth=$((final - baseline))
echo "VmRSS after the warm-up: $baseline KiB, at the end: $final KiB, peak: $peak KiB;" \
     "growth: $growth KiB (bound $SOAK_BOUND_KIB KiB)"
[ "$growth" -le "$SOAK_BOUND_KIB" ] || { echo "soak: memory grew beyond the bound" >&2; exit 1; }
INNER
xvfb-run -a -s "-screen 0 1400x960x24" bash "$work/inner.sh"
