#!/usr/bin/env bash
# Fails when clang-format would change one of the given C++ files (all tracked ones by default).
# One file per call, and a call that crashes is retried: clang-format 14 sometimes crashes in its
# array-of-structures alignment, which says nothing about the file.
set -uo pipefail
cd "$(dirname "$0")/.."
if [ "$#" -eq 0 ]; then
    mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
    files=("$@")
fi
status=0
for file in "${files[@]}"; do
    for attempt in 1 2 3 4 5; do
        clang-format --dry-run --Werror "$file"
        rc=$?
        # 0: formatted; 1: would change; anything else is the tool failing.
        if [ "$rc" -le 1 ]; then break; fi
        echo "clang-format failed on $file (status $rc), attempt $attempt" >&2
    done
    [ "$rc" -ne 0 ] && status=1
done
exit "$status"
