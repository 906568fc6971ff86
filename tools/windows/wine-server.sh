#!/usr/bin/env bash
# Keeps one Wine server running in a build tree's prefix (BUILD/wineprefix) while many programs
# start in it one after the other or side by side: the Windows tests (one process per test, two
# at a time under ctest -j2), their discovery during the build, the comparison with the Linux
# build.
#
# Without it, each program that finds no server starts one, and Debian's wineserver starts it
# with -p0: the server shuts down the moment its last program ends (it stops taking programs at
# once and exits within seconds), and the next program starts a new one, which boots the
# prefix's session again (services, devices, RPC) before the program runs. Under ctest -j2 that
# happened before nearly every test: tests started while a server was going away, two at once
# started the next one, and each waited for a new session. Here the server is started once, the
# session booted once before the first program, and the server stays until stopped.
#
#   tools/windows/wine-server.sh start BUILD   stops what runs in the prefix, then starts the
#                                              server and boots the session
#   tools/windows/wine-server.sh stop BUILD    stops the server and its programs, and waits
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -eq 2 ] && { [ "$1" = start ] || [ "$1" = stop ]; } \
    || { echo "usage: tools/windows/wine-server.sh start|stop BUILD" >&2; exit 2; }
build=$(realpath "$2")
export WINEPREFIX=$build/wineprefix
"$here/wine-prefix.sh" --check "$WINEPREFIX" || exit 2
export HOME=$WINEPREFIX/home WINEDEBUG=-all DISPLAY= WINEDLLOVERRIDES="mscoree,mshtml="

# wineserver -k ends the server of the prefix and every program in it (and fails when there is
# none); -w returns once the server is gone.
/usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
/usr/lib/wine/wineserver -w
[ "$1" = stop ] && exit 0

# The server and the session's programs outlive this script: their output goes to a file of the
# build tree, never to the caller's (ctest waits for the end of a test's output, which would
# never come).
log=$build/wineserver.log
: >"$log"
# Debian's wineserver passes -p0 before the options given: -p (no delay) comes after it and
# wins, so the server stays after its last program ends. It returns once the server listens.
/usr/lib/wine/wineserver -p </dev/null >>"$log" 2>&1 || { cat "$log" >&2; exit 1; }
# The first program of a new server boots the session (wineboot --init) and waits for it: a
# program that does nothing, so that the tests start on a booted session.
/usr/lib/wine/wine64 cmd /c exit 0 </dev/null >>"$log" 2>&1 || { cat "$log" >&2; exit 1; }
