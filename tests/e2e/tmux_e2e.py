#!/usr/bin/python3
"""End-to-end checks of the real program in tmux at 80 x 25.

Usage: tmux_e2e.py BINARY CASE, CASE one of the names in CASES below.
Each case starts the program in a fresh tmux server on a private socket (never the user's
tmux), in a new program directory seeded with the shipped files (as `make start` does), types
keys with send-keys and reads the screen with capture-pane. Exit code 77 (skipped) when tmux is
missing.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
NOTICE_24 = "needs a window of at least 80 x 25; this one is 80 x 24"
TITLE_TEXT = "Getting Your Lesson Quils In Order"
MENU_TEXT = "}Quillbinder{"
UTILITIES_TEXT = "}Utilities{"
PROMPT = "qb-e2e$ "
OLD_LINE = "old terminal line "
REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


class Skipped(Exception):
    """The case cannot run on this machine."""


class Tmux:
    def __init__(self, binary, rows, wrapped=False, via_make=False, shell_after=False,
                 printer="printer", old_output=False, deferred=False, small_disk=False):
        self.socket = "qb-e2e-%d" % os.getpid()
        self.workdir = tempfile.mkdtemp(prefix="qb-e2e-")
        self.rundir = os.path.join(self.workdir, "run")
        conf = os.path.join(self.workdir, "tmux.conf")
        with open(conf, "w") as f:
            f.write("set -g default-terminal tmux-256color\n")
            f.write("set -g remain-on-exit on\n")
            f.write("set -g status off\n")
            f.write("set -sg escape-time 0\n")
        self.env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.env.pop("TMUX", None)
        self.env.pop("NO_COLOR", None)
        self.env["QUILLBINDER_PRINTER"] = os.path.join(self.workdir, printer)
        self.base = ["tmux", "-u", "-L", self.socket, "-f", conf]
        share = os.path.join(os.path.dirname(binary), "share")
        if via_make:
            # The fresh-clone path: make seeds the run directory and starts the program.
            start = 'make -s -C "%s" start RUN_DIR="%s" BUILD="%s"' % (
                REPO, self.rundir, os.path.dirname(binary))
        else:
            self.mounted = False
            if small_disk:
                # The run directory on a file system of its own that a test can fill.
                os.makedirs(self.rundir)
                if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=512k", "tmpfs", self.rundir],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
                    raise Skipped("no small file system can be mounted here (needs root)")
                self.mounted = True
            shutil.copytree(share, self.rundir, dirs_exist_ok=True)
            start = 'cd "%s" && "%s"' % (self.rundir, binary)
        if old_output:
            # What the terminal held before the program ran, as a build log would leave it.
            start = "seq 1 40 | sed 's/^/%s/'; %s" % (OLD_LINE, start)
        # A shell around the program records how it ended and the terminal modes after it.
        command = ["sh", "-c", start + '; echo $? > "%s/status"; stty -a > "%s/stty"' % (
            self.workdir, self.workdir)]
        if not wrapped and not via_make:
            command = ["sh", "-c", start]
        if shell_after:
            # A shell that takes over the pane when the program ends, as at a user's terminal.
            command = ["sh", "-c", start + '; PS1="%s" exec sh -i' % PROMPT]
        self.session = ["new-session", "-d", "-s", "e2e", "-x", "80", "-y", str(rows),
                        "-c", self.workdir] + command
        if not deferred:
            self.start()

    def start(self):
        self.run(*self.session)

    def run(self, *args):
        return subprocess.run(self.base + list(args), env=self.env, check=True,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE).stdout.decode("utf-8")

    def rows(self, colours=False):
        """The screen as a list of lines (trailing blanks removed by tmux); with colours, each
        line with the escape sequences of its colours."""
        args = ["capture-pane", "-p", "-t", "e2e"] + (["-e"] if colours else [])
        return self.run(*args).split("\n")

    def cursor(self):
        """(row, column) of the cursor."""
        y, x = self.run("display-message", "-p", "-t", "e2e", "#{cursor_y} #{cursor_x}").split()
        return int(y), int(x)

    def text(self):
        return "\n".join(self.rows())

    def dead(self):
        return self.run("display-message", "-p", "-t", "e2e", "#{pane_dead}").strip() == "1"

    def keys(self, *keys):
        self.run("send-keys", "-t", "e2e", *keys)

    def mouse(self, button, row, col, release=False):
        """An SGR mouse report as the terminal would send it: button 0 left, 1 middle, 2 right,
        35 motion without a button; row and col count from 0."""
        report = "\x1b[<%d;%d;%d%s" % (button, col + 1, row + 1, "m" if release else "M")
        self.run("send-keys", "-t", "e2e", "-H", *["%02x" % ord(c) for c in report])

    def click(self, button, row, col):
        self.mouse(button, row, col)
        self.mouse(button, row, col, release=True)

    def resize(self, rows):
        self.run("resize-window", "-t", "e2e", "-x", "80", "-y", str(rows))

    def wait_for(self, predicate, what, timeout=5.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if predicate():
                return
            time.sleep(0.02)
        raise AssertionError("timed out waiting for %s; the screen was:\n%s" % (what, self.text()))

    def program_pid(self):
        shell = self.run("display-message", "-p", "-t", "e2e", "#{pane_pid}").strip()
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open("/proc/%s/stat" % entry) as f:
                        fields = f.read().rsplit(")", 1)[1].split()
                except OSError:
                    continue
                if fields[1] == shell:
                    return int(entry)
        raise AssertionError("the program is not running")

    def file(self, name):
        path = os.path.join(self.workdir, name)
        return open(path).read() if os.path.exists(path) else None

    def close(self):
        subprocess.run(self.base + ["kill-server"], env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if getattr(self, "mounted", False):
            for _ in range(50):
                if subprocess.run(["umount", self.rundir], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL).returncode == 0:
                    break
                time.sleep(0.1)
        shutil.rmtree(self.workdir, ignore_errors=True)


def cell(rows, row, col):
    line = rows[row] if row < len(rows) else ""
    return line[col] if col < len(line) else " "


def first_start_to_main_menu(t):
    """The first-time set-up from the shipped files: drive C, the shipped names."""
    t.wait_for(lambda: TITLE_TEXT in t.text(), "the title screen")
    t.keys("x")
    t.wait_for(lambda: "CONFIG.SYS" in t.text(), "the first-time message")
    t.keys("x")
    t.wait_for(lambda: "}Default SetUp{" in t.text(), "Default SetUp")
    t.keys("Down", "Down", "Down", "Down", "C", "PgDn")
    t.wait_for(lambda: "Customize On Screen/Paper" in t.text(), "On Screen/Paper")
    t.keys("PgDn")
    t.wait_for(lambda: MENU_TEXT in t.text(), "the main menu")


def add_titled_plan(t, title):
    """From the main menu of an empty table: one plan with only its title, kept with N."""
    t.keys("a", "Enter")
    t.wait_for(lambda: "ESC=Abort    PageDown=Done!" in t.text(), "the header fields")
    t.keys("-l", title)
    t.keys("PgDn", "PgDn")
    t.wait_for(lambda: "Another?" in t.text(), "the question Another?")
    t.keys("n")
    t.wait_for(lambda: "Quils:       1" in t.text(), "the main menu with one plan")


def open_first_section(t, title):
    """From the main menu: a new plan with its title, its first section open in the editor."""
    t.keys("a")
    t.wait_for(lambda: "}HeaderInfo{" in t.text(), "the plan form")
    t.keys("Enter")
    t.keys("-l", title)
    t.keys("PgDn")
    t.keys("Enter")  # the first section
    t.wait_for(lambda: "ALT W=Save" in t.text(), "the section editor")


def case_size_notice(t):
    t.wait_for(lambda: NOTICE_24 in t.text(), "the size notice at 80 x 24")
    assert TITLE_TEXT not in t.text(), "the screen was drawn in a window that is too small"
    t.resize(25)
    t.wait_for(lambda: TITLE_TEXT in t.text() and "needs a window" not in t.text(),
               "the screen after resizing to 80 x 25")


def case_menu_key(t):
    first_start_to_main_menu(t)
    t.keys("u")  # the first letter of "Utilities" chooses it at once
    t.wait_for(lambda: "}Utilities{" in t.text(), "the Utilities menu")


def case_esc_delay(t):
    first_start_to_main_menu(t)
    start = time.monotonic()
    t.keys("Escape")  # Esc in the main menu asks whether to leave
    t.wait_for(lambda: "Exit Quillbinder?" in t.text(), "the exit question", timeout=3.0)
    elapsed = time.monotonic() - start
    assert elapsed < 0.3, "Esc took %.3f s to be recognised" % elapsed
    print("Esc recognised in %.3f s" % elapsed)


def case_first_start(t):
    """make start on a new run directory, first-time set-up, main menu, exit."""
    first_start_to_main_menu(t)
    assert "Quils:       0" in t.text(), t.text()
    t.keys("Escape")
    t.wait_for(lambda: "Exit Quillbinder?" in t.text(), "the exit question")
    t.keys("Enter")
    check_restored(t, "0")
    names = sorted(os.listdir(t.rundir))
    for name in ("PLANS.DAT", "PLANS.DBT", "PLANS.NTX"):
        assert name in names, "%s missing from the run directory: %s" % (name, names)


def case_add_plan(t):
    """A plan added from the main menu, with text in two sections, is counted."""
    first_start_to_main_menu(t)
    open_first_section(t, "Fractions")
    t.keys("-l", "Pizza slices for halves and quarters.")
    t.keys("M-w")
    t.wait_for(lambda: "Pizza slices for halves" in t.rows()[6], "the Method band")
    t.keys("Enter")  # the second section
    t.wait_for(lambda: "ALT W=Save" in t.text(), "the section editor")
    t.keys("-l", "Name the fraction of each slice.")
    t.keys("M-w")
    t.wait_for(lambda: "Name the fraction" in t.rows()[10], "the Goals band")
    t.keys("PgDn")
    t.wait_for(lambda: "Another?" in t.text(), "the question Another?")
    t.keys("n")
    t.wait_for(lambda: "Quils:       1" in t.text(), "the count of one plan on the main menu")


def case_find_change_read_erase(t):
    """A plan found by its title, changed, read and erased, from the main menu."""
    first_start_to_main_menu(t)
    add_titled_plan(t, "Fractions")
    # Change: the title lookup, then the class typed on the form.
    t.keys("c")
    t.wait_for(lambda: "}Quillbinder Change{" in t.text(), "the Change chooser")
    t.keys("End", "Enter")
    t.wait_for(lambda: "Plan Title ?" in t.text(), "the title lookup")
    t.keys("-l", "frac")
    t.keys("Enter")
    t.wait_for(lambda: "Title: Fractions" in t.text() and "HeaderInfo" in t.text(), "the plan")
    t.keys("Enter", "Enter")
    t.keys("-l", "Grade 5")
    t.keys("Enter")  # leaving the field writes it; Esc would drop the unfinished entry
    t.keys("Escape", "Escape")
    t.wait_for(lambda: "}Quillbinder Change{" in t.text(), "back in the chooser")
    t.keys("Escape")
    t.wait_for(lambda: MENU_TEXT in t.text(), "the main menu")
    # Read: every plan, the plan shows the new class.
    t.keys("f")
    t.wait_for(lambda: "}Selection{" in t.text(), "the selection menu")
    t.keys("Enter")
    t.wait_for(lambda: "}Quillbinder Read{" in t.text(), "the Read chooser")
    t.keys("Enter")
    t.wait_for(lambda: "Class: Grade 5" in t.text(), "the plan read with its changed class")
    t.keys("Escape")
    t.wait_for(lambda: "}Quillbinder Read{" in t.text(), "back in the Read chooser")
    t.keys("Escape")
    t.wait_for(lambda: "}Selection{" in t.text(), "back in the selection menu")
    t.keys("Escape")
    t.wait_for(lambda: MENU_TEXT in t.text() and "}Selection{" not in t.text(), "the main menu")
    # Erase it.
    t.keys("e")
    t.wait_for(lambda: "}Quillbinder Erase{" in t.text(), "the Erase chooser")
    t.keys("Enter")
    t.wait_for(lambda: "Are You Sure?" in t.text(), "the erase question")
    t.keys("y")
    t.wait_for(lambda: "Quils:       0" in t.text(), "the main menu with no plan")


def lists_menu_idle(t):
    """The lists menu waiting for a key: neither the destination question just answered nor a
    print run's box over it (a key sent while a run goes on is read by its poll points, not by
    the menu)."""
    text = t.text()
    return ("}Lists&Labels{" in text and "{P}rinter or {F}ile" not in text
            and "Writing File..." not in text and "Press ESC To Abort" not in text)


def case_print(t):
    """A listing and a whole plan to file and to the printer device, from the main menu; the
    print files are replaced by the next file run's file or closed at the exit with 1Ah."""
    first_start_to_main_menu(t)
    add_titled_plan(t, "Fractions")
    t.keys("l")
    t.wait_for(lambda: "}Selection{" in t.text(), "the selection menu")
    t.keys("Enter")
    printer = os.path.join(t.workdir, "printer")

    def printed():
        return open(printer, "rb").read() if os.path.exists(printer) else b""

    for option, done in (("l", b"Quillbinder Listing"), ("q", b"Lesson Plan Title: ")):
        for destination in ("f", "Enter"):
            t.wait_for(lambda: lists_menu_idle(t), "the lists menu")
            t.keys(option)
            t.wait_for(lambda: "{P}rinter or {F}ile" in t.text(), "the destination question")
            t.keys(destination)
        t.wait_for(lambda: done in printed(), "the printer output")
    t.wait_for(lambda: lists_menu_idle(t), "the lists menu")
    t.keys("Escape")
    t.wait_for(lambda: "}Selection{" in t.text(), "the selection menu")
    t.keys("Escape")
    t.wait_for(lambda: "}Selection{" not in t.text() and MENU_TEXT in t.text(), "the main menu")
    t.keys("Escape")
    t.wait_for(lambda: "Exit Quillbinder?" in t.text(), "the exit question")
    t.keys("Enter")
    t.wait_for(t.dead, "the end of the program")
    files = {}
    for name in ("QUILSLST.TXT", "QUILS.TXT"):
        with open(os.path.join(t.rundir, name), "rb") as f:
            files[name] = f.read()
    listing, plan, paper = files["QUILSLST.TXT"], files["QUILS.TXT"], printed()
    assert listing.startswith(b"\r\nPage   1") and listing.endswith(b"\r\n\x1a"), listing
    assert b"Fractions" in listing and b"\x0c" not in listing, listing
    assert b"Lesson Plan Title: Fractions" in plan and plan.endswith(b"\r\n\x1a"), plan
    assert paper.index(b"Quillbinder Listing") < paper.index(b"Lesson Plan Title: \x1b"), paper
    assert b"\x1bE" in paper and paper.endswith(b"\x0c\r\x0c\r"), paper[-80:]


