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
    echo "No display to show the program on. Under Xvfb: bash tools/screenshot.sh takes a picture" >&2
    echo "of it measuring; headless counting: build/tools/quorvel-count/quorvel-count." >&2
    exit 1
fi
exec ./build/app/quorvel
