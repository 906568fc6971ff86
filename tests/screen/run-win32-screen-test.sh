#!/usr/bin/env bash
# The Windows window (purgeval.exe) under Wine on a virtual X server (Xvfb), driven by keys and
# mouse with xdotool as a technician would, at 100 % and at 150 % (Wine's LogPixels 96 and 144 in
# the test's own prefix), each time on a new demonstration practice:
# - the window's screenshot (ImageMagick's import) checked by win32_screen_check of the Linux
#   build: the form at the size the dpi gives, the twelve lines whole, every caption whole;
# - Return on the focused button (the main one, as the window opens); "Validation des Actes" with
#   no date, whose question is answered "Annuler"; then a click on each other button in the
#   window's order, "Nb Patients" and the date typed first: each command's report says it ran to
#   its end, after as many message boxes as it shows (each closed with Return);
# - the backup sets' list after the first command (without its vertical scroll bar) and after the
#   last one (with it): every column shows whole, the last one's right edge within the list's
#   client area (win32-probe of the Windows build reads the list);
# - a restore from the menu "Sauvegardes" (the newest set, confirmed): the files are back as they
#   were before the last command; then the reports' view from the menu "Rapport";
# - "Options" > "Aperçu avant d'écrire": the yellow strip under the menu bar, the choice kept in
#   the registry and the strip shown again at the next start; then "Validation des HN" on acts
#   added for it: its preview names what it would change and writes nothing, Escape and Return
#   leave it so, "Appliquer" runs it (the acts validated, its report, its closing message) and the
#   status line says the report is the preview's; a preview during which another program adds an
#   act, applied, says in a message box where the report differs;
# - "Annuler" during a long job (the null cleanup on tens of thousands of acts): first during its
#   preview, the status line saying so ("Aperçu - "), which stops with no report nor backup set
#   and says so; then, the option turned off again, during the job itself, which stops, its
#   report saying so, and the stop is said in a message box;
# - "Fin..." ends the program;
# - on a new demonstration practice, "Outils" > "Vérifier les fichiers...": every file sound,
#   "Compacter" runs the compaction and says the sizes before and after; the backup sets' dialog
#   shows the path of their folder, which "Copier le chemin" puts on the clipboard; then on a
#   practice whose Actes.mdb purgeval-demo --endommage damaged: the file named, the compaction not
#   offered, the set that mends it named and restored through the dialog's button, after which a
#   second check finds every file sound.
# The screenshots, those of the message boxes and dialogs included, stay in
# WINDOWS_BUILD/screen/screenshots for a look.
#
#   tests/screen/run-win32-screen-test.sh [LINUX_BUILD [WINDOWS_BUILD]]   (build, build-windows)
set -euo pipefail
cd "$(dirname "$0")/../.."
source_dir=$PWD
linux_build=$(realpath "${1:-build}")
windows_build=$(realpath "${2:-build-windows}")
exe=$windows_build/purgeval.exe
check=$linux_build/win32_screen_check
demo=$linux_build/tools/demo/purgeval-demo
batch=$linux_build/purgeval-batch
probe=$windows_build/win32-probe.exe
work=$windows_build/screen
shots=$work/screenshots
prefix=$work/wineprefix
for tool in Xvfb xdotool import sqlite3; do
    command -v "$tool" >/dev/null || { echo "$tool manque : tools/install-deps.sh l'installe"; exit 2; }
done
for program in "$exe" "$check" "$demo" "$batch" "$probe"; do
    [ -x "$program" ] || { echo "$program manque : construire les deux builds d'abord" >&2; exit 2; }
done

# The test's own prefix, closed on itself like the Windows tests' one (never ~/.wine).
rm -rf "$shots" "$work/demo"
mkdir -p "$shots"
[ -f "$prefix/system.reg" ] || tools/windows/wine-prefix.sh "$prefix" "$source_dir" >/dev/null 2>&1
tools/windows/wine-prefix.sh --check "$prefix" "$source_dir"
export WINEPREFIX=$prefix HOME=$prefix/home WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    LANG=C.UTF-8
# Without address space randomisation, as tools/windows/wine-run.sh starts Windows programs and
# for the same reason: Debian's wine64 has no preloader to keep Windows' fixed addresses free.
wine=(setarch "$(uname -m)" -R /usr/lib/wine/wine64)
wineserver=/usr/lib/wine/wineserver
drive_c=$prefix/drive_c

