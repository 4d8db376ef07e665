#!/usr/bin/python3
"""The bash completion of brenlow, called as bash calls it: the file sourced
inside a function (as bash-completion loads it), COMP_WORDS and COMP_CWORD
set, then _brenlow. First the completion built from the real program, then
one the generator makes from a help text in the forms the program's help
does not show yet (value sets, short names, a checked file).

usage: test_completion.py COMPLETION_FILE GENERATOR TEMPLATE
"""

import os
import subprocess
import sys
import tempfile

CALL = r"""
load() { . "$1"; }
load "$1"; shift
complete -p brenlow
COMP_WORDS=("$@")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
_brenlow
printf '%s\n' "${COMPREPLY[@]}"
"""

failures = []


def complete(completion, words, cwd):
    result = subprocess.run(["bash", "--norc", "--noprofile", "-c", CALL, "complete", completion, *words],
                            cwd=cwd, capture_output=True, text=True, timeout=30)
    if result.returncode != 0 or result.stderr:
        raise SystemExit(f"completing {words}: status {result.returncode}: {result.stderr}")
    registration, *offered = result.stdout.splitlines()
    if "-F _brenlow" not in registration or not registration.endswith(" brenlow"):
        raise SystemExit(f"the completion is not registered for brenlow: {registration!r}")
    return {w for w in offered if w}


def check(completion, cases, cwd):
    for words, wanted, unwanted in cases:
        got = complete(completion, words, cwd)
        exact = unwanted is None
        if (exact and got != wanted) or (not exact and (not wanted <= got or got & unwanted)):
            failures.append(f"{' '.join(words)!r} offered {sorted(got)}; wanted {sorted(wanted)}"
                            + ("" if exact else f", never {sorted(unwanted)}"))


def fake_program(folder, helps):
    """A program that answers --help and --version like brenlow does."""
    path = os.path.join(folder, "fake-brenlow")
    with open(path, "w", encoding="utf-8") as f:
        f.write("#!/bin/sh\ncase \"$*\" in\n  --version) echo 'brenlow 9.9.9' ;;\n")
        for args, text in helps.items():
            f.write(f"  '{args}') cat <<'EOF'\n{text}EOF\n  ;;\n")
        f.write("  *) exit 2 ;;\nesac\n")
    os.chmod(path, 0o755)
    return path


FAKE_TOP = """Fake.
Usage: brenlow [OPTIONS] SUBCOMMAND

Options:
  -h,--help                   Print this help message and exit

Subcommands:
  export                      Export.
  jobs                        Jobs.

"""
FAKE_EXPORT = """Export.
Usage: brenlow export [OPTIONS]

Options:
  -h,--help                   Print this help message and exit
  --kind TEXT:{Histogram,ControlChart} REQUIRED
                              Export kind
  -j,--jobs-count INT:POSITIVE=1
                              Parallel jobs
  --jobs-file TEXT:FILE       One job a line
  --out-dir DIR               Folder of the workbooks
  --each-parameter-of-the-job Wide name, one blank before its description
  --dry                       A flag whose description starts with one capital

"""
FAKE_JOBS = """Jobs.
Usage: brenlow jobs [OPTIONS]

Options:
  -h,--help                   Print this help message and exit
  --parameters                List the parameters

"""


def main():
    completion, generator, template = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as work:
        for name in ("report.xlsx", "readme.txt"):
            open(os.path.join(work, name), "w").close()
        os.mkdir(os.path.join(work, "results"))
        files = {"report.xlsx", "readme.txt", "results"}
        commands = {"export", "jobs", "demo", "register", "unregister", "serve", "version"}
        # (words, offered, None: exactly that | set: never these)
        check(completion, [
            (["brenlow", ""], commands, None),
            (["brenlow", "ex"], {"export"}, None),
            (["brenlow", "--"], {"--help", "--version"}, {"--out"}),
            (["brenlow", "export", "--conn"], {"--connection", "--connection-file", "--connect-timeout"}, None),
            (["brenlow", "export", "--kind", ""], {"control-chart", "histogram"}, None),
            (["brenlow", "export", "--summary", "j"], {"json"}, None),
            (["brenlow", "jobs", "--format", ""], {"table", "json", "csv"}, None),
            (["brenlow", "export", "--sin"], {"--since"}, None),
            (["brenlow", "jobs", "--"], {"--history", "--connection-file", "--query-timeout"}, {"--out", "--job"}),
            (["brenlow", "export", "--job", "1001", "--hi"], {"--history"}, None),
            (["brenlow", "export", "--out", "re"], files, None),
            (["brenlow", "serve", "--li"], {"--listen"}, None),
            (["brenlow", "export", "--connection-file", "rep"], {"report.xlsx"}, None),
            (["brenlow", "export", "--out", "=", ""], files, None),
            (["brenlow", "export", "--pdf", "="], files, None),
            (["brenlow", "export", "--templates", "re"], {"results"}, None),
            (["brenlow", "export", "--job", ""], set(), None),
            (["brenlow", "export", "--history", ""], {"--out", "--job"}, files),
            (["brenlow", "frobnicate", "--"], set(), None),
        ], work)

        fake = fake_program(work, {"--help": FAKE_TOP, "export --help": FAKE_EXPORT, "jobs --help": FAKE_JOBS})
        made = os.path.join(work, "fake.bash")
        result = subprocess.run([sys.executable, generator, fake, "--completion", template, made],
                                capture_output=True, text=True, timeout=60)
        if result.returncode != 0:
            raise SystemExit(f"the generator failed on the fake help: {result.stderr}")
        check(made, [
            (["brenlow", ""], {"export", "jobs", "version"}, None),
            (["brenlow", "export", "--kind", ""], {"Histogram", "ControlChart"}, None),
            (["brenlow", "export", "--kind", "H"], {"Histogram"}, None),
            (["brenlow", "export", "-"], {"-j", "--jobs-count", "--jobs-file", "--out-dir", "--dry",
                                          "--each-parameter-of-the-job"}, set()),
            (["brenlow", "export", "-j", ""], set(), None),
            (["brenlow", "export", "--jobs-file", "rep"], {"report.xlsx"}, None),
            (["brenlow", "export", "--out-dir", "re"], {"results"}, None),
            (["brenlow", "export", "--each-parameter-of-the-job", ""], {"--kind"}, files),
            (["brenlow", "export", "--dry", "--d"], {"--dry"}, None),
            (["brenlow", "jobs", "--p"], {"--parameters"}, None),
        ], work)

        # A command the help lists without options means its help was not
        # understood: the build stops instead of installing a blind completion.
        broken = fake_program(work, {"--help": FAKE_TOP, "export --help": "Export.\n", "jobs --help": FAKE_JOBS})
        result = subprocess.run([sys.executable, generator, broken, "--completion", template, made],
                                capture_output=True, text=True, timeout=60)
        if result.returncode == 0 or "brenlow export --help" not in result.stderr + result.stdout:
            failures.append(f"unreadable help accepted: {result.returncode} {result.stderr!r}")

    for f in failures:
        print(f, file=sys.stderr)
    if failures:
        return 1
    print("the completion completes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
