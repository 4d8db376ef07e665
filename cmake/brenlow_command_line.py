#!/usr/bin/python3
"""Reads the command line of a built brenlow from its own --help and makes
the files that describe it: the bash completion (its template filled with
the commands, their options and what each option's value is) and, with
--man, the man page through help2man (every command's options below the
list of commands). Run at build time, so that a command or an option added
to the program shows up in both without an edit here.

usage: brenlow_command_line.py PROGRAM [--completion TEMPLATE OUT]
                               [--man HELP2MAN INCLUDE OUT]
"""

import os
import re
import shlex
import subprocess
import sys
import tempfile

# CLI11's help: a heading line ("Options:"), then entries indented by two
# spaces, names and value type in a column 30 wide, up to a blank line.
HEADING = re.compile(r"^(\S[^:]*):$")
OPTION = re.compile(r"^  (-\S+)(?: ([A-Z][A-Z0-9_]*)((?:[:=]\S*)?))?(?=\s|$)")
COMMAND = re.compile(r"^  ([a-z][\w-]*)(?=\s|$)")
NAME_COLUMN = 30

VERSION_HELP = "Print the version and exit"


def fail(message):
    raise SystemExit(f"brenlow_command_line: {message}")


def ask(program, *args):
    try:
        result = subprocess.run([program, *args], capture_output=True, text=True, timeout=60,
                                stdin=subprocess.DEVNULL)
    except (OSError, subprocess.TimeoutExpired) as e:
        fail(f"cannot run {program} {' '.join(args)}: {e}")
    if result.returncode != 0:
        fail(f"{program} {' '.join(args)} ended with status {result.returncode}: {result.stderr.strip()}")
    return result.stdout


def blocks(text):
    """{heading: [entry lines]} of a help text."""
    found = {}
    current = None
    for line in text.splitlines():
        m = HEADING.match(line)
        if m:
            current = found.setdefault(m.group(1), [])
        elif not line.strip():
            current = None
        elif current is not None:
            current.append(line)
    return found


def value_kind(type_name, rest):
    """What an option's value is: file, dir, words W..., or text; None for a flag."""
    if type_name is None:
        return None
    words = re.search(r":\{([^}]*)\}", rest)
    if words:
        return "words " + " ".join(w.strip() for w in words.group(1).split(",") if w.strip())
    checks = rest.split("=", 1)[0].split(":")
    if type_name == "FILE" or "FILE" in checks:
        return "file"
    if type_name in ("DIR", "FOLDER") or "DIR" in checks:
        return "dir"
    return "text"


def option_blocks(help_text):
    """[(heading, entry lines)] of the blocks of options a help text lists:
    "Options" and the groups the program puts its options in."""
    return [(heading, lines) for heading, lines in blocks(help_text).items()
            if heading != "Subcommands" and any(OPTION.match(line) for line in lines)]


def options_of(help_text):
    """[(names, value kind)] of the options a help text lists."""
    found = []
    for _, lines in option_blocks(help_text):
        for line in lines:
            m = OPTION.match(line)
            if m:
                found.append((m.group(1).split(","), value_kind(m.group(2), m.group(3) or "")))
    return found


def entry(name, description):
    return f"  {name}".ljust(NAME_COLUMN) + description


