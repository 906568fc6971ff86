#!/usr/bin/env bash
# Checks that tools/tsan.supp hides no frame of ours: runs the threaded tests of build-tsan (those
# of tools/ci-stage.sh tsan) without the suppressions, RUNS times (3 by default), every report
# kept, then fails when one of the two accesses of a report is made by our code (linked into our
# programs statically) rather than by Qt's libraries, the C library or the C++ runtime: such a
# report is one that an entry of tools/tsan.supp would hide. Prints each such report, and how
# many reports there were in all.
#
#   tools/tsan-check.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
logs=$PWD/build-tsan/tsan-check
rm -rf "$logs"
mkdir -p "$logs"
for ((run = 1; run <= runs; ++run)); do
    # exitcode=0: a test fails for what it checks, not for the reports gathered here.
    # As tools/ci-stage.sh tsan runs them: on Qt's own event dispatcher (QT_NO_GLIB).
    QT_NO_GLIB=1 \
        TSAN_OPTIONS="halt_on_error=0 exitcode=0 second_deadlock_stack=1 log_path=$logs/run$run" \
        ctest --test-dir build-tsan --output-on-failure --timeout 600 -j"$(nproc)" \
        -L '^(app|window)$' >"$logs/ctest-$run.txt" \
        || { cat "$logs/ctest-$run.txt"; echo "tsan-check.sh: the tests failed" >&2; exit 1; }
done

# A frame reads "#N function file:line (module+0xoffset)". Each report gives the two accesses
# that race ("Write of size 8 ... by thread T1:", "Previous read ..."), each with its stack; the
# access is made by the first frame outside ThreadSanitizer's own library (below its new,
# delete, memcpy or pthread call), which is what called_from_lib decides on. It is ours when
# that frame is in one of our programs (test_*, purgeval*). The heap block's, the threads' and
# the mutexes' stacks say where things were made, not who raced.
shopt -s nullglob
reports=("$logs"/run*)
awk '
    /^WARNING: ThreadSanitizer/ { inside = 1; text = ""; ours = 0; access = 0 }
    inside { text = text $0 "\n" }
    inside && /^  [A-Z]/ { access = ($0 ~ /^  (Previous )?(atomic )?([Rr]ead|[Ww]rite) of size/); first = 1 }
    inside && access && first && /^ +#[0-9]+ / && !/\(libtsan\.so[^ ()]*\+0x[0-9a-f]+\)$/ {
        first = 0
        if ($0 ~ / \((test_|purgeval)[^ ()]*\+0x[0-9a-f]+\)$/) ours = 1
    }
    inside && /^SUMMARY: ThreadSanitizer/ {
        inside = 0
        total++
        if (ours) { found++; printf "%s\n", text }
    }
    END {
        printf "tsan-check.sh: %d report(s) without suppressions, %d by an access of ours\n",
            total, found
        exit found > 0
    }
' /dev/null ${reports[@]+"${reports[@]}"}
