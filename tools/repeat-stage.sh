#!/usr/bin/env bash
# Runs one stage of CI N times over, as CI runs it (tools/ci-stage.sh), and counts the runs that
# fail: a check that fails now and then shows here, with the log of each failing run kept. The
# build trees must be made first (.ci/run, or the commands of the README).
#
#   tools/repeat-stage.sh STAGE N [LOG_FOLDER]
#       STAGE: wine, compare or tsan (tools/ci-stage.sh); LOG_FOLDER: build/repeat-STAGE
#
# Each run's log goes to LOG_FOLDER/run-K.log; the log of a run that passed is removed. One line
# per run (its status and time), then the count. Exits 1 when any run failed.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 2 ] && [[ $2 =~ ^[1-9][0-9]*$ ]] \
    || { echo "usage: tools/repeat-stage.sh wine|compare|tsan N [LOG_FOLDER]" >&2; exit 2; }
stage=$1
runs=$2
logs=${3:-build/repeat-$stage}
case $stage in
wine | compare | tsan) ;;
*) echo "repeat-stage.sh: unknown stage $stage (wine, compare, tsan)" >&2; exit 2 ;;
esac
mkdir -p "$logs"

failures=0
total_start=$SECONDS
for ((run = 1; run <= runs; ++run)); do
    log=$logs/run-$run.log
    start=$SECONDS
    if tools/ci-stage.sh "$stage" >"$log" 2>&1; then
        status=ok
        rm -f "$log"
    else
        status="FAILED (exit $?, log $log)"
        failures=$((failures + 1))
    fi
    printf '%s run %d/%d: %s in %ds\n' "$stage" "$run" "$runs" "$status" $((SECONDS - start))
done
printf '%s: %d failed out of %d runs, %ds in all\n' "$stage" "$failures" "$runs" \
    $((SECONDS - total_start))
[ "$failures" -eq 0 ]
