#!/usr/bin/env bash
# Walks every command of the README's and docs/counter.md's shell blocks (```sh) in a fresh clone
# of this repository (its last commit), in their order, from the clone's top folder, as a new user
# types them, and says which fail. Needs what tools/setup-debian.sh installs (the first command
# installs it) and xvfb-run for the commands that open a window.
#   bash tools/readme-walk.sh [WORK_DIR]      (a temporary folder, removed at the end, by default)
# Where a command needs what this machine may not have, it gets a stand-in, said as it runs:
#   - a real camera (`--device usb`, `--device "USB Camera"`): the simulated 640x480 sensor;
#   - an hour's measurement (`--seconds 3600`): WALK_SECONDS (3) seconds;
#   - a program that runs until it is closed (`quorvel`, a gst-launch into autovideosink): it
#     runs under Xvfb and passes when it is still running after WALK_WINDOW_SECONDS (10);
#   - an installation (`cmake --install`): into DESTDIR=WORK_DIR/destdir, not the system.
# Not walked, and said so: a command that names example hosts (`broker.example`), a synopsis
# with optional parts (`mqtt://BROKER[:PORT]`), and one sent to the background (`&`: a service it
# would leave running). Every command has WALK_TIMEOUT (1800) seconds. `export` lines are taken into the
# walk's own environment, as a shell would keep them.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
if [ -n "${1:-}" ]; then
    work=$1
    mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
seconds=${WALK_SECONDS:-3}
limit=${WALK_TIMEOUT:-1800}
window=${WALK_WINDOW_SECONDS:-10}
camera='"Quorvel simulated sensor 640x480"'

rm -rf "$work/quorvel" "$work/destdir"
git clone --quiet "$repo" "$work/quorvel"
cd "$work/quorvel"
# A compiler cache, where there is one, makes the clone's build the one already made.
if command -v ccache >/dev/null; then
    export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
    export CCACHE_BASEDIR="$work"
fi
# tools/run.sh runs the program under Xvfb for 20 s without a display, and ends.
unset DISPLAY WAYLAND_DISPLAY

# The commands of the shell blocks, a continued line joined to its start, comments and blank
# lines left out; one a line, NUL-separated.
commands() {
    python3 - "$@" <<'PY'
import sys
for path in sys.argv[1:]:
    inside, command = False, ""
    for line in open(path, encoding="utf-8"):
        line = line.rstrip("\n")
        if line.startswith("```"):
            inside = line.strip() == "```sh"
            continue
        if not inside:
            continue
        if command:
            command += " " + line.strip()
        else:
            command = line.strip()
        if command.endswith("\\"):
            command = command[:-1].rstrip()
            continue
        if command and not command.startswith("#"):
            sys.stdout.write(path + "\t" + command + "\0")
        command = ""
PY
}

failed=0
passed=0
skipped=0
while IFS=$'\t' read -r -d '' file command; do
    run=$command
    notes=()
    if [[ $run =~ --device\ (usb|\"USB\ Camera\") ]]; then
        run=${run//--device usb/--device $camera}
        run=${run//--device \"USB Camera\"/--device $camera}
        notes+=("the simulated sensor for the camera")
    fi
    if [[ $run =~ --seconds\ ([0-9]+) ]] && [ "${BASH_REMATCH[1]}" -gt "$seconds" ]; then
        run=$(sed -E "s/--seconds [0-9]+/--seconds $seconds/g" <<<"$run")
        notes+=("$seconds s for the hour")
    fi
    windowed=false
    if [[ $run =~ ^quorvel\  || $run == quorvel || $run =~ autovideosink ]]; then
        windowed=true
        notes+=("under Xvfb, passing when still running after $window s")
    fi
    if [[ $run =~ ^cmake\ --install ]]; then
        run="DESTDIR=$work/destdir $run"
        notes+=("into $work/destdir")
    fi
    printf '\n== %s: %s\n' "$file" "$command"
    if grep -qE '\.example([/: ]|$)|\[:|&$' <<<"$command"; then
        printf '   (not walked: it names example hosts, is a synopsis or starts a service)\n'
        skipped=$((skipped + 1))
        continue
    fi
    [ ${#notes[@]} -gt 0 ] && printf '   (%s)\n' "$(IFS=';'; echo "${notes[*]}" | sed 's/;/; /g')"
    status=0
    if [[ $run =~ ^export\  ]]; then
        eval "$run" </dev/null || status=$?
    elif $windowed; then
        timeout "$window" xvfb-run -a bash -c "$run" </dev/null || status=$?
        [ "$status" -eq 124 ] && status=0
    else
        timeout "$limit" bash -c "$run" </dev/null || status=$?
    fi
    if [ "$status" -eq 0 ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        printf '   FAILED with status %d\n' "$status"
    fi
done < <(commands README.md docs/counter.md)

printf '\n%d commands ran as written, %d failed, %d not walked\n' "$passed" "$failed" "$skipped"
[ "$failed" -eq 0 ]
