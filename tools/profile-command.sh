#!/usr/bin/env bash
# Counts the instructions one command of bench_commands takes, and those the engine alone takes
# to reach the same end state, under valgrind's callgrind: figures that do not depend on what
# else the machine runs. Prints both totals, their ratio and the command's costliest functions
# (inclusive); the callgrind files stay in the folder printed, for callgrind_annotate.
# PURGEVAL_BENCH_BUILD names another build folder to take the programs from, already built
# (instruction counts of a RelWithDebInfo build are close to a Release build's).
#
#     tools/profile-command.sh CONTROL [SCALE]
#
# CONTROL is one of bench_commands's control names; SCALE a fraction of a large practice (0.1
# by default: under callgrind a run is some fifty times slower). Uses the Release build of
# tools/bench-all.sh (build-release-bench), built first.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 1 ] || { echo "usage: tools/profile-command.sh CONTROL [SCALE]" >&2; exit 2; }
control="$1"
scale="${2:-0.1}"
build="${PURGEVAL_BENCH_BUILD:-build-release-bench}"
if [ "$build" = build-release-bench ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DPURGEVAL_GUI=OFF \
        >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target purgeval-bench-job bench_commands >/dev/null

# Status 2 is a figure over its target: the files are there all the same.
out=$("$build/bench/commands/bench_commands" --scale "$scale" --repeat 1 --keep "$control") \
    || [ $? -eq 2 ]
kept=$(sed -n 's/^kept: //p' <<<"$out")
folder="$kept/$control"
main=$(sed -n 's/^MAIN\t//p' "$folder/main.txt")
options=()
[ -f "$folder/options.txt" ] && mapfile -t options <"$folder/options.txt"

# The command, without the backup, on fresh copies of the files.
rm -rf "$folder/prefix/dosdevices/c:" && cp -r "$folder/pristine" "$folder/prefix/dosdevices/c:"
WINEPREFIX="$folder/prefix" valgrind --tool=callgrind --callgrind-out-file="$folder/job.callgrind" \
    "$build/bench/support/purgeval-bench-job" "${options[@]}" "$control" >/dev/null 2>"$folder/job.valgrind"
# The engine alone, on its own copies.
rm -rf "$folder/engine" && cp -r "$folder/pristine" "$folder/engine"
valgrind --tool=callgrind --callgrind-out-file="$folder/engine.callgrind" \
    sqlite3 -bail "$folder/engine/$main" <"$folder/engine.sql" >/dev/null 2>"$folder/engine.valgrind"

total() { callgrind_annotate "$1" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }'; }
job=$(total "$folder/job.callgrind")
engine=$(total "$folder/engine.callgrind")
echo "$control at scale $scale: command $job instructions, engine alone $engine," \
    "ratio $(awk -v a="$job" -v b="$engine" 'BEGIN { printf "%.2f", a / b }')"
callgrind_annotate --inclusive=yes "$folder/job.callgrind" 2>/dev/null | sed -n '/^-----/,$p' | head -40
echo "files kept in $folder"
