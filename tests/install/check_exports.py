#!/usr/bin/python3
"""Fails when a shared library exports more, or less, than its interface.

  check_exports.py NM LIBRARY api INCLUDE_DIR
    The host library: every defined dynamic symbol must belong to a class or
    free function that a header in INCLUDE_DIR/brenlow marks BRENLOW_API (its
    members, typeinfo and vtable included), and every marked free function
    must be exported, so that a script or mark that hides the API fails here
    too, not only in a host's link.
  check_exports.py NM LIBRARY only NAME...
    The server library: exactly the NAMEs.
"""

import glob
import os
import re
import subprocess
import sys

# What the compiler emits for a class; the class itself is what counts.
RUNTIME_PREFIXES = ("typeinfo name for ", "typeinfo for ", "vtable for ", "VTT for ",
                    "construction vtable for ", "non-virtual thunk to ", "virtual thunk to ",
                    "guard variable for ")
NAMESPACE = re.compile(r"^\s*namespace\s+([\w:]+)\s*\{")
NAMESPACE_END = re.compile(r"^\s*\}\s*//\s*namespace\b")
CLASS = re.compile(r"^\s*(?:class|struct)\s+BRENLOW_API\s+(\w+)")
FUNCTION = re.compile(r"^\s*BRENLOW_API\s+[^(]*?(\w+)\(")


def marked_api(include_dir):
    """({qualified class names}, {qualified free function names})."""
    classes, functions = set(), set()
    for header in sorted(glob.glob(os.path.join(include_dir, "brenlow", "*.h"))):
        scope = []
        with open(header, encoding="utf-8") as f:
            for line in f:
                if m := NAMESPACE.match(line):
                    scope.append(m.group(1))
                elif NAMESPACE_END.match(line):
                    scope.pop()
                elif m := CLASS.match(line):
                    classes.add("::".join(scope + [m.group(1)]))
                elif m := FUNCTION.match(line):
                    functions.add("::".join(scope + [m.group(1)]))
    return classes, functions


def qualified_name(demangled):
    """The entity a demangled symbol belongs to: without the runtime prefix,
    the parameters and ABI tags. A symbol that starts with a return type (a
    function template's) yields the type, which belongs to no API."""
    for prefix in RUNTIME_PREFIXES:
        if demangled.startswith(prefix):
            demangled = demangled[len(prefix):]
            break
    depth = 0
    for i, c in enumerate(demangled):
        if c == "<":
            depth += 1
        elif c == ">":
            depth -= 1
        elif depth == 0 and (c == "(" or c == " "):
            demangled = demangled[:i]
            break
    return demangled.replace("[abi:cxx11]", "")


def belongs(name, classes, functions):
    if name in functions or name in classes:
        return True
    return any(name.startswith(cls + "::") for cls in classes)


def exported_symbols(nm, library):
    out = subprocess.run([nm, "-D", "--defined-only", "-C", library], capture_output=True,
                         text=True, check=True).stdout
    # "ADDRESS TYPE NAME"; the name may hold spaces.
    return [line.split(maxsplit=2)[2] for line in out.splitlines() if line.count(" ") >= 2]


def report(stray, missing):
    for s in stray:
        print(f"exported outside the interface: {s}")
    for s in missing:
        print(f"not exported: {s}")
    return 1 if stray or missing else 0


def check_api(symbols, include_dir):
    classes, functions = marked_api(include_dir)
    if not classes or not functions:
        raise SystemExit(f"no BRENLOW_API marks found under {include_dir}")
    stray = [s for s in symbols if not belongs(qualified_name(s), classes, functions)]
    exported = {qualified_name(s) for s in symbols}
    return report(stray, sorted(functions - exported))


def check_only(symbols, names):
    return report(sorted(set(symbols) - set(names)), sorted(set(names) - set(symbols)))


def main():
    nm, library, mode, *args = sys.argv[1:]
    symbols = exported_symbols(nm, library)
    if mode not in ("api", "only") or not args:
        raise SystemExit(__doc__)
    failed = check_api(symbols, args[0]) if mode == "api" else check_only(symbols, args)
    if not failed:
        print(f"{library}: {len(symbols)} exported symbols, all of its interface")
    return failed


if __name__ == "__main__":
    sys.exit(main())
