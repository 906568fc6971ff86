#!/usr/bin/env bash
# Runs a Windows program under Wine in the prefix of the build tree it belongs to
# (build-windows/wineprefix, or $WINEPREFIX when set), never ~/.wine; headless and quiet. The
# prefix must be closed on itself (tools/windows/wine-prefix.sh): no way out to the home folder,
# drive Z the source tree alone.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$1
shift
if [ -z "${WINEPREFIX:-}" ]; then
    dir=$(cd "$(dirname "$program")" && pwd)
    while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do
        dir=$(dirname "$dir")
    done
    [ -f "$dir/CMakeCache.txt" ] || { echo "wine-run.sh: $program is in no build tree" >&2; exit 2; }
    export WINEPREFIX="$dir/wineprefix"
fi
"$here/wine-prefix.sh" --check "$WINEPREFIX" || exit 2
export HOME="$WINEPREFIX/home" WINEDEBUG=-all DISPLAY= WINEDLLOVERRIDES="mscoree,mshtml=" \
    LANG=C.UTF-8
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=wine64
exec "$wine" "$program" "$@"
