#!/usr/bin/env bash
# Builds the Debian package from a build tree, checks its relations against what the README
# says of them, checks it with lintian and its desktop entry with desktop-file-validate, unpacks
# it into a scratch folder with dpkg -x and runs the batch runner and the maker of demonstration
# practices from there: the package must stand on its own.
set -euo pipefail
build="$1"
version="$2"
source="$(cd "$(dirname "$0")/../.." && pwd)"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$build" && cpack -G DEB -B "$scratch/out" >/dev/null)
deb="$scratch/out/purgeval_${version}_amd64.deb"
[ -f "$deb" ] || { echo "no package $deb"; ls "$scratch/out"; exit 1; }

dpkg-deb -f "$deb" Depends | grep -q libsqlite3 || { echo "Depends lacks SQLite"; exit 1; }
dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6 || { echo "Depends lacks Qt 6 Widgets"; exit 1; }
# The README's paragraph on the package: "It depends on ... `name` ..., and recommends `name`
# ...". Its named packages are exactly the package's relations, each in its field (the shared
# libraries' packages, which dpkg-shlibdeps finds, are named there as "Qt 6 Widgets, SQLite").
/usr/bin/python3 - "$source/README.md" "$(dpkg-deb -f "$deb" Depends)" \
    "$(dpkg-deb -f "$deb" Recommends)" <<'EOF'
import re, sys
readme, depends, recommends = sys.argv[1:]
text = " ".join(open(readme, encoding="utf-8").read().split())
found = re.search(r"It depends on (.*?), and recommends (.*?)\.(?: |$)", text)
if not found:
    sys.exit("README: no sentence \"It depends on ..., and recommends ...\"")
def named(words):  # outside the parentheses, which say what each is for
    return set(re.findall(r"`([a-z0-9][a-z0-9.+-]*)`", re.sub(r"\([^)]*\)", "", words)))
def relations(field):
    return {re.split(r"[ (]", item.strip())[0] for item in field.split(",") if item.strip()}
failed = False
for field, said, actual in (("Depends", named(found.group(1)), relations(depends)),
                            ("Recommends", named(found.group(2)), relations(recommends))):
    actual = {name for name in actual if not name.startswith("lib")}
    if said != actual:
        print("%s: the README names %s, the package has %s" % (field, sorted(said), sorted(actual)))
        failed = True
sys.exit(1 if failed else 0)
EOF
dpkg -x "$deb" "$scratch/root"
for file in usr/bin/purgeval usr/bin/purgeval-batch usr/bin/purgeval-demo \
            usr/share/purgeval/make_xls.py usr/share/applications/purgeval.desktop \
            usr/share/man/man1/purgeval-batch.1.gz usr/share/man/man1/purgeval.1.gz \
            usr/share/man/man1/purgeval-demo.1.gz \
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
# Its options are never taken for the folder to fill.
demo="$scratch/root/usr/bin/purgeval-demo"
(cd "$scratch" && "$demo" --help | grep -q '^Usage : purgeval-demo .*PREFIXE') \
    || { echo "purgeval-demo --help"; exit 1; }
status=0; (cd "$scratch" && "$demo" -h 2>/dev/null) || status=$?
[ "$status" -eq 2 ] && [ ! -e "$scratch/--help" ] && [ ! -e "$scratch/-h" ] \
    || { echo "purgeval-demo took an option for a folder"; exit 1; }
# A demonstration practice made by the unpacked maker, with its own workbook writer (not the
# source tree's), on which the unpacked batch runner imports the Médaroque patients.
env -u PURGEVAL_SOURCE_DIR "$scratch/root/usr/bin/purgeval-demo" "$scratch/cabinet" >/dev/null \
    || { echo "purgeval-demo failed"; exit 1; }
WINEPREFIX="$scratch/cabinet" "$batch" --nb-patients 25 RecupPatientMédaroque >/dev/null \
    || { echo "the demonstration's Médaroque import failed"; exit 1; }
echo "package ok: $deb"
