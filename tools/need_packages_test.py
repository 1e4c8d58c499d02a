#!/usr/bin/python3
"""need_packages.sh against stand-in dpkg, apt-get, id and sudo on PATH.

Usage: need_packages_test.py SCRIPT SCRATCH_DIR

The stand-in dpkg reports every package installed but those named in FAKE_MISSING; apt-get
records its arguments and fails when FAKE_APT_FAILS is set; id reports FAKE_UID; sudo works
without a password only when FAKE_SUDO is set.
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
if [ -n "$FAKE_APT_FAILS" ] && [ "$1" = install ]; then echo "E: Unable to locate package libhpdf-dev" >&2; exit 100; fi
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
CASES = [
    # name, environment, exit, expected log, expected text (stdout + stderr)
    ("nothing missing", {"FAKE_MISSING": "", "FAKE_UID": "0"}, 0, [], ""),
    ("root installs the two", {"FAKE_MISSING": MISSING, "FAKE_UID": "0"}, 0,
     ["apt-get update -qq", "apt-get install -y -qq " + MISSING],
     "  apt-get install -y " + MISSING),
    ("a user with sudo installs through it",
     {"FAKE_MISSING": MISSING, "FAKE_UID": "1000", "FAKE_SUDO": "1"}, 0,
     ["sudo true", "sudo apt-get update -qq", "apt-get update -qq",
      "sudo apt-get install -y -qq " + MISSING, "apt-get install -y -qq " + MISSING],
     "  sudo apt-get install -y " + MISSING),
    ("a user without sudo is told the command", {"FAKE_MISSING": MISSING, "FAKE_UID": "1000"},
     1, [], "  sudo apt-get update && sudo apt-get install -y " + MISSING),
    ("a failed install stops with apt-get's message and the command",
     {"FAKE_MISSING": MISSING, "FAKE_UID": "0", "FAKE_APT_FAILS": "1"}, 1,
     ["apt-get update -qq", "apt-get install -y -qq " + MISSING],
     "E: Unable to locate package libhpdf-dev"),
]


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
    failed = 0
    for name, env, exit_code, want_log, want_text in CASES:
        if os.path.exists(log):
            os.remove(log)
        run_env = {"PATH": bin_dir + ":/usr/bin:/bin", "FAKE_LOG": log, **env}
        r = subprocess.run(["sh", script, "build"], env=run_env, capture_output=True, text=True)
        got_log = open(log).read().splitlines() if os.path.exists(log) else []
        text = r.stdout + r.stderr
        problems = []
        if r.returncode != exit_code:
            problems.append("exit %d, not %d" % (r.returncode, exit_code))
        if got_log != want_log:
            problems.append("ran %s, not %s" % (got_log, want_log))
        if want_text and want_text not in text.splitlines():
            problems.append("no line %r" % want_text)
        if not want_text and text:
            problems.append("printed %r" % text)
        if exit_code != 0 and "Traceback" in text:
            problems.append("crashed")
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
