#!/usr/bin/python3
"""lintian --pedantic on the Debian package that package_install built.

Usage: lintian_test.py DEB_DIR

Runs lintian with every tag shown (errors, warnings, info and pedantic) on the one .deb in
DEB_DIR and fails on any tag it reports: the package is clean but for the overrides it ships
(packaging/lintian-overrides, each with its reason). Exit code 77 (skipped) when lintian is
not installed.
"""

import glob
import os
import shutil
import subprocess
import sys

SKIP = 77


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    if shutil.which("lintian") is None:
        print("SKIPPED: lintian is not installed")
        return SKIP
    debs = glob.glob(os.path.join(sys.argv[1], "*.deb"))
    if len(debs) != 1:
        print("FAILED: expected one package in %s, found %s" % (sys.argv[1], debs))
        return 1
    r = subprocess.run(["lintian", "--pedantic", "--display-info", "--show-overrides",
                        "--tag-display-limit", "0", debs[0]], capture_output=True, text=True)
    print(r.stdout, end="")
    # Overridden tags are listed with "O:" and are the reasoned exceptions; any other is a fault.
    # Shown overrides make lintian exit 2 as a tag would, so the tags listed are what counts;
    # any other exit is lintian itself failing.
    tags = [line for line in r.stdout.splitlines() if line[:2] in ("E:", "W:", "I:", "P:")]
    if r.returncode not in (0, 2) or tags:
        print("FAILED: lintian reported %d tags (exit %d)\n%s" % (len(tags), r.returncode,
                                                                 r.stderr))
        return 1
    print("passed: lintian --pedantic finds nothing in %s" % os.path.basename(debs[0]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
