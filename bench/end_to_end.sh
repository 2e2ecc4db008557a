#!/usr/bin/env bash
# End-to-end benchmark: the headless counter on recordings against the floor, the same GStreamer
# pipeline as the capture graph's (file, decoder, queue, converter to BGR) into fakesink, timed as
# whole processes by hyperfine in one run, in alternating pairs. Makes the recordings first: dark sensor frames, dense
# impacts (the simulated sensor at 100,000 impacts a second, about 3,300 a frame), random bytes and
# white, at 640x480 to 3840x2160, raw and MJPEG, all in AVI (Matroska's demuxer refuses raw 4K
# frames as "too large block").
#   bash bench/end_to_end.sh [RUNS=5] [SIZES="640x480 1280x720 1920x1080 3840x2160"]
# Prints one line per case: the medians of both and their ratio. Needs the [bench] packages
# (bash tools/setup-debian.sh bench: hyperfine, python3). The recordings (several GB) go to a
# temporary folder, or to QUORVEL_E2E_DIR and are kept there for the next run.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
sizes=${2:-"640x480 1280x720 1920x1080 3840x2160"}
bash tools/setup-debian.sh bench
cmake --preset default >/dev/null
cmake --build build -j "$(nproc)" --target quorvel-count gstquorvelsim >/dev/null

if [ -n "${QUORVEL_E2E_DIR:-}" ]; then
    work=$QUORVEL_E2E_DIR
    mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
export GST_PLUGIN_PATH="$PWD/build/gst-plugins" GST_REGISTRY="$work/registry.bin"
counter="$PWD/build/tools/quorvel-count/quorvel-count"
# Every frame counted, also those the light-leak rule would set aside (more than 1 % bright):
# the analysis and the counting are what is timed.
options="--quiet --max-bright-fraction 1"

# About 250 to 300 MB of raw frames per recording.
frames_for() {
    case $1 in
        640x480) echo 300 ;; 1280x720) echo 100 ;; 1920x1080) echo 45 ;; *) echo 12 ;;
    esac
}

# make_recording CONTENT WIDTH HEIGHT FRAMES ENCODING FILE
make_recording() {
    local content=$1 w=$2 h=$3 n=$4 encoding=$5 file=$6
    [ -s "$file" ] && return 0
    local caps="video/x-raw,width=$w,height=$h,framerate=30/1"
    local source
    case $content in
        dark) source="quorvelsimsrc is-live=false activity=0 width=$w height=$h num-buffers=$n" ;;
        dense) source="quorvelsimsrc is-live=false activity=100000 width=$w height=$h num-buffers=$n" ;;
        white) source="videotestsrc pattern=white num-buffers=$n" ;;
        random)
            head -c $((3 * w * h * n)) /dev/urandom >"$work/random-$w.bgr"
            source="filesrc location=$work/random-$w.bgr ! rawvideoparse width=$w height=$h format=bgr framerate=30/1"
            ;;
    esac
    local encode="video/x-raw,format=BGR"
    [ "$encoding" = mjpeg ] && encode="jpegenc quality=90"
    # shellcheck disable=SC2086  # the pipeline's words
    gst-launch-1.0 -q $source ! $caps ! videoconvert ! $encode ! avimux ! filesink location="$file"
    rm -f "$work/random-$w.bgr"
}

# time_case NAME FRAMES FILE: both commands in alternating pairs (the first pair a warm-up), the
# order swapped from pair to pair, so that a load that changes during the case weighs on both
# alike; the medians and their ratio on one line.
time_case() {
    local floor="gst-launch-1.0 -q filesrc location=$3 ! decodebin ! queue max-size-buffers=2"
    floor+=" max-size-bytes=0 max-size-time=0 ! videoconvert ! video/x-raw,format=BGR !"
    floor+=" fakesink sync=false"
    local command="$counter $options --uri $3" pair
    for ((pair = 0; pair <= runs; pair++)); do
        local order=("$command" "$floor")
        ((pair % 2 == 0)) || order=("$floor" "$command")
        hyperfine -N --style none --runs 1 --export-json "$work/pair-$pair.json" "${order[@]}" \
            >/dev/null
    done
    python3 - "$work" "$runs" "$1" "$2" "$floor" <<'PY'
import json, statistics, sys
work, runs, name, frames, floor = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
times = {"counter": [], "floor": []}
for pair in range(1, runs + 1):  # pair 0 warmed up
    for r in json.load(open(f"{work}/pair-{pair}.json"))["results"]:
        times["floor" if r["command"] == floor else "counter"].append(1000 * r["times"][0])
counter, floor = (statistics.median(times[k]) for k in ("counter", "floor"))
print(f"{name:<26} {frames:>7} {counter:>11.1f} {floor:>11.1f} {counter / floor:>7.2f}")
PY
    rm -f "$work"/pair-*.json
}

printf '%-26s %7s %11s %11s %7s\n' "case" "frames" "counter ms" "floor ms" "ratio"
# What starting each process costs, on a recording of one frame.
make_recording dark 640 480 1 raw "$work/dark-640x480-1-raw.avi"
time_case "start-up (one frame)" 1 "$work/dark-640x480-1-raw.avi"
for size in $sizes; do
    w=${size%x*} h=${size#*x}
    n=$(frames_for "$size")
    for encoding in raw mjpeg; do
        for content in dark dense random white; do
            file="$work/$content-$size-$n-$encoding.avi"
            make_recording "$content" "$w" "$h" "$n" "$encoding" "$file"
            time_case "$content $size $encoding" "$n" "$file"
        done
    done
done
