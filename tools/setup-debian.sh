#!/usr/bin/env bash
# Installs what tools/debian-packages.txt lists and is missing. Idempotent; needs root or sudo.
# Usage: bash tools/setup-debian.sh [GROUP...]  — the main group always, named groups on request
# (e.g. `bench` for the benchmarks' comparison libraries).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
groups=" $* "
mapfile -t wanted < <(awk -v groups="$groups" '
    /^\s*#/ || /^\s*$/ { next }
    /^\[.*\]\s*$/ { group = substr($0, 2, index($0, "]") - 2); next }
    group == "" || index(groups, " " group " ") { print $1 }
' "$here/debian-packages.txt")
missing=()
for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -o DPkg::Lock::Timeout=120
$sudo apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=120 "${missing[@]}"