def case_paste_transliterated(t):
    """A paragraph pasted into a section, with curly quotes, dashes and euro signs that code
    page 437 lacks, is saved whole and in order, and prints to file transliterated."""
    first_start_to_main_menu(t)
    open_first_section(t, "Pasted")
    pasted = "".join("\u201cItem %d\u201d costs 2,50 \u20ac \u2013 c\u2019est \u00e7a\u2026 " % i
                     for i in range(60))
    t.run("set-buffer", "-b", "qb", pasted)
    t.run("paste-buffer", "-b", "qb", "-t", "e2e")
    t.wait_for(lambda: "Item 59" in t.text(), "the end of the pasted paragraph", timeout=15)
    t.keys("M-w")
    t.wait_for(lambda: "}HeaderInfo{" in t.text() and "ALT W=Save" not in t.text(), "the plan form")
    t.keys("PgDn")
    t.wait_for(lambda: "Another?" in t.text(), "the question Another?")
    t.keys("n")
    t.wait_for(lambda: "Quils:       1" in t.text(), "the main menu with one plan")
    t.keys("l")
    t.wait_for(lambda: "}Selection{" in t.text(), "the selection menu")
    t.keys("Enter")
    t.wait_for(lambda: "}Lists&Labels{" in t.text(), "the lists menu")
    t.keys("q")
    t.wait_for(lambda: "{P}rinter or {F}ile" in t.text(), "the destination question")
    t.keys("f")
    plan_file = os.path.join(t.rundir, "QUILS.TXT")
    t.wait_for(lambda: lists_menu_idle(t), "the lists menu after the run")
    # Complete on disk the moment the run is over, before the program ends.
    with open(plan_file, "rb") as f:
        printed = f.read().decode("cp437")
    # Section text prints six blanks in; the paragraph's wrapped lines joined give it back.
    text = "".join(l[6:] for l in printed.split("\r\n") if l.startswith("      "))
    want = "".join("\"Item %d\" costs 2,50 EUR - c'est \u00e7a... " % i for i in range(60)).strip()
    assert " ".join(text.split()) == want, "printed: %r" % printed[:3000]


