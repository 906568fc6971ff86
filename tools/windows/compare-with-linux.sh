#!/usr/bin/env bash
# Runs each command of the batch runner on two copies of the same demonstration practice, one
# with the Linux build and one with the Windows build under Wine, the data folder under an
# accented name ("C:\Cabinet Dupré"), and compares after each command every file's dump
# (sqlite3 .dump; other files byte for byte), the messages and the backup sets, each command
# running to its end on both, and checks both builds' reports (--report) against the schema of
# purgeval-batch(1); then checks that each build lists the backup sets the other one
# made, and that both restore a set made by either system alike. Prints one line per command and
# per restore; exits 1 when anything differs.
#
#   tools/windows/compare-with-linux.sh [LINUX_BUILD [WINDOWS_BUILD]]   (build, build-windows)
set -euo pipefail
cd "$(dirname "$0")/../.."
linux_build=$(realpath "${1:-build}")
windows_build=$(realpath "${2:-build-windows}")
linux_batch=$linux_build/purgeval-batch
windows_batch=$windows_build/purgeval-batch.exe
work=$windows_build/compare
wine_prefix=$windows_build/wineprefix
tools/windows/wine-prefix.sh --check "$wine_prefix" \
    || { echo "run tools/windows/cross-build.sh --tests first" >&2; exit 2; }
export HOME=$wine_prefix/home WINEDEBUG=-all DISPLAY= WINEDLLOVERRIDES="mscoree,mshtml=" \
    LANG=C.UTF-8
# Without address space randomisation, as tools/windows/wine-run.sh starts Windows programs and
# for the same reason: Debian's wine64 has no preloader to keep Windows' fixed addresses free.
wine=(setarch "$(uname -m)" -R /usr/lib/wine/wine64)
rm -rf "$work"
mkdir -p "$work"

