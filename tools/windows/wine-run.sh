#!/usr/bin/env bash
# Runs a Windows program of a build tree under Wine, in that build tree's own prefix
# (build-windows/wineprefix, made on first use), never ~/.wine nor the WINEPREFIX of the
# environment; headless and quiet. The prefix must be closed on itself
# (tools/windows/wine-prefix.sh): no way out to the home folder, drive Z the source tree alone.
#
#   tools/windows/wine-run.sh build-windows/purgeval-batch.exe --list
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$1
shift
dir=$(cd "$(dirname "$program")" && pwd)
while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do
    dir=$(dirname "$dir")
done
[ -f "$dir/CMakeCache.txt" ] || { echo "wine-run.sh: $program is in no build tree" >&2; exit 2; }
export WINEPREFIX="$dir/wineprefix"
[ -f "$WINEPREFIX/system.reg" ] || "$here/wine-prefix.sh" "$WINEPREFIX" >&2
"$here/wine-prefix.sh" --check "$WINEPREFIX" || exit 2
export HOME="$WINEPREFIX/home" WINEDEBUG=-all DISPLAY= WINEDLLOVERRIDES="mscoree,mshtml=" \
    LANG=C.UTF-8
exec /usr/lib/wine/wine64 "$program" "$@"
