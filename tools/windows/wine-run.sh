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
export HOME="$WINEPREFIX/home" WINEDEBUG=-all,err+all DISPLAY= WINEDLLOVERRIDES="mscoree,mshtml=" \
    LANG=C.UTF-8
# Wine's own messages are kept to its errors (err+all), which say why a program could not start;
# a program that ends in error also says its exit status on the error stream, which tells a
# Wine failure from a test that failed.
set +e
# Without address space randomisation (setarch -R): Debian's wine64 starts with no preloader to
# keep Windows' fixed addresses free, and now and then the kernel puts something at one of them:
# the program then ends at once ("failed to map the shared user data: c0000018", status 1).
setarch "$(uname -m)" -R /usr/lib/wine/wine64 "$program" "$@"
status=$?
set -e
[ "$status" -eq 0 ] || echo "wine-run.sh: $(basename "$program") ended with status $status" >&2
exit "$status"
