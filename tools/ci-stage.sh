#!/usr/bin/env bash
# Runs one stage of CI (.ci/run) on the build trees already made, exactly as CI runs it; used by
# .ci/run itself and by tools/repeat-stage.sh, which runs a stage many times over.
#
#   tools/ci-stage.sh wine      the Windows build's tests under Wine (build-windows)
#   tools/ci-stage.sh compare   each command by the Linux build and the Windows one (build,
#                               build-windows)
#   tools/ci-stage.sh tsan      the command frame's, the batch runner's and the window's tests
#                               under ThreadSanitizer (build-tsan)
set -euo pipefail
cd "$(dirname "$0")/.."

case ${1:-} in
wine)
    # On one Wine server, booted before the first test (the fixture wine.server.start).
    ctest --test-dir build-windows --output-on-failure --timeout 600 -j"$(nproc)"
    ;;
compare)
    tools/windows/compare-with-linux.sh build build-windows
    ;;
tsan)
    # tools/tsan.supp says why each suppression is there, and how to check that none of them
    # hides a frame of ours.
    # QT_NO_GLIB: each QThread (the job's worker) on Qt's own event dispatcher rather than
    # GLib's, whose allocator hands memory between threads through locks ThreadSanitizer cannot
    # see (a block taken by one of Qt's threads, freed by the worker when it ended).
    QT_NO_GLIB=1 \
        TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tools/tsan.supp" \
        ctest --test-dir build-tsan --output-on-failure --timeout 600 -j"$(nproc)" \
        -L '^(app|window)$'
    ;;
*)
    echo "usage: tools/ci-stage.sh wine|compare|tsan" >&2
    exit 2
    ;;
esac
