#!/bin/sh
# Builds the workbook reader's fuzzers with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in a build folder of their own, then runs each for half of the
# given number of seconds, starting from the kept inputs of corpus/. What the fuzzers find
# stays out of the source tree (in the build folder); an input that crashes is written there
# and the script fails with the fuzzer's status. Keep such an input in corpus/ once fixed: the
# replay test runs it in every build.
#
#     tests/fuzz/run-fuzz.sh 60
set -eu

seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)
build=${PURGEVAL_FUZZ_BUILD:-$source/build-fuzz}

CC=clang CXX=clang++ cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPURGEVAL_FUZZ=ON -DPURGEVAL_SANITIZE=ON -DPURGEVAL_GUI=OFF -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j2 --target workbook_fuzzer cellformat_fuzzer

status=0
half=$(( (seconds + 1) / 2 ))
for name in workbook cellformat; do
    work="$build/fuzz-$name"
    rm -rf "$work/artifacts"
    mkdir -p "$work/corpus" "$work/artifacts"
    cp "$here/corpus/$name/"* "$work/corpus/"
    echo "fuzzing $name for $half s"
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$build/tests/fuzz/${name}_fuzzer" -max_total_time="$half" -max_len=65536 -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
        "$work/corpus" >"$work/log.txt" 2>&1 || status=$?
    tail -n 12 "$work/log.txt"
    if [ "$status" -ne 0 ]; then
        echo "the $name fuzzer failed (status $status); inputs in $work/artifacts" >&2
        exit "$status"
    fi
done
