#!/usr/bin/python3
"""End to end in tmux at 80 x 25: a plan erased in the program is put back with
quillbinder-files recover and shows again in the program with its sections.

Usage: recycle_e2e.py PROGRAM COMPANION. Exit code 77 (skipped) when tmux is missing.
"""

import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmux_e2e  # noqa: E402
from tmux_e2e import MENU_TEXT, first_start_to_main_menu  # noqa: E402


def exit_program(t):
    t.keys("Escape")
    t.wait_for(lambda: "Exit Quillbinder?" in t.text(), "the exit question")
    t.keys("Enter")
    t.wait_for(t.dead, "the program to end")


def restart(t, binary):
    t.run("respawn-pane", "-t", "e2e", "sh", "-c", 'cd "%s" && "%s"' % (t.rundir, binary))
    t.wait_for(lambda: tmux_e2e.TITLE_TEXT in t.text(), "the title screen")
    t.keys("x")
    t.wait_for(lambda: MENU_TEXT in t.text(), "the main menu")


def companion(t, tool, *args):
    return subprocess.run([tool] + list(args), cwd=t.rundir, env=t.env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=20)


def case(t, binary, tool):
    first_start_to_main_menu(t)
    for title, method in (("Fractions", "Pizza slices for halves."), ("Volcanoes", "Magma.")):
        t.keys("a")
        t.wait_for(lambda: "}HeaderInfo{" in t.text(), "the plan form")
        t.keys("Enter")
        t.keys("-l", title)
        t.keys("PgDn")
        t.keys("Enter")  # Method
        t.wait_for(lambda: "ALT W=Save" in t.text(), "the section editor")
        t.keys("-l", method)
        t.keys("M-w")
        t.wait_for(lambda: method in t.rows()[6], "the Method band")
        t.keys("Enter")  # Goals
        t.wait_for(lambda: "ALT W=Save" in t.text(), "the section editor")
        t.keys("-l", "Goals of " + title)
        t.keys("M-w")
        t.wait_for(lambda: ("Goals of " + title) in t.rows()[10], "the Goals band")
        t.keys("PgDn")
        t.wait_for(lambda: "Another?" in t.text(), "the question Another?")
        t.keys("n")
        t.wait_for(lambda: MENU_TEXT in t.text() and "Another?" not in t.text(), "the main menu")
    t.wait_for(lambda: "Quils:       2" in t.text(), "two plans")
    # Erase Fractions, the first in title order.
    t.keys("e")
    t.wait_for(lambda: "}Quillbinder Erase{" in t.text(), "the Erase chooser")
    t.keys("Enter")
    t.wait_for(lambda: "Are You Sure?" in t.text() and "Pizza slices" in t.text(), "the erase question")
    t.keys("y")
    t.wait_for(lambda: "Quils:       1" in t.text(), "the main menu with one plan")
    exit_program(t)

    listed = companion(t, tool, "recover", "--list")
    assert listed.returncode == 0, listed.stderr.decode()
    lines = listed.stdout.decode().splitlines()
    assert len(lines) == 1 and lines[0].endswith("Fractions"), listed.stdout.decode()
    back = companion(t, tool, "recover", "1")
    assert back.returncode == 0, back.stderr.decode()

    restart(t, binary)
    t.wait_for(lambda: "Quils:       2" in t.text(), "the count of two plans again")
    t.keys("c")
    t.wait_for(lambda: "}Quillbinder Change{" in t.text(), "the Change chooser")
    t.wait_for(lambda: "Fractions" in t.text(), "Fractions in the chooser")
    t.keys("Enter")
    t.wait_for(lambda: "Title: Fractions" in t.text(), "the plan on its form")
    rows = t.rows()
    assert "Pizza slices for halves." in rows[6], "\n".join(rows)
    assert "Goals of Fractions" in rows[10], "\n".join(rows)
    t.keys("Escape")  # the form's menu: the browser ends
    t.wait_for(lambda: "}Quillbinder Change{" in t.text(), "back in the chooser")
    t.keys("Escape")
    t.wait_for(lambda: MENU_TEXT in t.text() and "Change{" not in t.text(), "the main menu")
    exit_program(t)
    check = companion(t, tool, "check")
    assert check.returncode == 0, check.stdout.decode()


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    if shutil.which("tmux") is None:
        print("SKIPPED: tmux is not installed (apt-get install tmux)")
        return tmux_e2e.SKIP
    binary, tool = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    t = tmux_e2e.Tmux(binary, 25)
    try:
        case(t, binary, tool)
    except AssertionError as e:
        print("FAILED erase-recover: %s" % e)
        return 1
    finally:
        t.close()
    print("passed erase-recover")
    return 0


if __name__ == "__main__":
    sys.exit(main())
