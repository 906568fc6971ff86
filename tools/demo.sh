#!/usr/bin/env bash
# Builds Purgeval and opens its window on a demonstration practice kept in build/demo-prefix
# (a Wine-like prefix of its own: ~/.wine is never touched). Without a display, runs every
# button on the demonstration practice through purgeval-batch instead, and says so.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The programs and the maker of the demonstration only: the tests and benchmarks are
# tools/test.sh's.
cmake --build build -j"$(nproc)" --target purgeval purgeval-batch purgeval-demo

prefix="$PWD/build/demo-prefix"
if [ -d "$prefix/dosdevices" ]; then
    echo "Cabinet de démonstration déjà là : $prefix (rm -rf build/demo-prefix en refait un neuf)."
else
    build/tools/demo/purgeval-demo "$prefix"
fi
export WINEPREFIX="$prefix"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec build/purgeval
fi

reports="$PWD/build/demo-rapports"
mkdir -p "$reports"
echo "Pas d'affichage : chaque bouton est lancé sans fenêtre par purgeval-batch, dans l'ordre de"
echo "la fenêtre, sur le cabinet de démonstration ; le rapport JSON de chacun va dans $reports."
status=0
while IFS=$'\t' read -r command caption; do
    [ "$command" = cmdFin ] && continue
    echo "== $caption ($command)"
    build/purgeval-batch --nb-patients 25 --date-validation 20250101 \
        --report "$reports/$command.json" "$command" || status=$?
done < <(build/purgeval-batch --list)
exit "$status"