"$demo" "$work/demo" >/dev/null
demo_c=$work/demo/dosdevices/c:
rm -rf "$work/damaged"
"$demo" --endommage Actes.mdb "$work/damaged" >/dev/null
damaged_c=$work/damaged/dosdevices/c:
entries=()
for entry in "$demo_c"/*; do entries+=("$(basename "$entry")"); done

# Xvfb picks a free display and writes its number on descriptor 3.
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
server=$!
program=""
cleanup() {
    [ -z "$program" ] || kill "$program" 2>/dev/null || true
    "$wineserver" -k 2>/dev/null || true
    kill "$server" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
DISPLAY=:$(head -n1 "$work/display")
export DISPLAY

failures=()
fail() {
    echo "ÉCHEC ($dpi dpi) : $*" >&2
    failures+=("$dpi dpi: $*")
}

# The practice's files, backup sets aside, as text.
state() {
    (cd "$drive_c" && for entry in "${entries[@]}"; do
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

# The kept reports of a command (each backup set's and those of runs that saved nothing).
reports_of() {
    local entry
    for entry in "${entries[@]}"; do
        [ -d "$drive_c/$entry/Purgeval-Sauvegardes" ] || continue
        grep -rlF --include='*.json' "\"command\": \"$1\"" "$drive_c/$entry/Purgeval-Sauvegardes" \
            || true
    done
}
newest_outcome() {
    local file
    file=$(reports_of "$1" | xargs -r ls -t | head -n1)
    if [ -n "$file" ]; then
        sed -n 's/.*"outcome": "\([a-z]*\)".*/\1/p' "$file"
    fi
}

# The window's message boxes and dialogs: X windows named by their title.
windows_named() {
    xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true
}

# Closes the message boxes titled title as they come, with Return, until count have been shown,
# each saved as a screenshot; fails after 60 s.
answer_boxes() {
    local title=$1 count=$2 label=$3 seen=0 box
    for _ in $(seq 600); do
        [ "$seen" -ge "$count" ] && return 0
        box=$(windows_named "$title" | head -n1)
        if [ -n "$box" ]; then
            seen=$((seen + 1))
            sleep 0.3
            import -window "$box" "$shots/$dpi-$label-$seen.png" 2>/dev/null || true
            xdotool windowfocus --sync "$box" key Return
            closed "$title" "$box" || { fail "$label : Entrée ne ferme pas la boîte"; return 1; }
        fi
        sleep 0.1
    done
    fail "$label : $seen boîte(s) « $title » sur $count"
    return 1
}

# Waits until the command's reports are more than before and its boxes are closed.
finish_command() {
    local name=$1 before=$2 boxes=$3
    answer_boxes Purgeval "$boxes" "$name" || return 0
    for _ in $(seq 300); do
        [ "$(reports_of "$name" | wc -l)" -gt "$before" ] && break
        sleep 0.1
    done
    local outcome
    outcome=$(newest_outcome "$name")
    [ "$outcome" = completed ] || fail "$name : rapport « ${outcome:-absent} »"
    ready "$name"
    # No box beyond those the command shows.
    [ -z "$(windows_named Purgeval)" ] || fail "$name : une boîte de trop"
}

# Waits until the window takes clicks again: every caption drawn in the enabled colour (a
# disabled control's is grey, which win32_screen_check does not take for ink). focused: the
# button that holds the focus.
ready() {
    for _ in $(seq 100); do
        import -window root "$work/now.png" 2>/dev/null || true
        "$check" "$work/now.png" "$dpi" "$1" >/dev/null 2>&1 && return 0
        sleep 0.2
    done
    fail "la fenêtre ne reprend pas la main après $1"
}

# The first visible window of that title other than except, once it shows (empty after 20 s).
wait_for_window() {
    local id
    for _ in $(seq 200); do
        id=$(windows_named "$1" | { grep -vx "${2:-none}" || true; } | head -n1)
        [ -n "$id" ] && { sleep 0.3; echo "$id"; return; }
        sleep 0.1
    done
}

# Whether the window id of that title no longer shows, within 10 s.
closed() {
    for _ in $(seq 100); do
        windows_named "$1" | grep -qx "$2" || return 0
        sleep 0.1
    done
    return 1
}

# Whether no window of that title shows any more, within 10 s.
gone() {
    for _ in $(seq 100); do
        [ -z "$(windows_named "$1")" ] && return 0
        sleep 0.1
    done
    return 1
}

main_window() {
    windows_named 'Suppresion des valeurs Null Access' | head -n1
}

click() { # a control of the form, by name
    local x y
    read -r x y < <(awk -v n="$1" '$1 == n {print $2, $3}' "$work/points-$dpi")
    xdotool mousemove "$x" "$y" click 1
}

