#!/usr/bin/python3
"""need_packages.sh against stand-in dpkg, apt-get, apt-cache, apt-config, id and sudo on PATH.

Usage: need_packages_test.py SCRIPT SCRATCH_DIR

The stand-in dpkg reports every package installed but those named in FAKE_MISSING; apt-get
records its arguments and fails when FAKE_APT_FAILS is set; id reports FAKE_UID; sudo works
without a password only when FAKE_SUDO is set. The package lists live in FAKE_LISTS (none there
unless FAKE_HAS_LISTS is set), and apt-cache knows every package but those in FAKE_UNKNOWN.
The lock: the stand-in apt-get install says, as apt-get does while it waits, that process 6641
holds it FAKE_LOCK_TIMES times and then goes on, or gives up when
FAKE_LOCK_FOREVER is set; apt-get update finds the lists' lock taken FAKE_LISTS_LOCKED times.
"""

import os
import shutil
import subprocess
import sys

STAND_INS = {
    "dpkg": r'''#!/bin/sh
[ "$1" = -s ] || exit 2
shift
rc=0
for p in "$@"; do
  case " $FAKE_MISSING " in
    *" $p "*) echo "dpkg-query: package '$p' is not installed" >&2; rc=1 ;;
    *) printf 'Package: %s\nStatus: install ok installed\n\n' "$p" ;;
  esac
done
exit $rc
''',
    "apt-get": r'''#!/bin/sh
echo "apt-get $*" >> "$FAKE_LOG"
case " $* " in
  *" -o DPkg::Lock::Timeout="*" install "*)
    i=0
    while [ "$i" -lt "${FAKE_LOCK_TIMES:-0}" ]; do
      echo "Waiting for cache lock: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 6641 (apt-get)..."
      sleep 0.2
      i=$((i + 1))
    done
    if [ -n "$FAKE_LOCK_FOREVER" ]; then
      echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?" >&2
      exit 100
    fi
    if [ -n "$FAKE_APT_FAILS" ]; then echo "E: Unable to locate package libhpdf-dev" >&2; exit 100; fi
    echo "Setting up libhpdf-dev ..." ;;
  *" -o DPkg::Lock::Timeout="*" update "*)
    tries=$(cat "$FAKE_LOG.updates" 2>/dev/null || echo 0)
    echo $((tries + 1)) > "$FAKE_LOG.updates"
    if [ "$tries" -lt "${FAKE_LISTS_LOCKED:-0}" ]; then
      echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 7001 (apt-get)" >&2
      echo "E: Unable to lock directory /var/lib/apt/lists/" >&2
      exit 100
    fi
    touch "$FAKE_LISTS/deb.debian.org_debian_dists_bookworm_main_binary-amd64_Packages" ;;
  *) echo "unexpected arguments" >&2; exit 100 ;;
esac
''',
    "apt-cache": r'''#!/bin/sh
[ "$1" = policy ] || exit 100
shift
for p in "$@"; do
  case " $FAKE_UNKNOWN " in
    *" $p "*) ;;
    *) printf '%s:\n  Installed: (none)\n  Candidate: 1.0-1\n' "$p" ;;
  esac
done
''',
    "apt-config": r'''#!/bin/sh
[ "$1 $2 $3" = "shell dir Dir::State::lists/d" ] || exit 100
echo "dir='$FAKE_LISTS/'"
''',
    "id": '#!/bin/sh\necho "$FAKE_UID"\n',
    "sudo": r'''#!/bin/sh
[ -n "$FAKE_SUDO" ] || exit 1
[ "$1" = -n ] && shift
echo "sudo $*" >> "$FAKE_LOG"
"$@"
''',
}