def case_print_disk_full(t):
    """A listing printed to file on a full disk asks the printer-not-ready question; with room
    made, Y completes the file."""
    first_start_to_main_menu(t)
    add_titled_plan(t, "Fractions")
    filler = os.path.join(t.rundir, "filler")
    fd = os.open(filler, os.O_WRONLY | os.O_CREAT)
    try:
        while os.write(fd, b"x" * 4096) > 0:
            pass
    except OSError:
        pass  # the disk is full
    os.close(fd)
    t.keys("l")
    t.wait_for(lambda: "}Selection{" in t.text(), "the selection menu")
    t.keys("Enter")
    t.wait_for(lambda: "}Lists&Labels{" in t.text(), "the lists menu")
    t.keys("l")
    t.wait_for(lambda: "{P}rinter or {F}ile" in t.text(), "the destination question")
    t.keys("f")
    t.wait_for(lambda: "Printer Not Ready!  Retry? (Y/N)" in t.rows()[0], "the question")
    os.remove(filler)
    t.keys("y")
    t.wait_for(lambda: lists_menu_idle(t) and "Retry?" not in t.text(),
               "the lists menu after the run")
    with open(os.path.join(t.rundir, "QUILSLST.TXT"), "rb") as f:
        listing = f.read()
    assert listing.startswith(b"\r\nPage   1") and b"Fractions" in listing, listing
    assert listing.endswith(b"\r\n"), listing[-80:]


