#!/usr/bin/env bash
# Runs each command of the batch runner on two copies of the same demonstration practice, one
# with the Linux build and one with the Windows build under Wine, the data folder under an
# accented name ("C:\Cabinet Dupré"), and compares after each command every file's dump
# (sqlite3 .dump; other files byte for byte), the messages and the exit statuses; then checks
# that each build reads the backup sets the other one made. Prints one line per command; exits
# 1 on the first difference.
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
wine=/usr/lib/wine/wine64
rm -rf "$work"
mkdir -p "$work"

# The demonstration practice, its data folder moved under an accented name.
"$linux_build/tools/demo/purgeval-demo" "$work/demo" >/dev/null
demo_c=$work/demo/dosdevices/c:
base=$(sqlite3 "$demo_c/CheminOrvane.mdb" "SELECT CheminBase FROM Chemin LIMIT 1")
base_folder=${base#C:\\}
base_folder=${base_folder%%\\*}
mv "$demo_c/$base_folder" "$demo_c/Cabinet Dupré"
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
# One server for all the runs, its output away from the script's.
WINEPREFIX=$wine_prefix /usr/lib/wine/wineserver -p 60 >/dev/null 2>&1 || true

# Every file of the practice (backup sets aside) as text: dumps of SQLite files, digests of others.
state() {
    local root=$1
    (cd "$root" && for entry in "${@:2}"; do
        find "$entry" -path '*/Purgeval-Sauvegardes' -prune -o -type f -print
    done | LC_ALL=C sort | while IFS= read -r file; do
        echo "== $file"
        if [ "$(head -c 15 "$file" | tr -d '\0')" = "SQLite format 3" ]; then
            sqlite3 "$file" .dump
        else
            sha256sum <"$file"
        fi
    done)
}
# The backup sets: per set, the command and each copy's dump (the date and time left out).
sets() {
    local root=$1/Cabinet\ Dupré/Purgeval-Sauvegardes
    [ -d "$root" ] || return 0
    (cd "$root" && for set in *; do
        echo "== ${set:20}"
        tr -d '\r' <"$set/Purgeval-Sauvegarde.txt" | grep -v '^Horodatage' || true
        for copy in "$set"/*; do
            if [ "$(head -c 15 "$copy" | tr -d '\0')" = "SQLite format 3" ]; then
                sqlite3 "$copy" .dump
            fi
        done
    done)
}

entries=()
for entry in "$demo_c"/*; do entries+=("$(basename "$entry")"); done
args=(--nb-patients 12 --date-validation 15/06/2026)
failed=0
while IFS=$'\t' read -r command caption; do
    set +e
    WINEPREFIX=$work/linux "$linux_batch" "${args[@]}" "$command" \
        >"$work/linux.out" 2>"$work/linux.err"
    linux_status=$?
    WINEPREFIX=$wine_prefix "$wine" "$windows_batch" "${args[@]}" "$command" \
        >"$work/wine.out" 2>"$work/wine.err"
    wine_status=$?
    set -e
    state "$linux_c" "${entries[@]}" >"$work/linux.state"
    state "$wine_c" "${entries[@]}" >"$work/wine.state"
    sets "$linux_c" >"$work/linux.sets"
    sets "$wine_c" >"$work/wine.sets"
    verdict=identique
    if [ "$linux_status" != "$wine_status" ]; then
        verdict="statut $linux_status sous Linux, $wine_status sous Wine"
    elif ! cmp -s "$work/linux.out" "$work/wine.out"; then
        verdict="messages différents"
        diff "$work/linux.out" "$work/wine.out" | head -n 10 >&2 || true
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

# Each build lists the sets the other made, under the same names.
WINEPREFIX=$wine_prefix "$linux_batch" --list-backups >"$work/linux-reads-wine.txt"
WINEPREFIX=$wine_prefix "$wine" "$windows_batch" --list-backups >"$work/wine-reads-wine.txt"
if ! cmp -s "$work/linux-reads-wine.txt" "$work/wine-reads-wine.txt"; then
    echo "les sauvegardes faites sous Wine ne se lisent pas de même sous Linux" >&2
    failed=1
fi
sets_folder="Cabinet Dupré/Purgeval-Sauvegardes"
rm -rf "${wine_c:?}/$sets_folder"
cp -a "$linux_c/$sets_folder" "$wine_c/$sets_folder"
WINEPREFIX=$work/linux "$linux_batch" --list-backups >"$work/linux-reads-linux.txt"
WINEPREFIX=$wine_prefix "$wine" "$windows_batch" --list-backups >"$work/wine-reads-linux.txt"
if ! cmp -s "$work/linux-reads-linux.txt" "$work/wine-reads-linux.txt"; then
    echo "les sauvegardes faites sous Linux ne se lisent pas de même sous Wine" >&2
    failed=1
fi
echo "Sauvegardes lues par l'autre système : $(wc -l <"$work/linux-reads-wine.txt") faites sous" \
    "Wine, $(wc -l <"$work/wine-reads-linux.txt") faites sous Linux"
exit $failed
