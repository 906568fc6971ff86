#!/usr/bin/env bash
# Runs the window's screenshot test on a real X server (Xvfb, 96 dpi) at 100 %, 150 % and 200 %
# scaling. The screenshots go into the folder given, inside the build tree.
#   run-screen-test.sh TEST-PROGRAM SCREENSHOT-FOLDER
set -euo pipefail
program="$1"
shots="$2"
for tool in Xvfb xdotool import; do
    command -v "$tool" >/dev/null || { echo "$tool manque : tools/install-deps.sh l'installe"; exit 1; }
done
mkdir -p "$shots"

status=0
for scale in 1 1.5 2; do
    # Xvfb picks a free display and writes its number on descriptor 3.
    number="$shots/display-$scale"
    rm -f "$number"
    Xvfb -displayfd 3 -screen 0 1600x1200x24 -dpi 96 -nolisten tcp 3>"$number" >/dev/null 2>&1 &
    server=$!
    for _ in $(seq 100); do [ -s "$number" ] && break; sleep 0.1; done
    display=$(head -n1 "$number")
    [ -n "$display" ] || { echo "Xvfb n'a pas démarré"; kill "$server"; exit 1; }
    DISPLAY=":$display" QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" PURGEVAL_SHOTS="$shots" \
        "$program" || status=1
    kill "$server"
    wait "$server" 2>/dev/null || true
done
exit $status