def case_help(t):
    """F10 on the main menu shows its help, F1 the index, Enter a subject's entry, and Esc
    returns to the main menu exactly as it was."""
    first_start_to_main_menu(t)
    before = t.rows()
    t.keys("F10")
    t.wait_for(lambda: "Help on THE MAIN MENU" in t.text(), "the main menu's help")
    assert "Esc=Cancel  F1=Index" in t.text(), t.text()
    t.keys("F1")
    t.wait_for(lambda: "Help Index" in t.text(), "the help index")
    assert t.rows()[4][49:79].strip() == "Help Index", t.text()
    t.keys("U")  # the first subject that begins with U
    t.wait_for(lambda: "Utilities" in t.rows()[6][49:79], "the jump to Utilities")
    t.keys("Enter")
    t.wait_for(lambda: "Help on UTILITIES" in t.text(), "the Utilities entry")
    t.keys("Escape")
    t.wait_for(lambda: "Help on" not in t.text(), "the end of the help call")
    assert t.rows() == before, "the main menu changed:\n%s" % t.text()
    t.keys("u")  # the menu still answers
    t.wait_for(lambda: UTILITIES_TEXT in t.text(), "the Utilities menu")


def case_shell(t):
    """Shell To DOS hands the terminal to the user's shell with the program's prompt; EXIT and
    exit both come back to the Utilities screen exactly as it was."""
    first_start_to_main_menu(t)
    t.keys("u")
    t.wait_for(lambda: UTILITIES_TEXT in t.text(), "the Utilities menu")
    time.sleep(0.2)
    before = t.rows()
    for leave in ("EXIT", "exit"):
        t.keys("s")
        t.wait_for(lambda: "Type EXIT To Return To Quillbinder" in t.text(), "the shell prompt")
        rows = t.rows()
        line = [i for i, r in enumerate(rows) if "Type EXIT To Return To Quillbinder" in r][0]
        assert rows[line + 1].startswith(t.rundir + ">"), "no directory prompt:\n" + t.text()
        # A cleared screen: nothing but the prompt, neither the program's screen nor what the
        # terminal held before the program ran.
        others = [r for i, r in enumerate(rows) if i not in (line, line + 1) and r.strip()]
        assert not others, "the screen is not clear under the prompt:\n" + t.text()
        t.keys("-l", leave)
        t.keys("Enter")
        t.wait_for(lambda: UTILITIES_TEXT in t.text(), "the Utilities screen after " + leave)
        time.sleep(0.2)
        assert t.rows() == before, "the screen differs after %s:\n%s" % (leave, t.text())


