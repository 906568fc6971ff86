#!/usr/bin/env bash
# Builds a Release build of its own (build-release-bench) and runs every command's benchmark at
# a large practice's size and at ten times it, then prints the table of the README's figures:
# per command, the ratio to the engine alone with and without the backup taken before the first
# write, the throughput and the peak memory.
#
#     tools/bench-all.sh [--repeat N] [--scales "1 10"] [--only COMMAND]...
#
# --repeat: runs of each side, the best kept (3 by default). --scales: the sizes run (1 and 10
# by default). --only: a control name (cmdPurgeval, cmdRepartionPointVirgule, Command2,
# cmd_RécupKelvo or one of bench_commands's seven), several allowed. Everything runs in
# temporary folders with their own Wine-like prefix. Take the figures on a quiet machine: the
# ratios compare two programs run one after the other, each best of its runs.
set -euo pipefail
cd "$(dirname "$0")/.."

repeat=3
scales="1 10"
only=()
while [ $# -gt 0 ]; do
    case "$1" in
        --repeat) repeat="$2"; shift 2 ;;
        --scales) scales="$2"; shift 2 ;;
        --only) only+=("$2"); shift 2 ;;
        *) echo "usage: tools/bench-all.sh [--repeat N] [--scales \"1 10\"] [--only COMMAND]..." >&2
           exit 2 ;;
    esac
done
wanted() { # whether the control name $1 is to be run
    [ ${#only[@]} -eq 0 ] && return 0
    local name
    for name in "${only[@]}"; do [ "$name" = "$1" ] && return 0; done
    return 1
}

build=build-release-bench
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DPURGEVAL_GUI=OFF \
    "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target purgeval-batch purgeval-bench-job bench_commands \
    cleanup_bench bench_repairs kelvo_bench >/dev/null

results=$(mktemp)
trap 'rm -f "$results"' EXIT
status=0
run() { # runs a benchmark, showing its output, keeping its RESULT lines
    echo "== $*" >&2
    local rc=0
    "$@" | tee -a /dev/stderr | grep '^RESULT' >>"$results" || rc=${PIPESTATUS[0]}
    # 2 is a figure over its target: reported in the table, not a failure of the script.
    if [ "$rc" -ne 0 ] && [ "$rc" -ne 2 ]; then status=1; fi
}

seven=(RepReglements cmdChangeNumPraticienDURLAC cmdCreationCodeActes cmdRepDemEntente Command1
       RecupPatientMédaroque cmdRecupDonneesOrvaneDos)
for scale in $scales; do
    if wanted cmdPurgeval; then
        run "$build/bench/cleanup/cleanup_bench" $((200000 * scale)) $((50000 * scale)) "$repeat"
    fi
    if wanted cmdRepartionPointVirgule || wanted Command2; then
        run "$build/bench/repairs/bench_repairs" --acts $((200000 * scale)) \
            --payments $((100000 * scale)) --repeat "$repeat"
    fi
    chosen=()
    for name in "${seven[@]}"; do wanted "$name" && chosen+=("$name"); done
    if [ ${#chosen[@]} -gt 0 ]; then
        run "$build/bench/commands/bench_commands" --scale "$scale" --repeat "$repeat" "${chosen[@]}"
    fi
done
# The Kelvo export's workbooks are of a real export's size; ten times its 21 031 acts would not
# fit a legacy sheet (65 536 rows), so it runs at that one size.
if wanted cmd_RécupKelvo; then
    run "$build/bench/kelvo/kelvo_bench" "$repeat"
fi

echo
echo "| command | size | records | ratio | ratio without backup | records/s | peak MiB |"
echo "|---|---|---|---|---|---|---|"
# RESULT caption scale records what job cpu plain plain-cpu engine engine-cpu ratio plain-ratio
# per-second peak
awk -F'\t' '{ printf "| %s | %sx | %s %s | %s | %s | %s | %s |\n", $2, $3, $4, $5, $12, $13, $14, $15 }' "$results"
exit $status
