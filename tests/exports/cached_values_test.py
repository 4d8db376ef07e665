#!/usr/bin/python3
"""Saved workbooks carry their formulas' results and their charts' points:
LibreOffice, told to recalculate every formula on loading, computes the same
values (numbers within 1e-12 relative, texts, booleans and errors exactly);
openpyxl (data_only) and the npm xlsx package read the histogram's figures
from the file as LibreOffice computes them, the count as the JSON summary
gives it; every chart reference's cache holds what its cells show.

Runs the brenlow program on the demo job and on generated parameters added
to a copy of it (1000 readings, a text reading, no spread, one reading),
both kinds, with the customer switch and under a decimal-comma locale; and
on a few whole generated jobs, whose databases the generated jobs test
binary writes (--write-db), each of them the same four ways.

    cached_values_test.py BRENLOW NODE_MODULES_DIR [GENERATED_JOBS_TEST]

Exits 77 (skipped) when LibreOffice is not installed; the npm package is
installed into NODE_MODULES_DIR by the test's own setup (npm), and its
check is skipped with the reason when node or npm is missing."""

import json
import math
import os
import posixpath
import random
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unittest
import zipfile
from xml.etree import ElementTree

from openpyxl import load_workbook

BRENLOW = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "brenlow"
NODE_DIR = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
GENERATED_JOBS = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
# A few jobs of every shape the generator draws: it is a slow test already.
GENERATED_SEEDS = (1, 3)
GENERATED_COUNT = 4
SOFFICE = shutil.which("soffice") or shutil.which("libreoffice")
TIMEOUT = 300

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/package/2006/relationships"
RID = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id"
CHART = "http://schemas.openxmlformats.org/drawingml/2006/chart"

# LibreOffice recalculates OOXML workbooks on loading only when told to; its
# locale decides how numbers become texts ("Within 73,95 to 74,05").
PROFILE = """<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema">
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode" oor:op="fuse"><value>0</value></prop></item>
<item oor:path="/org.openoffice.Setup/L10N"><prop oor:name="ooSetupSystemLocale" oor:op="fuse"><value>{locale}</value></prop></item>
</oor:items>
"""


def run(args, env=None, cwd=None):
    done = subprocess.run(args, capture_output=True, text=True, timeout=TIMEOUT, env=env, cwd=cwd)
    if done.returncode != 0:
        raise AssertionError(f"{args[0]} failed ({done.returncode}): {done.stdout}{done.stderr}")
    return done.stdout


def cells_of(path):
    """Per sheet name, per cell reference: (type, value or None, formula or None)."""
    with zipfile.ZipFile(path) as z:
        book = ElementTree.fromstring(z.read("xl/workbook.xml"))
        rels = ElementTree.fromstring(z.read("xl/_rels/workbook.xml.rels"))
        targets = {r.get("Id"): r.get("Target") for r in rels.iter(f"{{{REL}}}Relationship")}
        shared = []
        if "xl/sharedStrings.xml" in z.namelist():
            for si in ElementTree.fromstring(z.read("xl/sharedStrings.xml")).iter(f"{{{MAIN}}}si"):
                shared.append("".join(t.text or "" for t in si.iter(f"{{{MAIN}}}t")))
        sheets = {}
        for s in book.iter(f"{{{MAIN}}}sheet"):
            target = targets[s.get(RID)]
            part = target.lstrip("/") if target.startswith("/") else posixpath.normpath("xl/" + target)
            root = ElementTree.fromstring(z.read(part))
            cells = {}
            for c in root.iter(f"{{{MAIN}}}c"):
                f, v = c.find(f"{{{MAIN}}}f"), c.find(f"{{{MAIN}}}v")
                value = None if v is None else (v.text or "")
                if c.get("t") == "s" and value is not None:
                    value = shared[int(value)]
                cells[c.get("r")] = (c.get("t", "n"), value, None if f is None else (f.text or ""))
            sheets[s.get("name")] = cells
        return sheets


def same_number(a, b):
    return a == b or abs(a - b) <= 1e-12 * max(abs(a), abs(b))


def lo_recalculated(path, outdir, locale):
    profile = os.path.join(outdir, "profile-" + locale)
    os.makedirs(os.path.join(profile, "user"), exist_ok=True)
    with open(os.path.join(profile, "user", "registrymodifications.xcu"), "w") as f:
        f.write(PROFILE.format(locale=locale))
    out = os.path.join(outdir, "lo-" + locale)
    run([SOFFICE, "--headless", "--norestore", f"-env:UserInstallation=file://{profile}",
         "--convert-to", "xlsx", "--outdir", out, path])
    return os.path.join(out, os.path.basename(path))