def case_print_pdf(t):
    """The listing printed from the main menu on a printer that is a PDF file."""
    first_start_to_main_menu(t)
    add_titled_plan(t, "Fractions")
    t.keys("l")
    t.wait_for(lambda: "}Selection{" in t.text(), "the selection menu")
    t.keys("Enter")
    t.wait_for(lambda: "}Lists&Labels{" in t.text(), "the lists menu")
    t.keys("l")
    t.wait_for(lambda: "{P}rinter or {F}ile" in t.text(), "the destination question")
    t.keys("Enter")  # the printer
    pdf = os.path.join(t.workdir, "plans.pdf")
    t.wait_for(lambda: os.path.exists(pdf), "the PDF file")
    if shutil.which("pdftotext") is None:
        print("pdftotext missing: the PDF's text is not checked")
        return
    text = subprocess.run(["pdftotext", "-layout", pdf, "-"], stdout=subprocess.PIPE,
                          check=True).stdout.decode("utf-8", "replace")
    assert "Quillbinder Listing" in text and "Fractions" in text, text


def case_mouse_click(t):
    """A left click chooses the highlighted option, a right click leaves the menu it is in."""
    first_start_to_main_menu(t)
    t.keys("End")  # Utilities, the last option
    time.sleep(0.1)
    t.click(0, 12, 40)
    t.wait_for(lambda: UTILITIES_TEXT in t.text(), "the Utilities menu after a left click")
    t.click(2, 12, 40)
    t.wait_for(lambda: UTILITIES_TEXT not in t.text() and MENU_TEXT in t.text(),
               "the main menu after a right click in Utilities")
    t.click(2, 12, 40)  # Esc in the main menu asks whether to leave
    t.wait_for(lambda: "Exit Quillbinder?" in t.text(), "the exit question after a right click")