# The text of a control of the window titled title, by its identifier (Win32First.cpp: 99 the
# status line, 11 the preview's text, 13 its banner; 65535 a message box's text).
control_text() {
    "${wine[@]}" "$probe" text "$1" "$2" 2>/dev/null || true
}

# Opens the backup sets' list from the menu "Sauvegardes" and checks that every column shows
# whole; the list stays open, its id in list (empty when it does not open).
sets_list() {
    local label=$1
    xdotool windowfocus --sync "$(main_window)" key alt+s
    sleep 0.5
    [ "$label" = last ] && import -window root "$shots/menu-$dpi.png"
    xdotool key r
    list=$(wait_for_window 'Restaurer une sauvegarde')
    if [ -z "$list" ]; then
        fail "la liste des sauvegardes ne s'ouvre pas"
        return
    fi
    import -window "$list" "$shots/sets-$label-$dpi.png"
    "${wine[@]}" "$probe" columns 'Restaurer une sauvegarde' >"$work/columns-$label-$dpi" 2>&1 \
        || fail "liste des sauvegardes ($label) : $(tr '\n' ' ' <"$work/columns-$label-$dpi")"
}

# Waits until the window shows the preview's strip (on) or not (off), every caption whole,
# focused the button that holds the focus; keeps the screenshot as label and the controls'
# places for the clicks.
strip_shows() {
    local state=$1 label=$2 focused=$3
    for _ in $(seq 50); do
        import -window root "$work/now.png" 2>/dev/null || true
        if "$check" "$work/now.png" "$dpi" "$focused" --preview-strip "$state" \
            >"$work/points-$dpi.new" 2>"$work/check-$dpi"; then
            mv "$work/points-$dpi.new" "$work/points-$dpi"
            cp "$work/now.png" "$shots/$label-$dpi.png"
            return 0
        fi
        sleep 0.2
    done
    cp "$work/now.png" "$shots/$label-$dpi.png"
    fail "bande de l'aperçu ($state) : $(cat "$work/check-$dpi")"
}

# The option as the registry keeps it: 0x1, 0x0, or nothing.
preview_setting() {
    "${wine[@]}" reg query 'HKCU\Software\Purgeval\purgeval\window' /v previewBeforeWriting \
        2>/dev/null | tr -d '\r' | awk '$1 == "previewBeforeWriting" {print $3}'
}

# Turns "Options" > "Aperçu avant d'écrire" over, from the keyboard.
toggle_preview() {
    xdotool windowfocus --sync "$(main_window)" key alt+o
    sleep 0.5
    xdotool key a
}

# Starts purgeval.exe and waits for its window.
launch() {
    "${wine[@]}" "$exe" >>"$work/purgeval-$dpi.log" 2>&1 &
    program=$!
    window=""
    for _ in $(seq 300); do
        window=$(main_window)
        [ -n "$window" ] && break
        sleep 0.2
    done
    [ -n "$window" ] || return 1
    xdotool windowfocus --sync "$window"
    sleep 1
}

