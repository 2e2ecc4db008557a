#!/usr/bin/env bash
# Runs the program under Xvfb with the simulated sensor, starts a measurement, shows the live view
# (the display's menu, "Live-Ansicht") and saves a picture: bash tools/screenshot.sh [OUT.png]
# [SECONDS]
# Needs a built tree (bash tools/run.sh or cmake --build build) and xvfb, xdotool, imagemagick.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/screenshot.png}
seconds=${2:-20}
mkdir -p "$(dirname "$out")"
export GST_PLUGIN_PATH="$PWD/build/gst-plugins"
export QUORVEL_SHOT_OUT="$(realpath -m "$out")" QUORVEL_SHOT_SECONDS="$seconds"
xvfb-run -a -s "-screen 0 1400x960x24" bash -c '
    ./build/app/quorvel &
    program=$!
    for _ in $(seq 50); do xdotool search --name "^Quorvel$" >/dev/null 2>&1 && break; sleep 0.2; done
    sleep 1
    # The fourth entry of the device list (sorted by name: 1280x720, 1920x1080 60 fps,
    # 3840x2160, 640x480, 640x480 60 fps), the 640x480 sensor, then "Start".
    xdotool mousemove --sync 100 435 click 1 key Down Down Down
    sleep 0.5
    xdotool mousemove --sync 202 35 click 1
    sleep 3
    # The menu of the display: "Ergebnis speichern …", a line, "Live-Ansicht".
    xdotool mousemove --sync 340 330 click 3
    sleep 0.5
    xdotool key Down Down Return
    sleep "$QUORVEL_SHOT_SECONDS"
    window=$(xdotool search --name "^Quorvel$" | head -1)
    /usr/bin/import -window "$window" "$QUORVEL_SHOT_OUT"
    xdotool key Escape
    sleep 0.5
    xdotool key j   # "Ja": end the measurement and the program
    wait $program'
echo "wrote $out"