class CommandLine:
    """The program's commands and options as its help lists them."""

    def __init__(self, program):
        self.help = ask(program, "--help")
        self.commands = [m.group(1) for line in blocks(self.help).get("Subcommands", [])
                         if (m := COMMAND.match(line))]
        if not self.commands:
            fail(f"{program} --help lists no commands")
        self.command_help = {c: ask(program, c, "--help") for c in self.commands}
        self.options = {"": options_of(self.help)}
        for command, text in self.command_help.items():
            self.options[command] = options_of(text)
            if not self.options[command]:
                fail(f"cannot read the options of {program} {command} --help")
        # main.cpp answers these before the parser, so --help may not list
        # them; the program itself says whether they work.
        self.version_option_added = self.version_command_added = False
        if re.fullmatch(r"brenlow \S+\n", ask(program, "--version")):
            if not any("--version" in names for names, _ in self.options[""]):
                self.options[""].append((["--version"], None))
                self.version_option_added = True
            if "version" not in self.commands:
                self.commands.append("version")
                self.options["version"] = []
                self.version_command_added = True

    def man_help(self):
        """(help, roff) for help2man: the program's help up to its list of
        commands, each command's options after that list; and the help's
        footer as roff sections, kept verbatim, since help2man would fill
        the examples' lines into one paragraph."""
        head, footer = [], []
        heading = None
        in_footer = False
        # The blank line at the end closes a block that ends the help.
        for line in self.help.splitlines() + [""]:
            if in_footer:
                footer.append(line)
                continue
            m = HEADING.match(line)
            if m:
                heading = m.group(1)
            elif not line.strip() and heading == "Options" and self.version_option_added:
                head.append(entry("--version", VERSION_HELP))
            elif not line.strip() and heading == "Subcommands":
                if self.version_command_added:
                    head.append(entry("version", VERSION_HELP))
                for command, text in self.command_help.items():
                    for group, lines in option_blocks(text):
                        title = "Options" if group == "Options" else group
                        head += ["", f"{title} of brenlow {command}:"] + lines
                in_footer = True
            if not line.strip():
                heading = None
            head.append(line)
        examples, description = [], []
        for paragraph in "\n".join(footer).split("\n\n"):
            lines = paragraph.strip("\n").splitlines()
            if lines and lines[0] == "Examples:":
                examples += lines[1:]
            elif lines:
                description.append(lines)
        roff = ""
        if description:
            roff += "[>DESCRIPTION]\n" + "".join(verbatim(p) for p in description)
        if examples:
            roff += "[=EXAMPLES]\n" + verbatim(examples)
        return "\n".join(head) + "\n", roff

    def completion_tables(self):
        """The bash declarations the completion template holds."""
        q = shlex.quote
        lines = [f"_brenlow_commands={q(' '.join(self.commands))}", "declare -gA _brenlow_options=("]
        for command, options in self.options.items():
            names = " ".join(n for names, _ in options for n in names)
            lines.append(f"  [{q(command or 'brenlow')}]={q(names)}")
        lines += [")", "declare -gA _brenlow_values=("]
        for command, options in self.options.items():
            for names, kind in options:
                for name in names:
                    if kind:
                        lines.append(f"  [{q((command or 'brenlow') + ' ' + name)}]={q(kind)}")
        lines.append(")")
        return "\n".join(lines)


def verbatim(lines):
    """Lines as a roff paragraph shown as they are."""
    def escaped(line):
        line = line.replace("\\", "\\e").replace("-", "\\-")
        return "\\&" + line if line.startswith((".", "'")) else line
    return ".PP\n.nf\n" + "".join(escaped(line) + "\n" for line in lines) + ".fi\n"


def write(path, text):
    # Replaced whole, so an interrupted build leaves no half-written file.
    folder = os.path.dirname(os.path.abspath(path))
    with tempfile.NamedTemporaryFile("w", dir=folder, delete=False, encoding="utf-8") as f:
        f.write(text)
    os.replace(f.name, path)


def make_man_page(program, line, help2man, include, out):
    with tempfile.TemporaryDirectory() as work:
        help_text, roff = line.man_help()
        help_file = os.path.join(work, "help.txt")
        write(help_file, help_text)
        with open(include, encoding="utf-8") as f:
            sections = f.read()
        include = os.path.join(work, "brenlow.h2m")
        write(include, sections.rstrip("\n") + "\n\n" + roff)
        # help2man runs a program named like the page with --help and
        # --version: this one answers with the combined help.
        wrapper = os.path.join(work, "brenlow")
        write(wrapper, "#!/bin/sh\n"
                       f'if [ "$1" = --version ]; then exec {shlex.quote(program)} --version; fi\n'
                       f"exec cat {shlex.quote(help_file)}\n")
        os.chmod(wrapper, 0o755)
        page = os.path.join(work, "brenlow.1")
        result = subprocess.run([help2man, "--no-info", "--section=1",
                                 "--name=export the SPC data of a production job into spreadsheet workbooks",
                                 f"--include={include}", f"--output={page}", wrapper],
                                capture_output=True, text=True, timeout=120)
        if result.returncode != 0:
            fail(f"help2man failed: {result.stderr.strip()}")
        with open(page, encoding="utf-8") as f:
            write(out, f.read())


def main(argv):
    if len(argv) < 2:
        fail(__doc__)
    program = os.path.abspath(argv[1])
    line = CommandLine(program)
    rest = argv[2:]
    while rest:
        if rest[0] == "--completion" and len(rest) >= 3:
            with open(rest[1], encoding="utf-8") as f:
                template = f.read()
            if "@BRENLOW_COMPLETION_TABLES@" not in template:
                fail(f"{rest[1]} has no @BRENLOW_COMPLETION_TABLES@")
            write(rest[2], template.replace("@BRENLOW_COMPLETION_TABLES@", line.completion_tables()))
            rest = rest[3:]
        elif rest[0] == "--man" and len(rest) >= 4:
            make_man_page(program, line, rest[1], rest[2], rest[3])
            rest = rest[4:]
        else:
            fail(__doc__)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
