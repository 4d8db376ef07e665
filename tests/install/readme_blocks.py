"""The marked code blocks of the README.

A block is marked by an HTML comment on the line before its opening fence:
  <!-- run -->                 a shell example, run by the examples test
  <!-- run: needs soffice -->  likewise, only where LibreOffice is installed
  <!-- file: NAME -->          a file of the embedding examples, built by the
                               install test
  <!-- installed -->           a shell example run by the install test in the
                               folder of those files, with the package
                               installed in ~/.local
"""

import re

MARK = re.compile(r"^<!-- (run|file|installed)(?:: (.+?))? -->\s*$")
FENCE = re.compile(r"^```(\w*)\s*$")


def blocks(readme_path):
    """[(kind, argument, text)] in README order."""
    with open(readme_path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    found = []
    i = 0
    while i < len(lines):
        m = MARK.match(lines[i])
        if not m or i + 1 >= len(lines) or not FENCE.match(lines[i + 1]):
            i += 1
            continue
        end = i + 2
        while end < len(lines) and lines[end].strip() != "```":
            end += 1
        if end == len(lines):
            raise SystemExit(f"README line {i + 2}: code block never closed")
        found.append((m.group(1), m.group(2) or "", "\n".join(lines[i + 2:end]) + "\n"))
        i = end + 1
    return found
