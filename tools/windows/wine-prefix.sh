#!/usr/bin/env bash
# Makes the Wine prefix that the Windows build's tests and the comparison run in, and keeps it
# closed on itself. Wine links a new prefix's user folders (Desktop, Documents, Templates...) to
# the Linux home folder and maps drive Z to /: a test that removes a folder of drive C by
# mistake would remove the user's files through them. Here the home folder Wine sees is inside
# the prefix, every link under drive_c/users that leads out of the prefix becomes an empty
# folder, and drive Z is the source tree alone (the build trees are inside it).
#
#   tools/windows/wine-prefix.sh PREFIX [SOURCE_DIR]     (SOURCE_DIR: this repository)
#   tools/windows/wine-prefix.sh --check PREFIX [SOURCE_DIR]  exits 1 when PREFIX is not so
set -euo pipefail
check=false
[ "${1:-}" = --check ] && { check=true; shift; }
prefix=$(realpath -m "$1")
source_dir=$(realpath "${2:-$(dirname "$0")/../..}")
wine_home=$prefix/home

# What leads out of the prefix: links under drive_c/users, drives other than C and Z, drive Z
# anywhere but the source tree (the serial ports Wine adds are no files).
leaks() {
    [ -d "$prefix/drive_c/users" ] && find "$prefix/drive_c/users" -type l | while read -r link; do
        case $(realpath -m "$link") in
        "$prefix"/*) ;;
        *) echo "$link" ;;
        esac
    done
    for drive in "$prefix"/dosdevices/?:; do
        [ -e "$drive" ] || [ -L "$drive" ] || continue
        case $(basename "$drive") in
        c:) [ "$(realpath -m "$drive")" = "$prefix/drive_c" ] || echo "$drive" ;;
        z:) [ "$(realpath -m "$drive")" = "$source_dir" ] || echo "$drive" ;;
        *) echo "$drive" ;;
        esac
    done
}

if $check; then
    [ -f "$prefix/system.reg" ] || { echo "no Wine prefix in $prefix" >&2; exit 1; }
    found=$(leaks)
    [ -z "$found" ] || { echo "the Wine prefix $prefix leads out of itself: $found" >&2; exit 1; }
    exit 0
fi

export WINEPREFIX=$prefix HOME=$wine_home WINEDEBUG=-all DISPLAY= WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$wine_home"
if [ ! -f "$prefix/system.reg" ]; then
    /usr/lib/wine/wine64 wineboot -i
    /usr/lib/wine/wineserver -w
fi
leaks | while read -r entry; do
    case $entry in
    "$prefix"/dosdevices/*) rm -f "$entry" ;;
    *) rm -f "$entry" && mkdir -p "$entry" ;;
    esac
done
ln -sfn "$source_dir" "$prefix/dosdevices/z:"
found=$(leaks)
[ -z "$found" ] || { echo "the Wine prefix $prefix still leads out of itself: $found" >&2; exit 1; }
