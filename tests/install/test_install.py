#!/usr/bin/python3
"""Installs the build into a temporary prefix and uses it as a newcomer
would: the installed brenlow without --templates, the README's embedding
example built with find_package(Brenlow) and with pkg-config, and the
README's server example activating Brenlow.ClsMain through the registry.

usage: test_install.py CMAKE GENERATOR BUILD_DIR README
"""

import glob
import os
import shutil
import subprocess
import sys
import tempfile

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


def main():
    cmake, generator, build, readme = sys.argv[1:5]
    # Outside the build tree: a brenlow inside it would use the source tree's
    # templates and prove nothing about the installed ones.
    top = tempfile.mkdtemp(prefix="brenlow-install-")
    try:
        prefix = os.path.join(top, "prefix")
        run([cmake, "--install", build, "--prefix", prefix])
        brenlow = os.path.join(prefix, "bin", "brenlow")
        libdir = os.path.dirname(one(os.path.join(prefix, "lib*", "libbrenlow-host.so")))
        for path in ("include/brenlow/cls_main.h", "include/brenlow/component_abi.h",
                     "share/brenlow/templates/HISTOGRAM CHART.xlt",
                     "share/brenlow/templates/Process Control Chart.xlt",
                     "share/brenlow/schema.sql"):
            if not os.path.isfile(os.path.join(prefix, path)):
                raise SystemExit(f"not installed: {path}")
        one(os.path.join(libdir, "libBrenlow.so"))

        # The installed program finds its own templates.
        demo = os.path.join(top, "demo")
        run([brenlow, "demo", "--dir", demo])
        database = os.path.join(demo, "demo.db")

        example = os.path.join(top, "example")
        os.makedirs(example)
        files = {arg: text for kind, arg, text in readme_blocks.blocks(readme) if kind == "file"}
        for name in ("CMakeLists.txt", "main.cpp", "activate.c"):
            if name not in files:
                raise SystemExit(f"the README has no example file {name}")
            with open(os.path.join(example, name), "w", encoding="utf-8") as f:
                f.write(files[name])

        # find_package(Brenlow)
        binary = os.path.join(example, "build")
        env = dict(os.environ)
        for var in ("CXXFLAGS", "LDFLAGS", "CMAKE_PREFIX_PATH"):
            env.pop(var, None)
        run([cmake, "-S", example, "-B", binary, "-G", generator, f"-DCMAKE_PREFIX_PATH={prefix}"], env=env)
        run([cmake, "--build", binary], env=env)
        out = os.path.join(top, "cmake-built.xlsx")
        run([os.path.join(binary, "spc-export"), database, "1001", out])
        with open(out, "rb") as f:
            if f.read(2) != b"PK":
                raise SystemExit("spc-export wrote no workbook")

        # pkg-config
        env["PKG_CONFIG_PATH"] = os.path.join(libdir, "pkgconfig")
        flags = run(["pkg-config", "--cflags", "--libs", "brenlow"], env=env).split()
        templates = run(["pkg-config", "--variable=templatesdir", "brenlow"], env=env).strip()
        if not os.path.isdir(templates):
            raise SystemExit(f"pkg-config names no templates folder: {templates}")
        pc_binary = os.path.join(top, "spc-export-pc")
        run(["c++", os.path.join(example, "main.cpp"), "-o", pc_binary, f"-DBRENLOW_TEMPLATES_DIR=\"{templates}\""]
            + flags, env=env)
        env["LD_LIBRARY_PATH"] = libdir
        run([pc_binary, database, "1001", os.path.join(top, "pc-built.xlsx")], env=env)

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
