#!/usr/bin/env bash
# Builds Purgeval and runs every test (the window's on Qt's offscreen platform).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
# A test that hangs fails after 10 minutes (the slowest takes seconds), not after ctest's 25.
ctest --test-dir build --output-on-failure --timeout 600 -j"$(nproc)"
