#!/usr/bin/python3
"""Holds the manual page of tavrin-host against what its --help says, so
that a new option, command, function, variable or exit status cannot reach
--help and miss the manual, nor an old one stay in the manual after it is
gone.

Usage: check_manual.py TAVRIN_HOST PAGE.1

Every option, every upper-case word (the host's commands, variables,
placeholders), every function called in parentheses, every module command
and every exit status that --help names must be in the page; every option
and exit status of the page must be in --help, and each option of --help's
usage lines must have its own line under its "Options:". Exit status 1
names what is missing where.
"""

import re
import subprocess
import sys


def page_text(source):
    """The page's words as a reader sees them: no comments, no font changes."""
    lines = [line for line in source.splitlines() if not line.startswith('.\\"')]
    text = re.sub(r"\\f[BIRP]", "", "\n".join(lines))
    for escape, plain in (("\\(dq", '"'), ("\\(lq", '"'), ("\\(rq", '"'), ("\\&", ""), ("\\-", "-"),
                          ("\\e", "\\")):
        text = text.replace(escape, plain)
    return text


def section(text, name):
    """The text of one .SH section of the page."""
    found = re.search(r"^\.SH %s\n(.*?)(?=^\.SH |\Z)" % re.escape(name), text, re.S | re.M)
    return found.group(1) if found else ""


OPTION = re.compile(r"(?<![\w-])--?[a-z][a-z-]*")
UPPER_WORD = re.compile(r"\b[A-Z][A-Z0-9]{2,}\b")
# A function is lower case: "(1)" and "(PNEZD)" in the texts are none.
CALL = re.compile(r"\(([a-z]\w*)(?:\)| \")")
HELP_STATUS = re.compile(r"^ +(128 \+ N|\d{1,3}) ", re.M)
PAGE_STATUS = re.compile(r"^\.B (128 \+ N|\d{1,3})$", re.M)


def module_commands(help_text):
    """The module's commands as --help lists them: the first word of each
    line under "The module's commands:", before the LISP functions."""
    found = re.search(r"^The module's commands:\n(.*?)^\S", help_text, re.S | re.M)
    return re.findall(r"^  (\S+)", found.group(1), re.M) if found else []


def main():
    host, page_path = sys.argv[1:3]
    help_text = subprocess.run([host, "--help"], check=True, capture_output=True, text=True).stdout
    with open(page_path, encoding="utf-8") as page_file:
        page = page_text(page_file.read())
    faults = []

    wanted = {
        "option": set(OPTION.findall(help_text)),
        "upper-case word": set(UPPER_WORD.findall(help_text)),
        "function": {"(" + name for name in CALL.findall(help_text)},
        "module command": set(module_commands(help_text)),
    }
    # Too few of a kind means --help changed its form, not that all is well.
    least = {"option": 8, "upper-case word": 10, "function": 9, "module command": 3}
    for kind, names in wanted.items():
        if len(names) < least[kind]:
            faults.append("--help names %d %ss (%s): this check no longer reads it right"
                          % (len(names), kind, " ".join(sorted(names))))
        # An option must be described in OPTIONS, the rest anywhere.
        where = section(page, "OPTIONS") if kind == "option" else page
        for name in sorted(names):
            if not re.search(r"(?<![\w-])%s(?![\w-])" % re.escape(name), where):
                faults.append("the page lacks the %s %s that --help names" % (kind, name.lstrip("(")))

    # Each option of the usage lines has its own line under "Options:".
    usage = help_text.split("\n\n", 1)[0]
    listed = re.search(r"^Options:\n(.*?)(?:\n\n|\Z)", help_text, re.S | re.M)
    described = set(re.findall(r"^ {2}(?:\S+, )?(--?[a-z][a-z-]*)", listed.group(1), re.M)) if listed else set()
    for option in sorted(set(OPTION.findall(usage)) - described):
        faults.append("--help's usage names %s, which its Options do not describe" % option)

    page_options = set(OPTION.findall(section(page, "OPTIONS")))
    for option in sorted(page_options - wanted["option"]):
        faults.append("the page's OPTIONS names %s, which --help does not" % option)

    help_statuses = set(HELP_STATUS.findall(help_text.split("Exit statuses:", 1)[-1]))
    page_statuses = set(PAGE_STATUS.findall(section(page, "EXIT STATUS")))
    if len(help_statuses) < 7:
        faults.append("--help names %d exit statuses: this check no longer reads it right" % len(help_statuses))
    for status in sorted(help_statuses - page_statuses):
        faults.append("the page's EXIT STATUS lacks %s, which --help names" % status)
    for status in sorted(page_statuses - help_statuses):
        faults.append("the page's EXIT STATUS names %s, which --help does not" % status)

    for fault in faults:
        print("%s: %s" % (page_path, fault))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