# The demonstration practice, its base folder copied under an accented name that the path
# database gives; the imports' fixed paths (the Médaroque workbook, the DOS import's Fisoin.mdb)
# stay where they are, under the original folder.
"$linux_build/tools/demo/purgeval-demo" "$work/demo" >/dev/null
demo_c=$work/demo/dosdevices/c:
base=$(sqlite3 "$demo_c/CheminOrvane.mdb" "SELECT CheminBase FROM Chemin LIMIT 1")
base_folder=${base#C:\\}
base_folder=${base_folder%%\\*}
cp -a "$demo_c/$base_folder" "$demo_c/Cabinet Dupré"
sqlite3 "$demo_c/CheminOrvane.mdb" \
    "UPDATE Chemin SET LeChemin = replace(LeChemin, 'C:\\$base_folder', 'C:\\Cabinet Dupré'),
                       CheminBase = replace(CheminBase, 'C:\\$base_folder', 'C:\\Cabinet Dupré')"

# Copy A in a Linux prefix of its own; copy B on the Wine prefix's drive C, in place of what a
# previous comparison left there.
cp -a "$work/demo" "$work/linux"
linux_c=$work/linux/dosdevices/c:
wine_c=$wine_prefix/drive_c
for entry in "$demo_c"/*; do
    rm -rf "${wine_c:?}/$(basename "$entry")"
    cp -a "$entry" "$wine_c/"
done
# One server for all the runs, stopped however the comparison ends.
tools/windows/wine-server.sh start "$windows_build"
trap 'tools/windows/wine-server.sh stop "$windows_build"' EXIT

# A SQLite file as text. The time of day that the agreement-request repair writes into each
# comment (Heure, "hhmmss") is the clock's, not the build's: left out.
dump() {
    sqlite3 "$1" .dump | sed -E "s/^(INSERT INTO Commentaires VALUES\(.*,)'[0-9]{6}'\);\$/\1'hhmmss');/"
}
is_sqlite() {
    [ "$(head -c 15 "$1" | tr -d '\0')" = "SQLite format 3" ]
}
# Every file of the practice (backup sets aside) as text: dumps of SQLite files, digests of others.
state() {
    local root=$1
    (cd "$root" && for entry in "${@:2}"; do
        find "$entry" -path '*/Purgeval-Sauvegardes' -prune -o -type f -print
    done | LC_ALL=C sort | while IFS= read -r file; do
        echo "== $file"
        if is_sqlite "$file"; then
            dump "$file"
        else
            sha256sum <"$file"
        fi
    done)
}
# The folders of backups (the data folder's, the DOS import's): per set, the command, its marker
# and each copy's dump; per report of a run that saved nothing, its name (the date and time left
# out of the names and markers).
sets() {
    local root
    for root in "$1/Cabinet Dupré/Purgeval-Sauvegardes" "$1/$base_folder/Purgeval-Sauvegardes"; do
        [ -d "$root" ] || continue
        echo "=== ${root#"$1"/}"
        sets_in "$root"
    done
}
sets_in() {
    local root=$1
    (cd "$root" && {
        shopt -s nullglob
        # The sets in the order they were made, by the number in their marker: not by their
        # names, whose time stamps two runs made within one second share on one side and not on
        # the other, as the two builds' runs fall across a second or not.
        for set in */; do
            set=${set%/}
            number=$(sed -n 's/^Numéro\t//p' "$set/Purgeval-Sauvegarde.txt" 2>/dev/null | head -n 1 || true)
            printf '%s\t%s\n' "${number:-0}" "$set"
        done | sort -n -k1,1 -k2 | cut -f2- | while IFS= read -r set; do
            echo "== ${set:20}"
            grep -v '^Horodatage' "$set/Purgeval-Sauvegarde.txt" || true
            for copy in "$set"/*; do
                if is_sqlite "$copy"; then
                    dump "$copy"
                fi
            done
        done
        # The reports of runs that saved nothing, by the command in their names.
        for report in *; do
            [ -d "$report" ] || echo "== ${report:20}"
        done | LC_ALL=C sort
    })
}

entries=()
for entry in "$demo_c"/*; do entries+=("$(basename "$entry")"); done
args=(--nb-patients 12 --date-validation 20260615)
failed=0
while IFS=$'\t' read -r command caption; do
    set +e
    rm -f "$work/linux.json" "$wine_c/purgeval-rapport.json"
    WINEPREFIX=$work/linux "$linux_batch" "${args[@]}" --report "$work/linux.json" "$command" \
        >"$work/linux.out" 2>"$work/linux.err"
    linux_status=$?
    WINEPREFIX=$wine_prefix "${wine[@]}" "$windows_batch" "${args[@]}" \
        --report 'C:\purgeval-rapport.json' "$command" >"$work/wine.out" 2>"$work/wine.err"
    wine_status=$?
    tools/check-report-schema.py "$work/linux.json" "$wine_c/purgeval-rapport.json" \
        >"$work/schema.out"
    schema_status=$?
    set -e
    state "$linux_c" "${entries[@]}" >"$work/linux.state"
    state "$wine_c" "${entries[@]}" >"$work/wine.state"
    sets "$linux_c" >"$work/linux.sets"
    sets "$wine_c" >"$work/wine.sets"
    verdict=identique
    # Every command has work to do on the demonstration practice and runs to its end.
    if [ "$linux_status" != 0 ] || [ "$wine_status" != 0 ]; then
        verdict="statut $linux_status sous Linux, $wine_status sous Wine"
        cat "$work/linux.err" "$work/wine.err" >&2
    elif ! cmp -s "$work/linux.out" "$work/wine.out"; then
        verdict="messages différents"
        diff "$work/linux.out" "$work/wine.out" | head -n 10 >&2 || true
    elif [ "$schema_status" != 0 ]; then
        verdict="rapport hors schéma"
        cat "$work/schema.out" >&2
    elif ! cmp -s "$work/linux.state" "$work/wine.state"; then
        verdict="fichiers différents"
        diff "$work/linux.state" "$work/wine.state" | head -n 20 >&2 || true
    elif ! cmp -s "$work/linux.sets" "$work/wine.sets"; then
        verdict="sauvegardes différentes"
        diff "$work/linux.sets" "$work/wine.sets" | head -n 20 >&2 || true
    fi
    [ "$verdict" = identique ] || failed=1
    printf '%-28s %-36s statut %s, %s lignes de dump : %s\n' "$command" "$caption" \
        "$linux_status" "$(wc -l <"$work/linux.state")" "$verdict"
done < <("$linux_batch" --list)

# Each build lists the sets the other made, under the same names: the practice on Wine's drive C
# gets every folder of backups of the Linux practice (the data folder's and the DOS import's,
# which holds the copy of the Fisoin.mdb it writes), in place of its own.
# same_lists PREFIX LINUX_OUT WINE_OUT: whether both builds list the same sets of PREFIX.
same_lists() {
    WINEPREFIX=$1 "$linux_batch" --list-backups >"$2" || echo "statut $? sous Linux" >>"$2"
    WINEPREFIX=$wine_prefix "${wine[@]}" "$windows_batch" --list-backups >"$3" \
        || echo "statut $? sous Wine" >>"$3"
    cmp -s "$2" "$3" && return 0
    diff "$2" "$3" >&2 || true
    return 1
}
sets_folders=("Cabinet Dupré/Purgeval-Sauvegardes" "$base_folder/Purgeval-Sauvegardes")
# put_sets FROM TO: the folders of backups under FROM in place of those under TO.
put_sets() {
    local folder
    for folder in "${sets_folders[@]}"; do
        rm -rf "${2:?}/$folder"
        if [ -d "$1/$folder" ]; then
            mkdir -p "$(dirname "$2/$folder")"
            cp -a "$1/$folder" "$2/$folder"
        fi
    done
}
if ! same_lists "$wine_prefix" "$work/linux-reads-wine.txt" "$work/wine-reads-wine.txt"; then
    echo "les sauvegardes faites sous Wine ne se lisent pas de même sous Linux" >&2
    failed=1
fi
rm -rf "$work/wine-sets"
put_sets "$wine_c" "$work/wine-sets"
put_sets "$linux_c" "$wine_c"
if ! same_lists "$work/linux" "$work/linux-reads-linux.txt" "$work/wine-reads-linux.txt"; then
    echo "les sauvegardes faites sous Linux ne se lisent pas de même sous Wine" >&2
    failed=1
fi
echo "Sauvegardes lues par l'autre système : $(wc -l <"$work/linux-reads-wine.txt") faites sous" \
    "Wine, $(wc -l <"$work/wine-reads-linux.txt") faites sous Linux"

# Both builds restore the oldest set (the first command's), made by one system, on practices
# that hold the same files and the same sets: the practices come out the same, and so do the
# messages (the time in the name of the set that keeps the state before left out).
restore_both() {
    local made_by=$1 name
    name=$(tail -n 1 "$work/linux-reads-linux.txt" | cut -f1)
    [ "$made_by" = Wine ] && name=$(tail -n 1 "$work/linux-reads-wine.txt" | cut -f1)
    set +e
    WINEPREFIX=$work/linux "$linux_batch" --restore "$name" >"$work/linux.out" 2>&1
    linux_status=$?
    WINEPREFIX=$wine_prefix "${wine[@]}" "$windows_batch" --restore "$name" >"$work/wine.out" 2>&1
    wine_status=$?
    set -e
    state "$linux_c" "${entries[@]}" >"$work/linux.state"
    state "$wine_c" "${entries[@]}" >"$work/wine.state"
    local undated='s/[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-[0-9]{2}-[0-9]{2}_//g'
    verdict=identique
    if [ "$linux_status" != 0 ] || [ "$wine_status" != 0 ]; then
        verdict="statut $linux_status sous Linux, $wine_status sous Wine"
        cat "$work/linux.out" "$work/wine.out" >&2
    elif ! cmp -s <(sed -E "$undated" "$work/linux.out") <(sed -E "$undated" "$work/wine.out"); then
        verdict="messages différents"
        diff "$work/linux.out" "$work/wine.out" >&2 || true
    elif ! cmp -s "$work/linux.state" "$work/wine.state"; then
        verdict="fichiers différents"
        diff "$work/linux.state" "$work/wine.state" | head -n 20 >&2 || true
    fi
    [ "$verdict" = identique ] || failed=1
    printf 'Restauration de %s (faite sous %s) par les deux : %s\n' "$name" "$made_by" "$verdict"
}
restore_both Linux
put_sets "$work/wine-sets" "$linux_c"
put_sets "$work/wine-sets" "$wine_c"
restore_both Wine
exit $failed
