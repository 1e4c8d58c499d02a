#!/usr/bin/python3
"""The Debian package, as a teacher would install it.

Usage: package_test.py BUILD_DIR SCRATCH_DIR [DEPENDENCY...]

Builds the package of BUILD_DIR with CPack (what `make package` runs), checks its run-time
dependencies (those the linked libraries give, and each DEPENDENCY, "name (>= version)", as
given: the libraries the binaries map only when a command needs one), unpacks it with dpkg -x into a scratch root, makes a program directory there with
`quillbinder-files init`, and starts the unpacked program in that directory in tmux at 80 x 25
until it reaches the first-time set-up. Exit code 77 (skipped) when cpack, dpkg-deb or tmux is
missing.
"""

import glob
import os
import shutil
import subprocess
import sys
import time

SKIP = 77
SHIPPED = ["COLOUR.SET", "HELP.DBT", "HELP.PLS", "NEWUSER.DAT", "NEWUSER.DBT", "READ1ST.DOC"]
# A run-time library of each kind the binaries link, as dpkg-shlibdeps names its package.
DEPENDS = ["libncurses", "libtinfo", "libstdc++"]


def run(*args, **kw):
    r = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **kw)
    if r.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s" % (" ".join(args), r.returncode,
                                                      r.stdout.decode(errors="replace")))
    return r.stdout.decode()


def wait_for(tmux, predicate, what, timeout=10.0):
    end = time.monotonic() + timeout
    screen = ""
    while time.monotonic() < end:
        screen = run(*tmux, "capture-pane", "-p", "-t", "pkg")
        if predicate(screen):
            return
        time.sleep(0.05)
    raise AssertionError("timed out waiting for %s; the screen was:\n%s" % (what, screen))


def check(build, scratch, declared):
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    out = os.path.join(scratch, "out")
    run("cpack", "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", out)
    debs = glob.glob(os.path.join(out, "*.deb"))
    assert len(debs) == 1, "cpack made %s" % debs
    depends = run("dpkg-deb", "-f", debs[0], "Depends")
    for lib in DEPENDS:
        assert lib in depends, "Depends lacks %s: %s" % (lib, depends)
    listed = [d.strip() for d in depends.split(",")]
    for d in declared:
        assert d in listed, "Depends lacks %s: %s" % (d, depends)

    root = os.path.join(scratch, "root")
    run("dpkg", "-x", debs[0], root)
    for path in ["usr/bin/quillbinder", "usr/bin/quillbinder-files",
                 "usr/share/man/man1/quillbinder.1.gz", "usr/share/man/man1/quillbinder-files.1.gz",
                 "usr/share/doc/quillbinder/READ1ST.DOC"
                 ] + ["usr/share/quillbinder/" + n for n in SHIPPED]:
        assert os.path.isfile(os.path.join(root, path)), "the package lacks /" + path

    plans = os.path.join(scratch, "plans")
    said = run(os.path.join(root, "usr/bin/quillbinder-files"), "init", plans)
    assert said == "".join("copied %s\n" % n for n in SHIPPED), said
    for n in SHIPPED:
        with open(os.path.join(plans, n), "rb") as a, \
                open(os.path.join(root, "usr/share/quillbinder", n), "rb") as b:
            assert a.read() == b.read(), n

    tmux = ["tmux", "-L", "qb-pkg-%d" % os.getpid(), "-f", "/dev/null"]
    env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", TERM="xterm")
    env.pop("TMUX", None)
    env["QUILLBINDER_PRINTER"] = os.path.join(scratch, "printer")
    try:
        run(*tmux, "new-session", "-d", "-s", "pkg", "-x", "80", "-y", "25", "-c", plans,
            os.path.join(root, "usr/bin/quillbinder"), env=env)
        run(*tmux, "set", "-g", "remain-on-exit", "on", env=env)
        wait_for(tmux, lambda s: "Getting Your Lesson Quils In Order" in s, "the title screen")
        run(*tmux, "send-keys", "-t", "pkg", "x")
        wait_for(tmux, lambda s: "CONFIG.SYS" in s and "READ1ST.DOC" in s,
                 "the first-time message")
        run(*tmux, "send-keys", "-t", "pkg", "x")
        wait_for(tmux, lambda s: "}Default SetUp{" in s, "Default SetUp")
    finally:
        subprocess.run(tmux + ["kill-server"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    for tool in ("cpack", "dpkg-deb", "dpkg-shlibdeps", "tmux"):
        if shutil.which(tool) is None:
            print("SKIPPED: %s is not installed" % tool)
            return SKIP
    try:
        check(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3:])
    except AssertionError as e:
        print("FAILED: %s" % e)
        return 1
    print("passed: the package installs, init makes a program directory, the program starts")
    return 0


if __name__ == "__main__":
    sys.exit(main())