# "Fin..." ends the program.
quit() {
    click cmdFin
    for _ in $(seq 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$program" 2>/dev/null; then
        fail "Fin... ne ferme pas le programme"
        kill "$program"
    fi
    wait "$program" 2>/dev/null || true
    program=""
}

# "Annuler": at the right end of the status line below the form (Win32First.cpp).
press_cancel() {
    local ox oy width height
    read -r ox oy < <(awk '$1 == "origin" {print $2, $3}' "$work/points-$dpi")
    width=$(((9315 * dpi + 720) / 1440)) height=$(((6840 * dpi + 720) / 1440))
    xdotool mousemove $((ox + width - 48 * dpi / 96)) $((oy + height + 15 * dpi / 96)) click 1
}

# The HN acts not validated yet, as "Validation des HN" selects them.
unvalidated() {
    sqlite3 "$actes" \
        "SELECT count(*) FROM Actes WHERE CodeSecu = 'HN' COLLATE NOCASE AND Validé = 0"
}
backup_sets() {
    find "$drive_c"/*/Purgeval-Sauvegardes -mindepth 1 -maxdepth 1 -type d -name '*_*' \
        2>/dev/null | wc -l
}

# Presses "Validation des HN" with the option on and waits for its preview (its id in dialog,
# empty when it does not show), checking that nothing has been written meanwhile.
preview_title="Aperçu avant d'écrire - Validation des HN"
open_preview() {
    local label=$1
    state >"$work/before-preview-$dpi"
    sets_before=$(backup_sets)
    reports_before=$(reports_of ValideHN | wc -l)
    click ValideHN
    dialog=$(wait_for_window "$preview_title")
    if [ -z "$dialog" ]; then
        fail "$label : pas d'aperçu"
        return
    fi
    import -window "$dialog" "$shots/preview-$label-$dpi.png"
    state >"$work/during-preview-$dpi"
    cmp -s "$work/before-preview-$dpi" "$work/during-preview-$dpi" \
        || fail "$label : l'aperçu a écrit dans les fichiers du cabinet"
    [ "$(backup_sets)" = "$sets_before" ] || fail "$label : l'aperçu a pris une sauvegarde"
}

# After a preview left without applying it: no file written, no backup set, no report.
nothing_written() {
    state >"$work/after-preview-$dpi"
    cmp -s "$work/before-preview-$dpi" "$work/after-preview-$dpi" \
        || fail "$1 : les fichiers ont changé sans « Appliquer »"
    [ "$(backup_sets)" = "$sets_before" ] || fail "$1 : une sauvegarde sans « Appliquer »"
    [ "$(reports_of ValideHN | wc -l)" = "$reports_before" ] \
        || fail "$1 : un rapport sans « Appliquer »"
}

# The practice's files made those of the demonstration practice under source (its c: drive).
new_practice() {
    local entry
    for entry in "${entries[@]}"; do
        rm -rf "${drive_c:?}/$entry"
        cp -a "$1/$entry" "$drive_c/"
    done
}

# Opens "Outils" > "Vérifier les fichiers..." and waits for the check's dialog (its id in
# check_dialog, empty when it does not show): its rows in $work/check-rows-LABEL-DPI, its summary
# in summary, the findings below the list in findings; every column whole.
check_title='Vérification des fichiers'
open_check() {
    local label=$1
    xdotool windowfocus --sync "$(main_window)" key alt+t
    sleep 0.5
    xdotool key v
    check_dialog=$(wait_for_window "$check_title")
    if [ -z "$check_dialog" ]; then
        fail "$label : la vérification ne montre rien"
        return
    fi
    import -window "$check_dialog" "$shots/check-$label-$dpi.png"
    "${wine[@]}" "$probe" rows "$check_title" >"$work/check-rows-$label-$dpi" 2>&1 \
        || fail "$label : la liste de la vérification ne se lit pas"
    "${wine[@]}" "$probe" columns "$check_title" >"$work/check-columns-$label-$dpi" 2>&1 \
        || fail "$label : $(tr '\n' ' ' <"$work/check-columns-$label-$dpi")"
    summary=$(control_text "$check_title" 14)
    findings=$(control_text "$check_title" 11)
}

# Each file's result in the check's list (its rows that are not a table's).
results() {
    awk -F'\t' '$1 !~ /^ / {print $4}' "$work/check-rows-$1-$dpi" | sort | uniq -c | awk '{print $2}'
}

# How many message boxes each button shows on the demonstration practice: its closing message,
# none for the payments repair, and for the Kelvo import its three messages and the one about an
# amount that is not a number.
declare -A boxes=([cmdPurgeval]=1 [Command1]=1 [ValideHN]=1 [RepReglements]=0
    [RecupPatientMédaroque]=1 [Command2]=1 [cmd_RécupKelvo]=4 [cmdChangeNumPraticienDURLAC]=1
    [cmdRecupDonneesOrvaneDos]=1 [cmdCreationCodeActes]=1 [cmdRepartionPointVirgule]=1
    [cmdRepDemEntente]=1)

# The acts added for the long job that "Annuler" stops.
long_job=1000000

for dpi in 96 144; do
    # A new practice on drive C, and the screen's dots per inch where Wine reads them.
    for entry in "${entries[@]}"; do
        rm -rf "${drive_c:?}/$entry"
        cp -a "$demo_c/$entry" "$drive_c/"
    done
    "$wineserver" -k 2>/dev/null || true
    "${wine[@]}" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
    "${wine[@]}" reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' \
        /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
    # The preview's option as on a new machine: off.
    "${wine[@]}" reg delete 'HKCU\Software\Purgeval' /f >/dev/null 2>&1 || true
    "$wineserver" -w

    : >"$work/purgeval-$dpi.log"
    launch || { fail "la fenêtre ne s'ouvre pas"; break; }
    import -window root "$shots/first-$dpi.png"
    if ! "$check" "$shots/first-$dpi.png" "$dpi" cmdPurgeval --preview-strip off \
        >"$work/points-$dpi" 2>"$work/check-$dpi"; then
        fail "$(cat "$work/check-$dpi")"
        grep -q '^origin' "$work/points-$dpi" || { kill "$program"; program=""; continue; }
    fi

    # Return on the focused button: the main one, as the window opens.
    before=$(reports_of cmdPurgeval | wc -l)
    xdotool key Return
    finish_command cmdPurgeval "$before" 1

    # Its backup set in the list, a file a row, too few rows for the vertical scroll bar.
    sets_list first
    if [ -n "$list" ]; then
        grep -q 'without a vertical scroll bar' "$work/columns-first-$dpi" \
            || fail "liste des sauvegardes : une barre de défilement pour un seul jeu"
        xdotool windowfocus --sync "$list" key Escape
        gone 'Restaurer une sauvegarde' || fail "Échap ne ferme pas la liste des sauvegardes"
    fi
    ready cmdPurgeval

    # "Validation des Actes" with no date typed asks first; Escape answers "Annuler", and the
    # command does not run.
    click Command2
    question=$(wait_for_window 'Validation des Actes')
    if [ -z "$question" ]; then
        fail "Validation des Actes sans date ne demande rien"
    else
        import -window "$question" "$shots/date-question-$dpi.png"
        xdotool windowfocus --sync "$question" key Escape
        gone 'Validation des Actes' || fail "Échap ne ferme pas la question"
        [ -z "$(reports_of Command2)" ] || fail "Validation des Actes a tourné malgré « Annuler »"
    fi

    # The two boxes, then the screenshot with the focus in a box (no button framed as focused).
    click NbPatients
    xdotool key --delay 50 2 5
    click LaDateValidation
    xdotool key --delay 50 2 0 2 5 0 1 0 1
    sleep 0.5
    import -window root "$shots/typed-$dpi.png"
    "$check" "$shots/typed-$dpi.png" "$dpi" >/dev/null 2>"$work/check-$dpi" \
        || fail "$(cat "$work/check-$dpi")"

    # Every other button, in the window's order, the last one's files kept to check the restore.
    for name in Command1 ValideHN RepReglements RecupPatientMédaroque Command2 cmd_RécupKelvo \
        cmdChangeNumPraticienDURLAC cmdRecupDonneesOrvaneDos cmdCreationCodeActes \
        cmdRepartionPointVirgule cmdRepDemEntente; do
        [ "$name" = cmdRepDemEntente ] && state >"$work/before-last-$dpi"
        before=$(reports_of "$name" | wc -l)
        click "$name"
        finish_command "$name" "$before" "${boxes[$name]}"
    done
    import -window root "$shots/after-$dpi.png"

    # A restore from the menu: the newest set, that of the last command, in a list of every
    # command's set, longer than the list: with its vertical scroll bar, every column whole.
    sets_list last
    dialog=$list
    if [ -n "$dialog" ]; then
        grep -q 'with its vertical scroll bar' "$work/columns-last-$dpi" \
            || fail "liste des sauvegardes : pas de barre de défilement pour douze jeux"
        # Return: "Restaurer..." on the set chosen, then the confirmation, whose default is no.
        xdotool windowfocus --sync "$dialog" key Return
        question=$(wait_for_window 'Restaurer une sauvegarde' "$dialog")
        if [ -z "$question" ]; then
            fail "la restauration ne demande pas de confirmation"
        else
            import -window "$question" "$shots/restore-question-$dpi.png"
            xdotool windowfocus --sync "$question" key alt+r
            answer_boxes Purgeval 1 restore
            state >"$work/restored-$dpi"
            cmp -s "$work/before-last-$dpi" "$work/restored-$dpi" \
                || fail "la restauration ne rend pas les fichiers d'avant la dernière commande"
            ls "$drive_c"/*/Purgeval-Sauvegardes | grep -q '_Restauration$' \
                || fail "la restauration n'a pas gardé l'état d'avant dans une sauvegarde"
        fi
    fi

    # The reports' view from the menu "Rapport": the newest report, that of the last command,
    # shown in French.
    ready cmdRepDemEntente
    xdotool windowfocus --sync "$(main_window)" key alt+r
    sleep 0.5
    xdotool key Return
    viewer=$(wait_for_window 'Rapports des commandes')
    if [ -z "$viewer" ]; then
        fail "la vue des rapports ne s'ouvre pas"
    else
        import -window "$viewer" "$shots/reports-$dpi.png"
        xdotool windowfocus --sync "$viewer" key Escape
        gone 'Rapports des commandes' || fail "Échap ne ferme pas les rapports"
    fi

    # "Options" > "Aperçu avant d'écrire": the strip, the choice kept and read at the next start.
    ready cmdRepDemEntente
    toggle_preview
    strip_shows on preview-on cmdRepDemEntente
    [ "$(preview_setting)" = 0x1 ] || fail "l'option d'aperçu n'est pas gardée (« $(preview_setting) »)"
    quit
    launch || { fail "la fenêtre ne se rouvre pas"; break; }
    strip_shows on preview-restarted cmdPurgeval

    # "Validation des HN" on two acts added for it (beside those the imports since its run
    # added): the preview names them and writes nothing, nor do Escape and Return, which answer
    # "Annuler".
    data=$(sqlite3 "$drive_c/CheminOrvane.mdb" "SELECT CheminBase FROM Chemin LIMIT 1")
    data=${data#C:\\}
    actes=$drive_c/${data//\\//}/Fichiers/Actes.mdb
    sqlite3 "$actes" "INSERT INTO Actes (CodeSecu, Validé, Libellé) VALUES ('HN', 0, 'Soin'),
        ('HN', 0, 'Détartrage')"
    acts=$(unvalidated)
    for key in Escape Return; do
        open_preview "$key"
        [ -n "$dialog" ] || continue
        control_text "$preview_title" 11 >"$work/preview-$dpi.txt"
        grep -qF "Actes.mdb, table Actes : $acts enregistrements lus, $acts modifiés, 0 ajouté, 0 supprimé" \
            "$work/preview-$dpi.txt" || fail "l'aperçu ne dit pas ce qui changerait : $(head -c 600 "$work/preview-$dpi.txt")"
        [ "$(control_text "$preview_title" 13)" = "APERÇU : rien n'a encore été écrit." ] \
            || fail "l'aperçu n'a pas son bandeau"
        xdotool windowfocus --sync "$dialog" key "$key"
        closed "$preview_title" "$dialog" || fail "$key ne ferme pas l'aperçu"
        nothing_written "$key"
        ready ValideHN
    done
    [ "$(unvalidated)" = "$acts" ] || fail "l'aperçu a validé des actes"

    # "Appliquer": the command as a click runs it, its report the preview's.
    open_preview Appliquer
    if [ -n "$dialog" ]; then
        xdotool windowfocus --sync "$dialog" key alt+p
        finish_command ValideHN "$reports_before" 1
        [ "$(unvalidated)" = 0 ] || fail "Appliquer : $(unvalidated) acte(s) HN non validé(s)"
        [ "$(backup_sets)" -gt "$sets_before" ] || fail "Appliquer : pas de sauvegarde"
        # Said once the window takes clicks again.
        for _ in $(seq 10); do
            said=$(control_text 'Suppresion des valeurs Null Access' 99)
            [ "$said" = "Le rapport de la commande est celui de l'aperçu." ] && break
            sleep 0.2
        done
        [ "$said" = "Le rapport de la commande est celui de l'aperçu." ] \
            || fail "Appliquer : la ligne d'état dit « $said »"
        import -window root "$shots/applied-$dpi.png"
    fi

    # Another program adds an act while the preview is read: applied, the report differs, and a
    # message box says where.
    sqlite3 "$actes" "INSERT INTO Actes (CodeSecu, Validé, Libellé) VALUES ('HN', 0, 'Soin')"
    open_preview autre
    if [ -n "$dialog" ]; then
        sqlite3 "$actes" "INSERT INTO Actes (CodeSecu, Validé, Libellé) VALUES ('HN', 0, 'Bilan')"
        xdotool windowfocus --sync "$dialog" key alt+p
        answer_boxes Purgeval 1 autre
        box=$(wait_for_window 'Purgeval - aperçu')
        if [ -z "$box" ]; then
            fail "pas de message pour un rapport qui diffère de l'aperçu"
        else
            import -window "$box" "$shots/differs-$dpi.png"
            control_text 'Purgeval - aperçu' 65535 >"$work/differs-$dpi.txt"
            grep -qF 'Actes.mdb, table Actes : 1 lu, 1 modifié, 0 ajouté, 0 supprimé à l'"'"'aperçu ; 2 lus, 2 modifiés' \
                "$work/differs-$dpi.txt" || fail "la différence n'est pas dite : $(cat "$work/differs-$dpi.txt")"
            xdotool windowfocus --sync "$box" key Return
            closed 'Purgeval - aperçu' "$box" || fail "Entrée ne ferme pas la différence"
        fi
        [ "$(unvalidated)" = 0 ] || fail "autre : $(unvalidated) acte(s) HN non validé(s)"
    fi

    # A long job, stopped with "Annuler": the null cleanup on tens of thousands of new acts, each
    # with its fields Null but one; first its preview, then, the option off, the job itself.
    sqlite3 "$actes" \
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $long_job)
         INSERT INTO Actes (NumPatient) SELECT '1' FROM n"
    before=$(reports_of cmdPurgeval | wc -l)
    sets_before=$(backup_sets)
    ready ValideHN
    click cmdPurgeval
    sleep 1
    # The status line, once the preview has begun its sweep.
    for _ in $(seq 20); do
        said=$(control_text 'Suppresion des valeurs Null Access' 99)
        [ -n "$said" ] && break
        sleep 0.2
    done
    import -window root "$shots/preview-running-$dpi.png"
    [[ $said == "Aperçu - Lancer Purgeval"* ]] || fail "l'aperçu en cours : « $said »"
    press_cancel
    box=$(wait_for_window Purgeval)
    if [ -z "$box" ]; then
        fail "l'aperçu arrêté ne le dit pas"
    else
        said=$(control_text Purgeval 65535)
        [[ $said == "L'aperçu de « Lancer Purgeval » a été arrêté à votre demande"* ]] \
            || fail "l'aperçu arrêté : « $said »"
        answer_boxes Purgeval 1 preview-annuler
    fi
    [ "$(reports_of cmdPurgeval | wc -l)" = "$before" ] || fail "l'aperçu arrêté a gardé un rapport"
    [ "$(backup_sets)" = "$sets_before" ] || fail "l'aperçu arrêté a pris une sauvegarde"

    # The option off again: no strip, the choice kept.
    ready cmdPurgeval
    toggle_preview
    strip_shows off preview-off cmdPurgeval
    [ "$(preview_setting)" = 0x0 ] || fail "l'option d'aperçu reste « $(preview_setting) »"

    click cmdPurgeval
    sleep 1
    import -window root "$shots/running-$dpi.png"
    press_cancel
    answer_boxes Purgeval 1 annuler
    for _ in $(seq 100); do
        [ "$(reports_of cmdPurgeval | wc -l)" -gt "$before" ] && break
        sleep 0.1
    done
    outcome=$(newest_outcome cmdPurgeval)
    [ "$outcome" = cancelled ] || fail "Annuler : rapport « ${outcome:-absent} »"

    # Fin... ends the program.
    ready cmdPurgeval
    quit

    # "Outils" > "Vérifier les fichiers..." on a new practice: every file sound, and "Compacter".
    new_practice "$demo_c"
    launch || { fail "la fenêtre ne se rouvre pas pour la vérification"; break; }
    open_check sound
    if [ -n "$check_dialog" ]; then
        [ "$(results sound)" = intègre ] \
            || fail "vérification : $(tr '\n' ' ' <"$work/check-rows-sound-$dpi")"
        grep -qP '^C:\\OrvaneMERLO\\Fichiers\\Actes\.mdb\t[0-9 ]+ octets\t[0-9 ]+ octets?\tintègre$' \
            "$work/check-rows-sound-$dpi" || fail "vérification : pas de ligne pour Actes.mdb"
        grep -qP '^ +Table Actes\t\t\t[0-9 ]+ enregistrements$' "$work/check-rows-sound-$dpi" \
            || fail "vérification : la table Actes sans ses enregistrements"
        [ "$summary" = "Tous les fichiers sont intègres." ] || fail "vérification : « $summary »"
        xdotool windowfocus --sync "$check_dialog" key alt+c
        closed "$check_title" "$check_dialog" || fail "Compacter ne ferme pas la vérification"
        box=$(wait_for_window Purgeval)
        said=$(control_text Purgeval 65535)
        [[ $said == *"Actes.mdb : "*" octets avant, "*" octets après"*" fichiers compactés : "*" rendus ; leur état d'avant est gardé dans la sauvegarde "*_Compactage.* ]] \
            || fail "Compacter : « $said »"
        answer_boxes Purgeval 1 compactage
        [ "$(newest_outcome Compactage)" = completed ] || fail "Compacter : pas de rapport"
    fi

    # The sets' dialog: the path of their folder, which "Copier le chemin" puts on the clipboard.
    ready cmdPurgeval
    sets_list path
    if [ -n "$list" ]; then
        folder=$(control_text 'Restaurer une sauvegarde' 40)
        [[ $folder == 'C:\OrvaneMERLO\'*'Purgeval-Sauvegardes' ]] \
            || fail "le dossier des sauvegardes : « $folder »"
        xdotool windowfocus --sync "$list" key alt+c
        sleep 0.5
        copied=$("${wine[@]}" "$probe" clipboard 2>&1 || true)
        [ -n "$folder" ] && [ "$copied" = "$folder" ] \
            || fail "Copier le chemin : le presse-papiers dit « $copied »"
        xdotool windowfocus --sync "$list" key Escape
        gone 'Restaurer une sauvegarde' || fail "Échap ne ferme pas la liste des sauvegardes"
    fi

    # Return closes the check's dialog, and nothing is compacted.
    ready cmdPurgeval
    compactions=$(reports_of Compactage | wc -l)
    open_check again
    if [ -n "$check_dialog" ]; then
        xdotool windowfocus --sync "$check_dialog" key Return
        closed "$check_title" "$check_dialog" || fail "Entrée ne ferme pas la vérification"
        sleep 1
        [ "$(reports_of Compactage | wc -l)" = "$compactions" ] || fail "Entrée a compacté"
    fi
    ready cmdPurgeval
    quit

    # A damaged Actes.mdb: named, the compaction not offered, the set that mends it restored
    # through the dialog's button; then a second check finds every file sound.
    new_practice "$damaged_c"
    launch || { fail "la fenêtre ne se rouvre pas sur le cabinet endommagé"; break; }
    open_check damaged
    if [ -n "$check_dialog" ]; then
        grep -qP '^C:\\OrvaneMERLO\\Fichiers\\Actes\.mdb\t.*\tENDOMMAGÉ$' "$work/check-rows-damaged-$dpi" \
            || fail "vérification : Actes.mdb n'est pas dit endommagé"
        [ "$(grep -c 'ENDOMMAGÉ' "$work/check-rows-damaged-$dpi")" = 1 ] \
            || fail "vérification : d'autres fichiers endommagés"
        [ "$summary" = "Un fichier endommagé : restaurez la sauvegarde indiquée avant de compacter." ] \
            || fail "vérification endommagée : « $summary »"
        [[ $findings == 'C:\OrvaneMERLO\Fichiers\Actes.mdb : ENDOMMAGÉ'*malformed*"La sauvegarde "*"_Démonstration"*" en contient une copie saine : bouton « Restaurer la sauvegarde... »."* ]] \
            || fail "vérification : ce qui ne va pas : « $findings »"
        # "Compacter" is not offered: its key does nothing.
        xdotool windowfocus --sync "$check_dialog" key alt+c
        sleep 1
        windows_named "$check_title" | grep -qx "$check_dialog" || fail "Compacter sur un fichier endommagé"
        xdotool windowfocus --sync "$check_dialog" key alt+r
        closed "$check_title" "$check_dialog" || fail "Restaurer la sauvegarde... ne ferme pas la vérification"
        question=$(wait_for_window 'Restaurer une sauvegarde')
        if [ -z "$question" ]; then
            fail "Restaurer la sauvegarde... ne demande pas de confirmation"
        else
            said=$(control_text 'Restaurer une sauvegarde' 65535)
            [[ $said == "Restaurer la sauvegarde "*_Démonstration* ]] || fail "la confirmation : « $said »"
            import -window "$question" "$shots/check-restore-question-$dpi.png"
            xdotool windowfocus --sync "$question" key alt+r
            answer_boxes Purgeval 1 check-restore
        fi
        [ "$(reports_of Compactage)" = "" ] || fail "compacté malgré le fichier endommagé"
        ready cmdPurgeval
        open_check mended
        if [ -n "$check_dialog" ]; then
            [ "$(results mended)" = intègre ] \
                || fail "après la restauration : $(tr '\n' ' ' <"$work/check-rows-mended-$dpi")"
            [ "$summary" = "Tous les fichiers sont intègres." ] || fail "après la restauration : « $summary »"
            xdotool windowfocus --sync "$check_dialog" key Escape
            closed "$check_title" "$check_dialog" || fail "Échap ne ferme pas la vérification"
        fi
    fi
    ready cmdPurgeval
    quit
    echo "$dpi dpi : fenêtre, 13 boutons, sauvegardes, restauration, aperçu, Annuler, vérification, compactage vérifiés"
done

[ ${#failures[@]} -eq 0 ] || { printf '%s\n' "${failures[@]}" >&2; exit 1; }
echo "Captures : $shots"
