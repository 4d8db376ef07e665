#!/usr/bin/python3
"""Runs the built brenlow export with --summary json the ways a script does
(one job, many, a histogram, a failing job, a mistake on the command line,
filters that match nothing, a decimal-comma locale) and validates every
summary against share/brenlow/summary.schema.json.

usage: test_summary_schema.py BRENLOW SCHEMA SCRATCH_DIR
"""

import json
import os
import subprocess
import sys
import tempfile

import jsonschema


def run(program, args, env):
    result = subprocess.run([program, *args], capture_output=True, text=True, timeout=300, env=env,
                            stdin=subprocess.DEVNULL)
    return result.returncode, result.stdout, result.stderr


def german_locale(scratch, env):
    """An environment in a German locale compiled into the scratch folder
    (the machine need not have it), or None when localedef cannot."""
    folder = os.path.join(scratch, "test-locales")
    target = os.path.join(folder, "de_DE.UTF-8")
    if not os.path.isdir(target):
        os.makedirs(folder, exist_ok=True)
        aside = os.path.join(folder, f"build-{os.getpid()}")
        made = subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", aside], capture_output=True)
        if made.returncode == 0:
            try:
                os.rename(aside, target)
            except OSError:
                pass  # another test built it meanwhile
    if not os.path.isdir(target):
        return None
    # glibc keeps what it read of a locale for the life of the process; a
    # sanitizer build counts that as a leak of ours.
    suppressions = os.path.join(scratch, "lsan-glibc-locale.supp")
    with open(suppressions, "w", encoding="utf-8") as f:
        f.write("leak:__argz_add_sep\n")
    return dict(env, LOCPATH=folder, LC_ALL="de_DE.UTF-8",
                LSAN_OPTIONS=f"suppressions={suppressions}:print_suppressions=0")


def main():
    program, schema_file, scratch = sys.argv[1:4]
    with open(schema_file, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft7Validator.check_schema(schema)
    validator = jsonschema.Draft7Validator(schema)
    os.makedirs(scratch, exist_ok=True)
    work = tempfile.mkdtemp(prefix="summary-", dir=scratch)
    env = dict(os.environ)
    env.pop("BRENLOW_CONNECTION", None)
    code, _, err = run(program, ["demo", "--dir", os.path.join(work, "demo")], env)
    if code != 0:
        print(f"brenlow demo failed: {err}", file=sys.stderr)
        return 1
    conn = "Driver=SQLite3;Database=" + os.path.join(work, "demo", "demo.db")
    books = os.path.join(work, "books")
    os.mkdir(books)
    out = lambda name: os.path.join(work, name)
    comma = german_locale(scratch, env)
    cases = [
        ("one job", ["--job", "1001", "--out", out("a.xlsx")], env, 0),
        ("a histogram", ["--job", "1001", "--kind", "histogram", "--customer", "--out", out("h.xlsx")], env, 0),
        ("the S chart and Nelson's rules", ["--job", "1001", "--chart", "s", "--rules", "nelson", "--out", out("s.xlsx")],
         env, 0),
        ("a sample range", ["--job", "1001", "--from-sample", "11", "--to-sample", "30", "--out", out("r.xlsx")], env, 0),
        ("many jobs", ["--job", "1001", "--job", "9999", "--out-dir", books], env, 3),
        ("a missing parameter", ["--job", "1001", "--parameter", "NOPE", "--out", out("p.xlsx")], env, 1),
        ("a mistake on the command line", ["--job", "abc"], env, 2),
        ("no connection", ["--job", "1001"], None, 2),
        ("filters matching nothing", ["--since", "2030-01-01", "--out-dir", books], env, 3),
    ]
    if comma is None:
        print("the decimal-comma case skipped: localedef could not build de_DE.UTF-8")
    else:
        cases.append(("a decimal comma", ["--job", "1001", "--out", out("c.xlsx")], comma, 0))
    failures = 0
    texts = {}
    for name, args, case_env, expected in cases:
        args = ["export"] + ([] if case_env is None else ["--connection", conn]) + args + ["--summary", "json"]
        code, stdout, stderr = run(program, args, case_env or env)
        try:
            summary = json.loads(stdout)
            validator.validate(summary)
        except (ValueError, jsonschema.ValidationError) as e:
            print(f"{name}: {e}\n{stdout}\n{stderr}", file=sys.stderr)
            failures += 1
            continue
        if code != expected or summary["status"] != code:
            print(f"{name}: exit {code}, status {summary['status']}, expected {expected}\n{stderr}", file=sys.stderr)
            failures += 1
        if expected == 2 and not summary["error"]:
            print(f"{name}: a usage error without its message", file=sys.stderr)
            failures += 1
        if summary["jobs"]:
            texts[name] = [p.get("cp_text") for p in summary["jobs"][0]["parameters"]]
    # The texts beside the numbers do not follow the locale of the run.
    if "a decimal comma" in texts and texts["a decimal comma"] != texts["one job"]:
        print(f"the texts follow the locale: {texts['a decimal comma']} against {texts['one job']}", file=sys.stderr)
        failures += 1
    print(f"{len(cases) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
