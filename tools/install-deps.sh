#!/usr/bin/env bash
# Installs the Debian packages Purgeval builds, tests and runs with (the one list of the project).
# Does nothing when they are all there; uses sudo when not run as root.
set -euo pipefail

packages=(cmake g++ make qt6-base-dev libsqlite3-dev sqlite3 libgtest-dev libgmock-dev
          python3-xlwt python3-xlrd libreoffice-calc-nogui clang libclang-rt-14-dev
          clang-format time dpkg-dev file desktop-file-utils lintian python3-jsonschema
          groff man-db fonts-comic-neue qt6-translations-l10n xvfb xdotool imagemagick
          g++-mingw-w64-x86-64-posix wine64 tcl)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
        || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installation de : ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
