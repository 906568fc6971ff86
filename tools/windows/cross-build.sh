#!/usr/bin/env bash
# Cross-builds the window and the batch runner for 64-bit Windows on Debian 12, with Debian
# packages only:
# mingw-w64 for the compiler, SQLite from Debian's own source package of sqlite3 compiled with
# the options Debian builds it with, GoogleTest from Debian's googletest sources, Wine to run
# the tests. Makes build-windows/purgeval.exe (the window, on the Win32 API: Debian has no Qt
# for mingw) and build-windows/purgeval-batch.exe, linked statically (no DLL beside them).
#
#   tools/windows/cross-build.sh          purgeval.exe and purgeval-batch.exe
#   tools/windows/cross-build.sh --tests  and the test programs, ready for ctest under Wine
set -euo pipefail
cd "$(dirname "$0")/../.."
source_dir=$PWD
out=$source_dir/build-windows
deps=$out/deps
tests=OFF
[ "${1:-}" = --tests ] && tests=ON

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
tools/install-deps.sh

# SQLite: the amalgamation made from Debian's source package (its patches applied), compiled
# with the CFLAGS of the package's debian/rules and the features its configure line enables.
if [ ! -f "$deps/lib/libsqlite3.a" ]; then
    mkdir -p "$out/sqlite" "$deps/include" "$deps/lib"
    if ! (cd "$out/sqlite" && apt-get source --only-source sqlite3 >/dev/null 2>&1); then
        # Enable the source entries matching the binary ones, then fetch again.
        for file in /etc/apt/sources.list.d/*.sources; do
            [ -f "$file" ] || continue
            grep -q '^Types:.*deb-src' "$file" \
                || $sudo sed -i 's/^Types: deb$/Types: deb deb-src/' "$file"
        done
        if [ -f /etc/apt/sources.list ] && ! grep -q '^deb-src' /etc/apt/sources.list; then
            grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' \
                | $sudo tee -a /etc/apt/sources.list >/dev/null
        fi
        $sudo apt-get update
        (cd "$out/sqlite" && apt-get source --only-source sqlite3)
    fi
    src=$(find "$out/sqlite" -maxdepth 1 -mindepth 1 -type d -name 'sqlite3-*' | head -n1)
    rules=$src/debian/rules
    cflags=$(sed -n '/^export CFLAGS +=/,/[^\\]$/p' "$rules" \
        | tr ' \t\\' '\n\n\n' | grep -E '^-(D|O|f)' | tr '\n' ' ')
    for feature in fts4 fts5; do
        if grep -q -- "--enable-$feature" "$rules"; then
            cflags+="-DSQLITE_ENABLE_${feature^^} "
        fi
    done
    grep -q -- '--enable-threadsafe' "$rules" || { echo "debian/rules changed" >&2; exit 1; }
    echo "SQLite pour Windows : $cflags"
    mkdir -p "$out/sqlite/amalgamation"
    (cd "$out/sqlite/amalgamation" && "$src/configure" --disable-tcl >/dev/null \
        && make sqlite3.c >/dev/null)
    # shellcheck disable=SC2086
    x86_64-w64-mingw32-gcc-posix $cflags -c "$out/sqlite/amalgamation/sqlite3.c" \
        -o "$out/sqlite/sqlite3.o"
    x86_64-w64-mingw32-ar rcs "$deps/lib/libsqlite3.a" "$out/sqlite/sqlite3.o"
    cp "$out/sqlite/amalgamation/sqlite3.h" "$out/sqlite/amalgamation/sqlite3ext.h" \
        "$deps/include/"
fi

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache
                                         -DCMAKE_C_COMPILER_LAUNCHER=ccache)

# GoogleTest from Debian's sources in /usr/src/googletest.
if [ "$tests" = ON ] && [ ! -f "$deps/lib/cmake/GTest/GTestConfig.cmake" ]; then
    cmake -S /usr/src/googletest -B "$out/googletest" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$source_dir/tools/windows/mingw-w64.cmake" \
        -DCMAKE_INSTALL_PREFIX="$deps" -Dgtest_disable_pthreads=OFF "${launcher[@]}" >/dev/null
    cmake --build "$out/googletest" -j"$(nproc)"
    cmake --install "$out/googletest" >/dev/null
fi

cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/tools/windows/mingw-w64.cmake" \
    -DPURGEVAL_GUI=OFF -DBUILD_TESTING="$tests" \
    -DSQLite3_INCLUDE_DIR="$deps/include" -DSQLite3_LIBRARY="$deps/lib/libsqlite3.a" \
    -DGTest_DIR="$deps/lib/cmake/GTest" "${launcher[@]}"

# The tests' Wine prefix, before anything runs in it (the build lists each program's tests
# under Wine), closed on itself.
if [ "$tests" = ON ]; then
    tools/windows/wine-prefix.sh "$out/wineprefix" "$source_dir"
fi

if [ "$tests" = ON ]; then
    # The discovery of each program's tests runs it under Wine, two at a time: on one server
    # (tools/windows/wine-server.sh), stopped however the build ends.
    tools/windows/wine-server.sh start "$out"
    trap 'tools/windows/wine-server.sh stop "$out"' EXIT
    cmake --build "$out" -j"$(nproc)"
else
    cmake --build "$out" -j"$(nproc)" --target purgeval purgeval-batch
fi
echo "Fait : $out/purgeval.exe et $out/purgeval-batch.exe"
