#!/usr/bin/env bash
# Fails when clang-format would change one of the given C++ files (all tracked ones by default).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$#" -eq 0 ]; then
    git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
else
    clang-format --dry-run --Werror "$@"
fi
