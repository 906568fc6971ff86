#!/usr/bin/env bash
# The bash completion of purgeval-batch, as bash runs it on a Tab: options, command names
# (accents included), files after --report, nothing after an option that takes a text.
#
#     check-completion.sh COMPLETION_FILE PURGEVAL_BATCH
set -uo pipefail
source "$1"
program=$2
failures=0

# Completes the words given, the last one being the word under the cursor.
complete_words() {
    COMP_WORDS=("$program" "$@")
    COMP_CWORD=$#
    COMPREPLY=()
    _purgeval_batch
    [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}

expect() {
    local want=$1
    shift
    local got
    got=$(complete_words "$@")
    if [ "$got" != "$want" ]; then
        echo "FAIL: $* gives '$got', not '$want'"
        failures=$((failures + 1))
    fi
}

expect "--date-telle-quelle --date-validation " --date
expect "--dry-run " --dr
expect "--list --list-backups " --li
expect "cmdChangeNumPraticienDURLAC cmdCreationCodeActes " cmdC
expect "cmd_RécupKelvo " cmd_R
expect "RecupPatientMédaroque RepReglements " --dry-run Re
expect "Command1 Command2 " ValideHN Comm
expect "" --nb-patients ""
expect "" --date-validation 2025

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
touch "$scratch/rapport-1.json" "$scratch/rapport-2.json"
expect "$scratch/rapport-1.json $scratch/rapport-2.json " --report "$scratch/rapport-"

# Every command of --list is offered from an empty word.
[ "$(complete_words "" | wc -w)" -eq "$("$program" --list | wc -l)" ] \
    || { echo "FAIL: not every command offered"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] && echo "completion ok"
exit "$failures"