MISSING = "libhpdf-dev libxlsxwriter-dev"
APT = "apt-get -q -o DPkg::Lock::Timeout=300 "
INSTALL = APT + "install -y " + MISSING
UPDATE = APT + "update"
ROOT = {"FAKE_MISSING": MISSING, "FAKE_UID": "0", "FAKE_HAS_LISTS": "1"}
WAITING = "waiting for the package manager (process %d) …"
BY_HAND = "  apt-get update && apt-get install -y " + MISSING
CASES = [
    # name, environment, exit, expected log (None: not checked), lines expected in the text
    # (stdout + stderr; an empty list: nothing printed)
    ("nothing missing", {"FAKE_MISSING": "", "FAKE_UID": "0"}, 0, [], []),
    ("root installs the two", ROOT, 0, [INSTALL], ["  apt-get install -y " + MISSING]),
    ("a user with sudo installs through it", dict(ROOT, FAKE_UID="1000", FAKE_SUDO="1"), 0,
     ["sudo true", "sudo " + INSTALL, INSTALL], ["  sudo apt-get install -y " + MISSING]),
    ("a user without sudo is told the command", dict(ROOT, FAKE_UID="1000"), 1, [],
     ["  sudo apt-get update && sudo apt-get install -y " + MISSING]),
    ("a failed install stops with apt-get's message and the command",
     dict(ROOT, FAKE_APT_FAILS="1"), 1, [INSTALL],
     ["E: Unable to locate package libhpdf-dev", BY_HAND]),
    ("no package lists yet: they are updated first, and it says so",
     dict(ROOT, FAKE_HAS_LISTS=""), 0, [UPDATE, INSTALL],
     ["Updating the package lists first (there are none yet):", "  apt-get update"]),
    ("lists older than a package asked for are updated first",
     dict(ROOT, FAKE_UNKNOWN="libxlsxwriter-dev"), 0, [UPDATE, INSTALL],
     ["Updating the package lists first (they do not know libxlsxwriter-dev):"]),
    ("the lock held for a while: said once, then installed",
     dict(ROOT, FAKE_LOCK_TIMES="4"), 0, [INSTALL],
     [WAITING % 6641, "Setting up libhpdf-dev ..."]),
    ("the lock held past the wait: apt-get's message and the command",
     dict(ROOT, FAKE_LOCK_TIMES="3", FAKE_LOCK_FOREVER="1"), 1, [INSTALL],
     [WAITING % 6641, "E: Unable to acquire the dpkg frontend lock "
      "(/var/lib/dpkg/lock-frontend), is another process using it?", BY_HAND]),
    ("the lists' lock held by a running update: tried again, said once",
     dict(ROOT, FAKE_HAS_LISTS="", FAKE_LISTS_LOCKED="2"), 0, [UPDATE] * 3 + [INSTALL],
     [WAITING % 7001, "  apt-get install -y " + MISSING]),
    ("the lists' lock held past the wait",
     dict(ROOT, FAKE_HAS_LISTS="", FAKE_LISTS_LOCKED="1000", QB_PACKAGE_LOCK_WAIT="1"), 1, None,
     [WAITING % 7001, "E: Could not get lock /var/lib/apt/lists/lock. It is held by process "
      "7001 (apt-get)", "  apt-get update && apt-get install -y " + MISSING]),
]


def check_text(text, want_lines):
    lines = text.splitlines()
    problems = ["no line %r" % w for w in want_lines if w not in lines]
    if not want_lines and text:
        problems.append("printed %r" % text)
    if sum(line.startswith("waiting for the package manager") for line in lines) > 1:
        problems.append("said it waits more than once")
    if "Waiting for cache lock" in text:
        problems.append("passed apt-get's waiting lines through")
    return problems


def main():
    script, scratch = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    shutil.rmtree(scratch, ignore_errors=True)
    bin_dir = os.path.join(scratch, "bin")
    os.makedirs(bin_dir)
    for name, text in STAND_INS.items():
        path = os.path.join(bin_dir, name)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o755)
    log = os.path.join(scratch, "log")
    lists = os.path.join(scratch, "lists")
    failed = 0
    for name, env, exit_code, want_log, want_lines in CASES:
        for stale in (log, log + ".updates"):
            if os.path.exists(stale):
                os.remove(stale)
        shutil.rmtree(lists, ignore_errors=True)
        os.makedirs(lists)
        if env.get("FAKE_HAS_LISTS"):
            open(os.path.join(lists, "deb.debian.org_debian_dists_bookworm_main_binary-amd64_"
                                     "Packages.lz4"), "w").close()
        run_env = {"PATH": bin_dir + ":/usr/bin:/bin", "FAKE_LOG": log, "FAKE_LISTS": lists, **env}
        r = subprocess.run(["sh", script, "build"], env=run_env, capture_output=True, text=True)
        got_log = open(log).read().splitlines() if os.path.exists(log) else []
        text = r.stdout + r.stderr
        problems = check_text(text, want_lines)
        if r.returncode != exit_code:
            problems.append("exit %d, not %d" % (r.returncode, exit_code))
        if want_log is not None and got_log != want_log:
            problems.append("ran %s, not %s" % (got_log, want_log))
        if problems:
            failed += 1
            print("FAILED %s: %s\n%s" % (name, "; ".join(problems), text))
    # The list itself: the test step adds to the build step.
    build = subprocess.run(["sh", script, "build", "--list"], capture_output=True, text=True)
    test = subprocess.run(["sh", script, "test", "--list"], capture_output=True, text=True)
    if not test.stdout.startswith(build.stdout.strip()) or "googletest" in build.stdout:
        failed += 1
        print("FAILED the lists: build %r, test %r" % (build.stdout, test.stdout))
    print("%d of %d cases failed" % (failed, len(CASES) + 1))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
