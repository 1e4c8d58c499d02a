#!/bin/sh
# need_packages.sh build|test [--list]
#
# Checks with dpkg that the Debian packages of tools/packages.txt are installed: the [build]
# section for "build", [build] and [test] for "test". Installs the missing ones with apt-get
# when it can (as root, or through sudo without a password); otherwise prints the one command
# to run and fails. With --list it only prints the packages of the step.
set -u

here=$(dirname "$0")
list="$here/packages.txt"

case "${1:-}" in
  build) sections="build" ;;
  test) sections="build test" ;;
  *) echo "usage: $0 build|test [--list]" >&2; exit 2 ;;
esac

packages=$(awk -v want=" $sections " '
  /^[ \t]*(#|$)/ { next }
  /^\[.*\]$/ { section = substr($0, 2, length($0) - 2); next }
  index(want, " " section " ") { print $1 }' "$list")

if [ "${2:-}" = "--list" ]; then
  echo $packages
  exit 0
fi

# One dpkg call for the whole list: a package counts as there when its status says installed.
installed=" "$(dpkg -s $packages 2>/dev/null | awk '
  /^Package:/ { name = $2 }
  /^Status:/ && $NF == "installed" { printf "%s ", name }')
missing=""
for p in $packages; do
  case "$installed" in
    *" $p "*) ;;
    *) missing="$missing $p" ;;
  esac
done
[ -z "$missing" ] && exit 0
missing=${missing# }

if [ "$(id -u)" -eq 0 ]; then
  sudo=""
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  sudo="sudo "
else
  echo "Quillbinder needs these Debian packages: $missing" >&2
  echo "Install them with this command, then try again:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y $missing" >&2
  exit 1
fi

echo "Installing the missing Debian packages:"
echo "  ${sudo}apt-get install -y $missing"
export DEBIAN_FRONTEND=noninteractive
if ! ${sudo}apt-get update -qq || ! ${sudo}apt-get install -y -qq $missing; then
  echo "The packages could not be installed (apt-get's message is above). Run this by hand:" >&2
  echo "  ${sudo}apt-get update && ${sudo}apt-get install -y $missing" >&2
  exit 1
fi
