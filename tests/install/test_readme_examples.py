#!/usr/bin/python3
"""Runs the README's shell examples, in order, in one empty folder, with the
built brenlow first on PATH.

usage: test_readme_examples.py README BRENLOW_PROGRAM_DIR SCRATCH_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import readme_blocks  # noqa: E402


def main():
    readme, program_dir, scratch = sys.argv[1:4]
    examples = [(arg, text) for kind, arg, text in readme_blocks.blocks(readme) if kind == "run"]
    if not examples:
        print("the README has no marked shell examples", file=sys.stderr)
        return 1
    os.makedirs(scratch, exist_ok=True)
    work = tempfile.mkdtemp(prefix="readme-", dir=scratch)
    env = dict(os.environ)
    env["PATH"] = os.path.abspath(program_dir) + os.pathsep + env.get("PATH", "")
    env.pop("BRENLOW_CONNECTION", None)
    # The examples register the server: into this folder, not the user's.
    env["BRENLOW_REGISTRY"] = os.path.join(work, "registry")
    have_soffice = shutil.which("soffice") is not None
    # One shell for all blocks, as a reader types them one after the other;
    # each block is checked on its own so that a failure names it.
    script = ["set -euo pipefail"]
    for n, (arg, text) in enumerate(examples, 1):
        if arg == "needs soffice" and not have_soffice:
            print(f"example {n} skipped: soffice is not installed")
            continue
        script.append(text)
        script.append(f"echo '== example {n} done' >&2")
    result = subprocess.run(["bash", "-c", "\n".join(script)], cwd=work, env=env,
                            capture_output=True, text=True, timeout=600)
    sys.stdout.write(result.stdout)
    sys.stderr.write(result.stderr)
    if result.returncode != 0:
        done = result.stderr.count("== example ")
        print(f"README example {done + 1} failed with exit status {result.returncode}", file=sys.stderr)
        return 1
    for made in ("demo/demo.db", "job1001.xlsx", "job1001-histogram.xlsx", "job1001.json",
                 "job1001-control-chart.xlsx", "books/job1001-control-chart.xlsx"):
        if not os.path.isfile(os.path.join(work, made)):
            print(f"the examples did not make {made}", file=sys.stderr)
            return 1
    shutil.rmtree(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
