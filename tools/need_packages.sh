#!/bin/sh
# need_packages.sh build|test [--list]
#
# Checks with dpkg that the Debian packages of tools/packages.txt are installed: the [build]
# section for "build", [build] and [test] for "test". Installs the missing ones with apt-get
# when it can (as root, or through sudo without a password); otherwise prints the one command
# to run and fails. With --list it only prints the packages of the step.
#
# Another package manager run (the machine's daily update at first boot, a second terminal)
# often holds the lock: the install waits for it up to QB_PACKAGE_LOCK_WAIT seconds (default
# 300) and says once which process it waits for. The package lists are brought up to date first
# when there are none (a fresh image) or they are older than a package asked for (they do not
# know it, so apt-get could not find it).
set -u

here=$(dirname "$0")
list="$here/packages.txt"
lock_wait=${QB_PACKAGE_LOCK_WAIT:-300}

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

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

# Said once for the whole run, whichever apt-get call meets the lock first.
say_waiting() {
  [ -e "$work/said" ] && return
  : > "$work/said"
  echo "waiting for the package manager (process $1) …"
}

# apt-get's own "Waiting for cache lock: … held by process N (…)..." comes every second: it
# becomes one line of ours; everything else apt-get prints passes through.
tell_waiting() {
  while IFS= read -r line; do
    case "$line" in
      "Waiting for cache lock:"*"held by process "*)
        holder=${line#*held by process }
        say_waiting "${holder%% *}" ;;
      *) printf '%s\n' "$line" ;;
    esac
  done
}

# apt_get ARGS...: apt-get waiting up to lock_wait seconds for the dpkg lock; its exit status.
apt_get() {
  { ${sudo}apt-get -q -o DPkg::Lock::Timeout="$lock_wait" "$@"; echo $? > "$work/rc"; } |
    tell_waiting
  return "$(cat "$work/rc")"
}

# Why the package lists need an update, or nothing when apt-get can install from them.
lists_stale() {
  lists=$(apt-config shell dir Dir::State::lists/d 2>/dev/null | sed -n "s/^dir='\(.*\)'$/\1/p")
  for f in "${lists:-/var/lib/apt/lists/}"*_Packages*; do
    [ -e "$f" ] && break
    echo "there are none yet"
    return
  done
  unknown=$(apt-cache policy $missing 2>/dev/null | awk -v asked=" $missing " '
    /^[^ ]/ { name = $1; sub(/:$/, "", name) }
    /^ +Candidate:/ && $2 != "(none)" { known = known " " name " " }
    END { n = split(asked, a, " ")
          for (i = 1; i <= n; i++) if (index(known, " " a[i] " ") == 0) printf "%s ", a[i] }')
  [ -z "$unknown" ] || echo "they do not know ${unknown% }"
}

# apt-get update takes the lists' own lock, which DPkg::Lock::Timeout does not cover: it is
# tried again every second until the same wait runs out.
update_lists() {
  give_up=$(( $(date +%s) + lock_wait ))
  while ! apt_get update 2> "$work/err"; do
    holder=$(sed -n 's/^E: Could not get lock .* held by process \([0-9][0-9]*\).*/\1/p' \
             "$work/err" | head -n 1)
    if [ -z "$holder" ]; then
      cat "$work/err" >&2
      return 1
    fi
    # Said before the deadline is judged, so that a wait cut short by a slow first try is said
    # too.
    say_waiting "$holder"
    if [ "$(date +%s)" -ge "$give_up" ]; then
      cat "$work/err" >&2
      return 1
    fi
    sleep 1
  done
  cat "$work/err" >&2
}

by_hand() {
  echo "The packages could not be installed (apt-get's message is above). Run this by hand:" >&2
  echo "  ${sudo}apt-get update && ${sudo}apt-get install -y $missing" >&2
  exit 1
}

export DEBIAN_FRONTEND=noninteractive
stale=$(lists_stale)
if [ -n "$stale" ]; then
  echo "Updating the package lists first ($stale):"
  echo "  ${sudo}apt-get update"
  update_lists || by_hand
fi
echo "Installing the missing Debian packages:"
echo "  ${sudo}apt-get install -y $missing"
apt_get install -y $missing || by_hand
