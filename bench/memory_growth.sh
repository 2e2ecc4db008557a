#!/usr/bin/env bash
# Memory against the run's length: the headless counter's peak resident memory (GNU time's
# maximum resident set size) on 400 and on 1,600 frames of random bytes (about 20,000 impacts a
# frame at 640x480), without outputs, with --events and --plots, and with every output of a run
# on raw frames. A run keeps nothing per frame or per impact, so the longer run may take at most
# 1.3 times the memory of the shorter; the script ends with status 1 where it takes more.
#   bash bench/memory_growth.sh [SIZE=640x480] [FRAMES="400 1600"]
# The events go to /dev/null (some 2 GB at 1,600 frames); the other files to a temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."
size=${1:-640x480}
read -r short long <<<"${2:-400 1600}"
counter="$PWD/build/tools/quorvel-count/quorvel-count"
[ -x "$counter" ] || { echo "build quorvel-count first (cmake --build --preset default)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs GNU time (Debian package time)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
width=${size%x*}
height=${size#*x}
frame=$((3 * width * height))

# peak_kb FRAMES OPTIONS...: the counter's peak memory in KB on that many random frames.
peak_kb() {
    local frames=$1
    shift
    rm -rf "$work/out" && mkdir -p "$work/out"
    head -c $((frame * frames)) /dev/urandom >"$work/in.raw"
    /usr/bin/time -f %M -o "$work/peak" "$counter" --quiet --raw "$size" \
        --max-bright-fraction 1 "$@" "$work/in.raw" >/dev/null 2>"$work/err" ||
        { cat "$work/err" >&2; exit 1; }
    rm -f "$work/in.raw"
    cat "$work/peak"
}

status=0
o=$work/out
for case in none events+plots every; do
    case $case in
        none) options=() ;;
        events+plots) options=(--events /dev/null --plots "$o/plots") ;;
        every) options=(--events /dev/null --intervals "$o/i.csv" --every 1 --summary "$o/s.json"
                        --map "$o/m.png" --count-map "$o/c.png" --plots "$o/plots") ;;
    esac
    a=$(peak_kb "$short" "${options[@]}")
    b=$(peak_kb "$long" "${options[@]}")
    ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", b / a }')
    verdict=ok
    awk -v r="$ratio" 'BEGIN { exit !(r > 1.3) }' && { verdict="GROWS"; status=1; }
    printf '%-13s %5d frames: %7d KB  %5d frames: %7d KB  ratio %s  %s\n' \
        "$case" "$short" "$a" "$long" "$b" "$ratio" "$verdict"
done
exit $status