def case_mouse_motion(t):
    """Ten cells of movement along an axis are one arrow key: forty cells to the right move the
    bar from Add Plan to Find&Read, ten diagonal steps up and to the right (ties, counted as
    horizontal) on to Utilities, and a click chooses it."""
    first_start_to_main_menu(t)
    t.mouse(35, 20, 10)  # places the pointer
    for col in range(11, 51):
        t.mouse(35, 20, col)
    for i in range(1, 11):
        t.mouse(35, 20 - i, 50 + i)
    time.sleep(0.2)
    assert UTILITIES_TEXT not in t.text(), "a menu was chosen by motion alone"
    t.click(0, 10, 60)
    t.wait_for(lambda: UTILITIES_TEXT in t.text(), "the Utilities menu, reached by motion")


def case_exit_screen(t):
    """After the exit the title screen stays on the terminal with rows 0 to 23 (and their
    colours) exactly where the title screen drew them at the start, nothing scrolled, and the
    shell's prompt on row 24."""
    t.wait_for(lambda: TITLE_TEXT in t.text(), "the title screen")
    drawn = t.rows(colours=True)[:24]
    first_start_to_main_menu(t)
    t.keys("Escape")
    t.wait_for(lambda: "Exit Quillbinder?" in t.text(), "the exit question")
    t.keys("Enter")
    t.wait_for(lambda: t.rows()[24].startswith(PROMPT.strip()), "the shell prompt on row 24")
    rows = t.rows(colours=True)
    wrong = [i for i in range(24) if rows[i] != drawn[i]]
    assert not wrong, "rows %s differ from the title screen as drawn:\n%s" % (
        wrong, "\n".join(t.rows()))
    assert t.cursor() == (24, len(PROMPT)), "the cursor is at %s" % (t.cursor(),)


