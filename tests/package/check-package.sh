#!/usr/bin/env bash
# Builds the Debian package from a build tree, checks it with lintian and its desktop entry with
# desktop-file-validate, unpacks it into a scratch folder with dpkg -x and runs the batch runner
# from there: the package must stand on its own.
set -euo pipefail
build="$1"
version="$2"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$build" && cpack -G DEB -B "$scratch/out" >/dev/null)
deb="$scratch/out/purgeval_${version}_amd64.deb"
[ -f "$deb" ] || { echo "no package $deb"; ls "$scratch/out"; exit 1; }

dpkg-deb -f "$deb" Depends | grep -q libsqlite3 || { echo "Depends lacks SQLite"; exit 1; }
for dependency in fonts-comic-neue qt6-translations-l10n; do
    dpkg-deb -f "$deb" Depends | grep -q "$dependency" || { echo "Depends lacks $dependency"; exit 1; }
done
dpkg -x "$deb" "$scratch/root"
for file in usr/bin/purgeval usr/bin/purgeval-batch usr/share/applications/purgeval.desktop \
            usr/share/man/man1/purgeval-batch.1.gz usr/share/man/man1/purgeval.1.gz \
            usr/share/doc/purgeval/copyright usr/share/doc/purgeval/changelog.gz \
            usr/share/icons/hicolor/scalable/apps/purgeval.svg \
            usr/share/bash-completion/completions/purgeval-batch; do
    [ -e "$scratch/root/$file" ] || { echo "missing $file"; exit 1; }
done

# No warning from desktop-file-validate; from lintian, no error, no warning and only the notes
# listed here, each with why it stays.
desktop-file-validate "$scratch/root/usr/share/applications/purgeval.desktop"
# - spelling-error-in-binary: English spelling checks on the French texts ("Complet", "invalide");
# - typo-in-manual-page: the same on the French manual pages ("exemple").
allowed='(spelling-error-in-binary|typo-in-manual-page)'
lintian --tag-display-limit 0 -I "$deb" > "$scratch/lintian" 2>&1 || true
if grep -E '^[EWI]: ' "$scratch/lintian" | grep -Evq ": $allowed "; then
    echo "lintian:"; cat "$scratch/lintian"; exit 1
fi

batch="$scratch/root/usr/bin/purgeval-batch"
[ "$("$batch" --version)" = "purgeval-batch $version" ] || { echo "bad --version"; exit 1; }
[ "$("$batch" --list | head -n 1)" = "$(printf 'cmdPurgeval\tLancer Purgeval')" ] \
    || { echo "bad --list"; exit 1; }
[ "$("$batch" --list | wc -l)" -eq 13 ] || { echo "bad --list length"; exit 1; }
echo "package ok: $deb"
