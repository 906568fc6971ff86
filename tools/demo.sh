#!/usr/bin/env bash
# Builds Purgeval and opens its window on a demonstration practice kept in build/demo-prefix
# (a Wine-like prefix of its own: ~/.wine is never touched). Without a display, runs the null
# cleanup on the demonstration practice through purgeval-batch instead, and says so.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"

prefix="$PWD/build/demo-prefix"
[ -d "$prefix/dosdevices" ] || build/tools/demo/purgeval-demo "$prefix"
export WINEPREFIX="$prefix"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec build/purgeval
fi
echo "Pas d'affichage : le nettoyage des Null est lancé sans fenêtre (purgeval-batch cmdPurgeval)."
exec build/purgeval-batch cmdPurgeval