def program_files_message(t, name):
    """The program-files message for `name` is still on the terminal after the program has
    ended, with the shell's prompt below it on row 24."""
    message = "Program Files Missing: %s Must Be On Drive With Program!" % name
    t.wait_for(lambda: message in t.text(), "the program-files message")
    shown = t.rows()
    t.keys("x")
    t.wait_for(lambda: t.rows()[24].startswith(PROMPT.strip()), "the shell prompt on row 24")
    rows = t.rows()
    assert rows[:24] == shown[:24], "the screen changed at the end:\n" + "\n".join(rows)
    assert message in rows[11], "the message is gone:\n" + "\n".join(rows)
    assert OLD_LINE not in t.text(), "the old terminal came back:\n" + "\n".join(rows)


def default_setup_in_utilities(t, drive_keys):
    t.keys("u")
    t.wait_for(lambda: UTILITIES_TEXT in t.text(), "the Utilities menu")
    t.keys("d")
    t.wait_for(lambda: "}Default SetUp{" in t.text(), "Default SetUp")
    t.keys("Down", "Down", "Down", "Down", *drive_keys)


def case_missing_colour_set(t):
    os.remove(os.path.join(t.rundir, "COLOUR.SET"))
    t.start()
    program_files_message(t, "COLOUR.SET")


def case_missing_newuser(t):
    """Default SetUp from Utilities making a new plan table without its template."""
    first_start_to_main_menu(t)
    os.remove(os.path.join(t.rundir, "NEWUSER.DAT"))
    default_setup_in_utilities(t, ["Z", "PgDn"])
    t.wait_for(lambda: "You Can Not Specify 'Z'" in t.text(), "the refusal of drive Z")
    t.keys("x")
    t.keys("Down", "Down", "Down", "Down", "C", "PgDn")
    program_files_message(t, "NEWUSER.DAT")


def case_missing_print_set(t):
    """The upgrade of the previous version's settings without its printer codes."""
    first_start_to_main_menu(t)
    shutil.copy(os.path.join(t.rundir, "COLOUR.SET"), os.path.join(t.rundir, "COLOUR.OLD"))
    default_setup_in_utilities(t, ["Down"])
    t.keys("-l", "UPGRADE")
    t.keys("PgDn")
    program_files_message(t, "PRINT.SET")


def case_labels_no_copies(t):
    """Folder labels with 0 copies send exactly one line end to the printer."""
    first_start_to_main_menu(t)
    add_titled_plan(t, "Fractions")
    t.keys("l")
    t.wait_for(lambda: "}Selection{" in t.text(), "the selection menu")
    t.keys("Enter")
    t.wait_for(lambda: "}Lists&Labels{" in t.text(), "the lists menu")
    t.keys("f")
    t.wait_for(lambda: "Test Printer Alignment?" in t.text(), "the alignment question")
    t.keys("n")
    t.wait_for(lambda: "Number Of Copies?" in t.text(), "the copies question")
    t.keys("0", "Enter")
    t.wait_for(lambda: "Number Of Copies?" not in t.text() and "}Lists&Labels{" in t.text(),
               "the lists menu after the run")
    printer = os.path.join(t.workdir, "printer")
    t.wait_for(lambda: os.path.exists(printer), "the printer output")
    time.sleep(0.2)
    with open(printer, "rb") as f:
        printed = f.read()
    assert printed == b"\r\n", "the printer received %r" % printed


