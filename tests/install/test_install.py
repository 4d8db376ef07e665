#!/usr/bin/python3
"""Installs the build into ~/.local of a temporary home folder and uses it
as a newcomer would: the installed brenlow without --templates, its version
and man page, the README's embedding example built with CMake and with
pkg-config by the README's own command lines, and the README's server
example activating Brenlow.ClsMain through the registry.

usage: test_install.py CMAKE GENERATOR BUILD_DIR README [man] [completion]
"""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import readme_blocks  # noqa: E402


def run(cmd, **kw):
    print("+", " ".join(cmd), flush=True)
    result = subprocess.run(cmd, capture_output=True, text=True, timeout=600, **kw)
    if result.returncode != 0:
        sys.stdout.write(result.stdout)
        sys.stderr.write(result.stderr)
        raise SystemExit(f"failed with exit status {result.returncode}: {' '.join(cmd)}")
    return result.stdout


def one(pattern):
    found = glob.glob(pattern)
    if len(found) != 1:
        raise SystemExit(f"expected one {pattern}, found {found}")
    return found[0]


def read_back(workbook):
    """The sheet names of a saved workbook."""
    with zipfile.ZipFile(workbook) as z:
        return re.findall(r'<sheet [^>]*name="([^"]*)"', z.read("xl/workbook.xml").decode("utf-8"))


def check_man_page(prefix, env):
    page = os.path.join(prefix, "share", "man", "man1", "brenlow.1")
    # man finds the page through PATH, as the README says.
    if shutil.which("man"):
        found = run(["man", "-w", "brenlow"], env=env).strip()
        if found != page:
            raise SystemExit(f"man -w brenlow names {found!r}, not the installed page")
    else:
        print("man is not installed: the man page's file is checked, not its lookup")
    with open(page, encoding="utf-8") as f:
        roff = f.read()
    for wanted in (r"\-\-version", "Options of brenlow export", r"\-\-connection\-file",
                   "Options of brenlow jobs", r"\-\-history", "EXIT STATUS", ".SH EXAMPLES"):
        if wanted not in roff:
            raise SystemExit(f"the man page has no {wanted!r}")


def main():
    cmake, generator, build, readme = sys.argv[1:5]
    made = sys.argv[5:]  # man, completion: what the build was configured to make
    # Outside the build tree: a brenlow inside it would use the source tree's
    # templates and prove nothing about the installed ones. The home folder
    # is the README's: the package goes to ~/.local.
    top = tempfile.mkdtemp(prefix="brenlow-install-")
    try:
        home = os.path.join(top, "home")
        prefix = os.path.join(home, ".local")
        run([cmake, "--install", build, "--prefix", prefix])
        brenlow = os.path.join(prefix, "bin", "brenlow")
        libdir = os.path.dirname(one(os.path.join(prefix, "lib*", "libbrenlow-host.so")))
        installed = ["include/brenlow/cls_main.h", "include/brenlow/component_abi.h",
                     "share/brenlow/templates/HISTOGRAM CHART.xlt",
                     "share/brenlow/templates/Process Control Chart.xlt",
                     "share/brenlow/schema.sql"]
        if "completion" in made:
            installed.append("share/bash-completion/completions/brenlow")
        for path in installed:
            if not os.path.isfile(os.path.join(prefix, path)):
                raise SystemExit(f"not installed: {path}")
        one(os.path.join(libdir, "libBrenlow.so"))

        # A newcomer's environment: nothing but ~/.local/bin added to PATH.
        env = dict(os.environ)
        for var in ("CXXFLAGS", "LDFLAGS", "CMAKE_PREFIX_PATH", "PKG_CONFIG_PATH", "LD_LIBRARY_PATH",
                    "MANPATH", "BRENLOW_CONNECTION"):
            env.pop(var, None)
        env["HOME"] = home
        env["PATH"] = os.path.join(prefix, "bin") + os.pathsep + env.get("PATH", "")
        # Not in the README's command lines: the build tree's generator.
        env["CMAKE_GENERATOR"] = generator
        if "man" in made:
            check_man_page(prefix, env)

        # Both from the project version.
        version = run(["pkg-config", "--modversion", "brenlow"],
                      env=dict(env, PKG_CONFIG_PATH=os.path.join(libdir, "pkgconfig"))).strip()
        for args in (["--version"], ["version"]):
            said = run([brenlow] + args, env=env)
            if said != f"brenlow {version}\n":
                raise SystemExit(f"brenlow {args[0]} said {said!r}, the package is {version}")

        example = os.path.join(top, "example")
        os.makedirs(example)
        # The installed program finds its own templates.
        run([brenlow, "demo", "--dir", "demo"], cwd=example, env=env)
        database = os.path.join(example, "demo", "demo.db")

        marked = readme_blocks.blocks(readme)
        files = {arg: text for kind, arg, text in marked if kind == "file"}
        for name in ("CMakeLists.txt", "main.cpp", "activate.c"):
            if name not in files:
                raise SystemExit(f"the README has no example file {name}")
            with open(os.path.join(example, name), "w", encoding="utf-8") as f:
                f.write(files[name])

        # The README's builds, with CMake and with pkg-config, as written;
        # each exports the demo job.
        builds = [text for kind, _, text in marked if kind == "installed"]
        if not any("pkg-config" in text for text in builds) or not any("cmake" in text for text in builds):
            raise SystemExit("the README shows no build against the installed package with CMake and with pkg-config")
        out = os.path.join(example, "job1001.xlsx")
        for n, text in enumerate(builds, 1):
            if os.path.exists(out):
                os.remove(out)
            run(["bash", "-euo", "pipefail", "-c", text], cwd=example, env=env)
            sheets = read_back(out)
            if "Inside diameter" not in sheets:
                raise SystemExit(f"README build {n}: the workbook has the sheets {sheets}")
        # The pkg-config build found the installed library through its rpath,
        # not through a copy in a system folder.
        linked = run(["ldd", os.path.join(example, "spc-export")], env=env)
        loaded = re.search(r"libbrenlow-host\.so\S* => (\S+)", linked)
        if not loaded or os.path.dirname(os.path.realpath(loaded.group(1))) != os.path.realpath(libdir):
            raise SystemExit(f"spc-export does not load the installed library:\n{linked}")
        templates = run(["pkg-config", "--variable=templatesdir", "brenlow"],
                        env=dict(env, PKG_CONFIG_PATH=os.path.join(libdir, "pkgconfig"))).strip()
        if not os.path.isdir(templates):
            raise SystemExit(f"pkg-config names no templates folder: {templates}")

        # The server: registered by the installed brenlow, activated by
        # program identifier.
        env["BRENLOW_REGISTRY"] = os.path.join(top, "registry")
        run([brenlow, "register"], env=env)
        with open(env["BRENLOW_REGISTRY"], encoding="utf-8") as f:
            entry = f.read()
        if os.path.join(libdir, "libBrenlow.so") not in entry:
            raise SystemExit(f"the registry does not name the installed server: {entry!r}")
        activate = os.path.join(top, "activate")
        run(["cc", "-std=c11", "-Wall", "-Werror", "-I", os.path.join(prefix, "include"),
             os.path.join(example, "activate.c"), "-o", activate, "-ldl",
             f"-DBRENLOW_TEMPLATES_DIR=\"{templates}\""], env=env)
        said = run([activate, database, "1001"], env=env)
        if "with 0 error(s)" not in said:
            raise SystemExit(f"activation example: {said!r}")
    finally:
        shutil.rmtree(top, ignore_errors=True)
    print("installed package works")
    return 0


if __name__ == "__main__":
    sys.exit(main())
