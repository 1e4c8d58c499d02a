#!/usr/bin/python3
"""The manual page of quillbinder-files against the help the built binary prints.

Usage: manual_help_test.py BINARY PAGE

Reads `BINARY --help` and `BINARY COMMAND --help` for every command the first one lists, and
the page's OPTIONS section and COMMANDS subsections (one .SS a command). Fails when a command
or an option of the help has no entry in the page, when the page has a command or an option
the binary does not know, or when a value of an option (--format csv|jsonl|xlsx) is missing
from the page. The options every command takes (those of the top-level help) belong in
OPTIONS; each command's own belong in its subsection.
"""

import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w-])--[a-z][a-z0-9-]*")
# "--format csv|jsonl|xlsx": an option with its choice of values.
CHOICES = re.compile(r"(--[a-z][a-z0-9-]*)[ =]([a-z0-9]+(?:\|[a-z0-9]+)+)\b")
# A command line of the top-level help's list: two spaces, the name, two spaces, its gist.
COMMAND_LINE = re.compile(r"^  ([a-z][a-z0-9-]*)  +\S")


def helptext(binary, *args):
    r = subprocess.run([binary, *args, "--help"], capture_output=True, text=True)
    if r.returncode != 0:
        raise AssertionError("%s %s --help exited %d: %s" % (binary, " ".join(args), r.returncode,
                                                           r.stderr))
    return r.stdout


def commands_of(top):
    """The commands of the list that follows the "Commands:" heading of the top-level help."""
    names, listing = [], False
    for line in top.splitlines():
        if re.match(r"^\S.*ommands:\s*$", line):
            listing = True
        elif listing and not line.strip():
            if names:
                break
        elif listing:
            m = COMMAND_LINE.match(line)
            if m:
                names.append(m.group(1))
            elif not line.startswith("   "):
                break
    return names


def plain(roff):
    """The words of a stretch of the page, without its font changes and escapes."""
    text = re.sub(r"\\f(\[[^]]*\]|\(..|.)", "", roff)
    text = text.replace("\\-", "-").replace("\\(em", " ").replace("\\e", "\\")
    text = re.sub(r"\\[&|^~ ]", "", text)
    lines = []
    for line in text.splitlines():
        if line.startswith(".\\\""):
            continue
        if line.startswith("."):
            # A request's arguments are text too (.B --bom, .BI --output " FILE").
            line = line.split(None, 1)[1] if " " in line else ""
            line = line.replace('"', " ")
        lines.append(line)
    return "\n".join(lines)


def page_sections(page):
    """OPTIONS as text, and the COMMANDS subsections as {command: text}."""
    sections, name, body = {}, None, []
    for line in page.splitlines():
        m = re.match(r'^\.SH\s+"?([^"]*)"?\s*$', line)
        if m:
            if name:
                sections[name] = "\n".join(body)
            name, body = m.group(1).strip().upper(), []
        else:
            body.append(line)
    if name:
        sections[name] = "\n".join(body)
    commands, current = {}, None
    for line in sections.get("COMMANDS", "").splitlines():
        m = re.match(r"^\.SS\s+(.*)$", line)
        if m:
            heading = plain(".B " + m.group(1)).split()
            current = heading[0] if heading else ""
            commands[current] = plain(".B " + m.group(1)) + "\n"
        elif current is not None:
            commands[current] += line + "\n"
    return plain(sections.get("OPTIONS", "")), {c: plain(t) for c, t in commands.items()}


def compare(where, help_text, page_text, skip=frozenset()):
    problems = []
    in_help = set(OPTION.findall(help_text)) - skip
    in_page = set(OPTION.findall(page_text)) - skip
    for o in sorted(in_help - in_page):
        problems.append("%s: the help's %s has no entry in the page" % (where, o))
    for o in sorted(in_page - in_help):
        problems.append("%s: the page's %s is not in the help" % (where, o))
    page_words = set(re.findall(r"[A-Za-z0-9]+", page_text))
    for option, values in CHOICES.findall(help_text):
        for v in values.split("|"):
            if v not in page_words:
                problems.append("%s: %s %s is not in the page" % (where, option, v))
    return problems


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    binary, page_path = sys.argv[1], sys.argv[2]
    with open(page_path, encoding="utf-8") as f:
        options, page_commands = page_sections(f.read())
    top = helptext(binary)
    commands = commands_of(top)
    if not commands:
        print("FAILED: no commands found in the top-level help:\n" + top)
        return 1
    # The options of the top-level help are the ones every command takes.
    common = set(OPTION.findall(top))
    problems = compare("OPTIONS", top, options)
    for c in commands:
        if c not in page_commands:
            problems.append("the command %s has no subsection under COMMANDS" % c)
            continue
        problems += compare(c, helptext(binary, c), page_commands[c], skip=common)
    # A command of the page that the top-level list leaves out is still checked when the
    # binary has help for it; one the binary does not know is an error of the page.
    for c in sorted(set(page_commands) - set(commands)):
        r = subprocess.run([binary, c, "--help"], capture_output=True, text=True)
        if r.returncode != 0:
            problems.append("the page's command %s is not in the help" % c)
            continue
        print("NOTE: %s --help works, but the top-level help does not list %s" % (c, c))
        problems += compare(c, r.stdout, page_commands[c], skip=common)
    for p in problems:
        print("FAILED: " + p)
    print("%d commands, %d problems" % (len(commands), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