def decimal_comma_env(scratch):
    """An environment whose LC_NUMERIC has a decimal comma, built with
    localedef when the machine has none; None when that cannot be done."""
    env = dict(os.environ, LC_ALL="de_DE.UTF-8")
    if subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.lower().find("de_de.utf8") >= 0:
        return env
    locales = os.path.join(scratch, "locales")
    os.makedirs(locales, exist_ok=True)
    made = subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", os.path.join(locales, "de_DE.UTF-8")],
                          capture_output=True)
    if made.returncode not in (0, 1) or not os.path.isdir(os.path.join(locales, "de_DE.UTF-8")):
        return None
    env["LOCPATH"] = locales
    return env


def add_parameter(db, code, readings, lsl, usl):
    """A parameter of the demo job copied from ID74, with its own readings in
    samples of five."""
    con = sqlite3.connect(db)
    for table in ("JobParameter", "PartParameter"):
        con.execute(f"CREATE TEMP TABLE t AS SELECT * FROM {table} WHERE PartParaCode = 'ID74'")
        con.execute("UPDATE t SET PartParaCode = ?", (code,))
        if table == "JobParameter":
            con.execute("UPDATE t SET LSLValue = ?, USLValue = ?", (lsl, usl))
        else:
            con.execute("UPDATE t SET PartParaDescription = ?", ("Generated " + code,))
        con.execute(f"INSERT INTO {table} SELECT * FROM t")
        con.execute("DROP TABLE t")
    samples = (len(readings) + 4) // 5
    con.execute("CREATE TEMP TABLE t AS SELECT * FROM JobSample WHERE PartParaCode = 'ID74' AND SampleNo = 1")
    con.execute("UPDATE t SET PartParaCode = ?", (code,))
    for no in range(1, samples + 1):
        con.execute("UPDATE t SET SampleNo = ?", (no,))
        con.execute("INSERT INTO JobSample SELECT * FROM t")
    con.execute("DROP TABLE t")
    for k, x in enumerate(readings):
        con.execute("INSERT INTO JobReading VALUES (1001, ?, ?, ?, ?, 'A')", (code, k // 5 + 1, k % 5 + 1, x))
    con.commit()
    con.close()


class CachedValuesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="brenlow-cached-")
        run([BRENLOW, "demo", "--dir", os.path.join(cls.dir, "demo")])
        cls.demo = os.path.join(cls.dir, "demo", "demo.db")
        cls.generated = os.path.join(cls.dir, "generated.db")
        shutil.copy(cls.demo, cls.generated)
        rng = random.Random(7)
        add_parameter(cls.generated, "G1000", list(range(1, 1001)), 100, 900)
        text_readings = [round(rng.gauss(10, 0.01), 4) for _ in range(39)] + ["n/a"]
        add_parameter(cls.generated, "GTEXT", text_readings, 9.97, 10.03)
        # What COUNT over the grid gives where the summary counts a text too.
        cls.numeric_readings = {"GTEXT": sum(isinstance(x, float) for x in text_readings)}
        add_parameter(cls.generated, "GFLAT", [2.5] * 10, 2.4, 2.6)
        add_parameter(cls.generated, "GONE", [7.25], None, 8)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def export(self, db, name, *options, env=None, job=1001, samples=(1, 1000)):
        out = os.path.join(self.dir, name)
        summary = run([BRENLOW, "export", "--connection", f"Driver=SQLite3;Database={db}", "--job", str(job),
                       "--from-sample", str(samples[0]), "--to-sample", str(samples[1]), "--summary", "json",
                       "--out", out, *options], env=env)
        return out, json.loads(summary[summary.index("{"):summary.rindex("}") + 1])

    def assert_lo_agrees(self, path, locale="en-US"):
        ours, theirs = cells_of(path), cells_of(lo_recalculated(path, self.dir, locale))
        formulas = 0
        for sheet, cells in ours.items():
            for ref, (t, v, f) in cells.items():
                if f is None:
                    continue
                formulas += 1
                where = f"{os.path.basename(path)} {sheet}!{ref} ={f}"
                self.assertIsNotNone(v, where + ": no cached value")
                lt, lv, _ = theirs[sheet][ref]
                self.assertEqual(t, lt, where + f": type {t} {v!r}, LibreOffice {lt} {lv!r}")
                if t == "n":
                    self.assertTrue(same_number(float(v), float(lv)), where + f": {v} != {lv}")
                else:
                    self.assertEqual(v, lv, where)
        return formulas

    def test_libreoffice_computes_every_cached_value(self):
        cases = [
            self.export(self.demo, "demo-histogram.xlsx", "--kind", "histogram")[0],
            self.export(self.demo, "demo-customer.xlsx", "--kind", "histogram", "--customer")[0],
            self.export(self.demo, "demo-control.xlsx")[0],
            self.export(self.generated, "gen-histogram.xlsx", "--kind", "histogram", "--customer")[0],
            self.export(self.generated, "gen-control.xlsx", "--customer")[0],
        ]
        formulas = sum(self.assert_lo_agrees(path) for path in cases)
        # Every histogram sheet and the template's own: none was skipped.
        self.assertGreaterEqual(formulas, 92 * 5)

    def test_decimal_comma_texts_are_libreoffices(self):
        env = decimal_comma_env(self.dir)
        if env is None:
            self.skipTest("no de_DE locale can be built here (localedef, Debian package locales)")
        path, _ = self.export(self.generated, "comma-histogram.xlsx", "--kind", "histogram", env=env)
        self.assert_lo_agrees(path, "de-DE")
        within = cells_of(path)["G1000 - Generated G1000"]["I26"][1]
        self.assertEqual(within, "Within 100 to 900")
        gtext = cells_of(path)["GTEXT - Generated GTEXT"]["I26"][1]
        self.assertEqual(gtext, "Within 9,97 to 10,03")

    def test_generated_jobs_cached_values_are_libreoffices(self):
        if not GENERATED_JOBS:
            self.skipTest("no generated jobs test binary was given")
        jobs = os.path.join(self.dir, "jobs")
        for seed in GENERATED_SEEDS:
            run([GENERATED_JOBS, "--write-db", jobs, "--jobs", str(GENERATED_COUNT), "--seed", str(seed)])
        comma = decimal_comma_env(self.dir)
        formulas = 0
        for name in sorted(n for n in os.listdir(jobs) if n.endswith(".json")):
            with open(os.path.join(jobs, name)) as f:
                request = json.load(f)
            db = os.path.join(jobs, name[:-len(".json")] + ".db")
            options = ["--chart", request["chart"], "--rules", request["rules"]]
            if request["history"]:
                options.append("--history")
            samples = (request["from_sample"], request["to_sample"])
            stem = name[:-len(".json")]
            for kind in ("control-chart", "histogram"):
                with self.subTest(job=stem, kind=kind):
                    path, _ = self.export(db, f"{stem}-{kind}-customer.xlsx", "--kind", kind, "--customer", *options,
                                          job=request["job"], samples=samples)
                    formulas += self.assert_lo_agrees(path)
                    if comma is not None:
                        path, _ = self.export(db, f"{stem}-{kind}-comma.xlsx", "--kind", kind, *options, env=comma,
                                              job=request["job"], samples=samples)
                        formulas += self.assert_lo_agrees(path, "de-DE")
        # Every histogram sheet has the template's formulas: none was skipped.
        self.assertGreater(formulas, 92 * len(GENERATED_SEEDS) * GENERATED_COUNT)

    def test_charts_cache_what_their_cells_show(self):
        for kind in ("histogram", "control-chart"):
            path, _ = self.export(self.generated, f"gen-charts-{kind}.xlsx", "--kind", kind)
            sheets = cells_of(path)
            with zipfile.ZipFile(path) as z:
                charts = [n for n in z.namelist() if re.fullmatch(r"xl/charts/chart\d+\.xml", n)]
                self.assertTrue(charts)
                for name in charts:
                    root = ElementTree.fromstring(z.read(name))
                    for ref in list(root.iter(f"{{{CHART}}}numRef")) + list(root.iter(f"{{{CHART}}}strRef")):
                        self.check_cache(f"{kind} {name}", ref, sheets)

    def check_cache(self, chart, ref, sheets):
        formula = ref.find(f"{{{CHART}}}f").text
        m = re.fullmatch(r"'?(.*?)'?!\$([A-Z]+)\$(\d+)(?::\$([A-Z]+)\$(\d+))?", formula)
        sheet = m.group(1).replace("''", "'")
        numbers = ref.tag.endswith("numRef")
        cache = ref.find(f"{{{CHART}}}{'numCache' if numbers else 'strCache'}")
        self.assertIsNotNone(cache, f"{chart}: {formula} has no cache")
        points = {int(p.get("idx")): p.find(f"{{{CHART}}}v").text or "" for p in cache.iter(f"{{{CHART}}}pt")}
        col1, row1 = m.group(2), int(m.group(3))
        col2, row2 = m.group(4) or col1, int(m.group(5) or row1)
        refs = [f"{c}{r}" for r in range(row1, row2 + 1) for c in columns(col1, col2)]
        self.assertEqual(int(cache.find(f"{{{CHART}}}ptCount").get("val")), len(refs))
        for idx, cell in enumerate(refs):
            t, v, _ = sheets[sheet].get(cell, ("n", None, None))
            if numbers:
                shown = v if t == "n" and v not in (None, "") else None
                got = points.get(idx)
                if shown is None:
                    self.assertIsNone(got, f"{chart} {formula} point {idx}")
                else:
                    self.assertTrue(same_number(float(got), float(shown)), f"{chart} {formula} point {idx}")
            elif v not in (None, ""):
                self.assertEqual(points.get(idx), v, f"{chart} {formula} point {idx}")

    def test_readers_without_recalculation_see_the_figures(self):
        path, summary = self.export(self.generated, "readers.xlsx", "--kind", "histogram", "--customer")
        lo = cells_of(lo_recalculated(path, self.dir, "en-US"))
        figures = ["C10", "C11", "C12", "C13", "C14", "C15", "C16", "C17", "C18", "E31", "F31", "G31", "I26"]
        book = load_workbook(path, data_only=True)
        for row in summary["jobs"][0]["parameters"]:
            ws = book[row["sheet"]]
            self.assertEqual(ws["C10"].value, self.numeric_readings.get(row["parameter"], row["readings"]), row)
            for ref in figures:
                self.assert_reads_as(ws[ref].value, lo[row["sheet"]][ref], f"openpyxl {row['sheet']}!{ref}")
        sheetjs = self.read_with_sheetjs(path, figures)
        if sheetjs is None:
            return
        for row in summary["jobs"][0]["parameters"]:
            for ref in figures:
                self.assert_reads_as(sheetjs[row["sheet"]][ref], lo[row["sheet"]][ref],
                                     f"xlsx (npm) {row['sheet']}!{ref}")

    def assert_reads_as(self, value, lo_cell, where):
        t, v, _ = lo_cell
        if t == "n":
            self.assertIsInstance(value, (int, float), where)
            self.assertTrue(same_number(float(value), float(v)), f"{where}: {value} != {v}")
        else:
            self.assertEqual("" if value is None else value, v or "", where)

    def read_with_sheetjs(self, path, refs):
        node, npm = shutil.which("node"), shutil.which("npm")
        if not node or not npm or not NODE_DIR:
            print("node or npm is missing (Debian packages nodejs npm): the npm xlsx reader is not tested")
            return None
        if not os.path.isdir(os.path.join(NODE_DIR, "node_modules", "xlsx")):
            os.makedirs(NODE_DIR, exist_ok=True)
            run([npm, "install", "--no-audit", "--no-fund", "--prefix", NODE_DIR, "xlsx@0.18.5"])
        script = """
const XLSX = require(process.argv[1]);
const book = XLSX.readFile(process.argv[2]);
const refs = JSON.parse(process.argv[3]);
const out = {};
for (const name of book.SheetNames) {
  out[name] = {};
  for (const ref of refs) { const c = book.Sheets[name][ref]; out[name][ref] = c ? c.v : null; }
}
console.log(JSON.stringify(out));
"""
        return json.loads(run([node, "-e", script, os.path.join(NODE_DIR, "node_modules", "xlsx"), path,
                               json.dumps(refs)]))


def columns(first, last):
    def number(name):
        n = 0
        for ch in name:
            n = n * 26 + ord(ch) - 64
        return n

    def name(n):
        out = ""
        while n:
            n, r = divmod(n - 1, 26)
            out = chr(65 + r) + out
        return out

    return [name(n) for n in range(number(first), number(last) + 1)]


if __name__ == "__main__":
    if not SOFFICE:
        print("soffice is not on PATH (Debian package libreoffice-calc-nogui): the cached values are not checked")
        sys.exit(77)
    unittest.main()