def case_message_box(t):
    t.wait_for(lambda: TITLE_TEXT in t.text(), "the title screen")
    t.keys("x")  # the first-time message is the message box over the main frame
    t.wait_for(lambda: "CONFIG.SYS" in t.text(), "the message box")
    rows = t.rows()
    expected = {(10, 3): "╔", (10, 76): "╗", (13, 3): "╚", (13, 76): "╝"}
    for c in range(4, 76):
        expected[(10, c)] = "═"
        expected[(13, c)] = "═"
    for r in (11, 12):
        expected[(r, 3)] = "║"
        expected[(r, 76)] = "║"
    for r in (11, 12, 13):
        expected[(r, 77)] = "█"
        expected[(r, 78)] = "█"
    for c in range(4, 79):
        expected[(14, c)] = "█"
    # Just outside the box and its shadow the screen is as it was.
    expected[(10, 77)] = "▓"
    expected[(14, 3)] = "▓"
    expected[(15, 40)] = "▓"
    expected[(11, 79)] = "▓"
    wrong = ["(%d,%d) is %r, not %r" % (r, c, cell(rows, r, c), ch)
             for (r, c), ch in sorted(expected.items()) if cell(rows, r, c) != ch]
    assert not wrong, "\n".join(wrong[:10]) + "\nscreen:\n" + "\n".join(rows)


def check_restored(t, status):
    t.wait_for(lambda: (t.file("stty") or "").endswith("\n"), "the program to end")
    got = t.file("status").strip()
    if status is None:
        assert got != "0", "the program ended as if nothing had happened"
    else:
        assert got == status, "exit status %s, not %s" % (got, status)
    modes = t.file("stty").split()
    for mode in ("icanon", "echo", "isig", "icrnl"):
        assert mode in modes, "the terminal was left without %s: %s" % (mode, " ".join(modes))


def case_term_signal(t):
    t.wait_for(lambda: TITLE_TEXT in t.text(), "the title screen")
    os.kill(t.program_pid(), 15)
    check_restored(t, "1")  # ended through the program's own path


def case_fatal_signal(t):
    t.wait_for(lambda: TITLE_TEXT in t.text(), "the title screen")
    os.kill(t.program_pid(), 11)
    # 139 from the default action; a sanitizer build reports the signal and exits with 1.
    check_restored(t, None)


CASES = {
    "size-notice": (24, case_size_notice),
    "menu-key": (25, case_menu_key),
    "esc-delay": (25, case_esc_delay),
    "message-box": (25, case_message_box),
    "term-signal": (25, case_term_signal),
    "fatal-signal": (25, case_fatal_signal),
    "first-start": (25, case_first_start),
    "add-plan": (25, case_add_plan),
    "print-pdf": (25, case_print_pdf),
    "find-change-read-erase": (25, case_find_change_read_erase),
    "help": (25, case_help),
    "print": (25, case_print),
    "shell": (25, case_shell),
    "mouse-click": (25, case_mouse_click),
    "mouse-motion": (25, case_mouse_motion),
    "exit-screen": (25, case_exit_screen),
    "missing-colour-set": (25, case_missing_colour_set),
    "missing-newuser": (25, case_missing_newuser),
    "missing-print-set": (25, case_missing_print_set),
    "labels-no-copies": (25, case_labels_no_copies),
    "paste-transliterated": (25, case_paste_transliterated),
    "print-disk-full": (25, case_print_disk_full),
}
# Cases that start the program themselves (t.start()), after changing the program directory.
DEFERRED = {"missing-colour-set"}
# Cases where a shell takes over the pane after the program, on a terminal that held old lines.
SHELL_AFTER = {"exit-screen", "missing-colour-set", "missing-newuser", "missing-print-set"}


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in CASES:
        print(__doc__)
        return 2
    if shutil.which("tmux") is None:
        print("SKIPPED: tmux is not installed (apt-get install tmux)")
        return SKIP
    rows, case = CASES[sys.argv[2]]
    name = sys.argv[2]
    try:
        t = Tmux(os.path.abspath(sys.argv[1]), rows, wrapped=name.endswith("-signal"),
                 via_make=name == "first-start", shell_after=name in SHELL_AFTER,
                 printer="plans.pdf" if name == "print-pdf" else "printer",
                 old_output=name in SHELL_AFTER or name == "shell", deferred=name in DEFERRED,
                 small_disk=name == "print-disk-full")
    except Skipped as e:
        print("SKIPPED: %s" % e)
        return SKIP
    try:
        case(t)
    except AssertionError as e:
        print("FAILED %s: %s" % (sys.argv[2], e))
        return 1
    finally:
        t.close()
    print("passed %s" % sys.argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main())
