#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program with the simulated radiation sensors
# of tools/simsensor in its device list (next to any real camera).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup-debian.sh
cmake --preset default
cmake --build --preset default -j "$(nproc)"
export GST_PLUGIN_PATH="$PWD/build/gst-plugins${GST_PLUGIN_PATH:+:$GST_PLUGIN_PATH}"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: running the program under Xvfb for 20 s, measuring a simulated sensor." >&2
    bash tools/screenshot.sh build/quorvel-screenshot.png 20
    exit 0
fi
exec ./build/app/quorvel
