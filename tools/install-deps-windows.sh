#!/bin/sh
# Installs the Debian packages listed in tools/debian-packages-windows.txt
# that are missing (without the packages they merely recommend: Wine's
# recommendations are fonts and media libraries the tests never use). Does
# nothing when all are present.
set -eu
list="$(dirname "$0")/debian-packages-windows.txt"
missing=""
for pkg in $(grep -v '^#' "$list"); do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $pkg"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
