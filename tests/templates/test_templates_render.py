#!/usr/bin/python3
"""LibreOffice opens both templates, prints each on one page, and computes the
histogram's formulas correctly for a filled grid and without errors for an
empty one. Exits 77 (skipped) when LibreOffice is not installed."""

import csv
import datetime
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import template_files as tf  # noqa: E402

TEMPLATES = tf.templates_dir()
SOFFICE = shutil.which("soffice") or shutil.which("libreoffice")
CSV_FILTER = "csv:Text - txt - csv (StarCalc):44,34,76,1"
ERROR_TEXTS = ("#DIV/0!", "#VALUE!", "#NAME?", "#N/A", "#REF!", "#NUM!", "Err:")


def convert(files, target, outdir, profile):
    command = [SOFFICE, "--headless", "--norestore",
               f"-env:UserInstallation=file://{profile}",
               "--convert-to", target, "--outdir", outdir] + files
    done = subprocess.run(command, capture_output=True, text=True, timeout=240)
    if done.returncode != 0:
        raise AssertionError(f"LibreOffice failed ({done.returncode}): {done.stderr}")


def page_count(pdf):
    if shutil.which("pdfinfo"):
        info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout
        return int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))
    with open(pdf, "rb") as f:
        return len(re.findall(rb"/Type\s*/Page(?![s\w])", f.read()))


def fill_histogram(path, readings, lsl, usl):
    wb = tf.open_workbook(os.path.join(TEMPLATES, tf.HISTOGRAM_FILE))
    ws = wb["PCS"]
    ws["K21"], ws["K22"] = lsl, usl
    for k, x in enumerate(readings):
        ws.cell(35 + k % 20, 2 + k // 20, x)
    wb.template = False
    wb.save(path)


def fill_control_chart(path):
    wb = tf.open_workbook(os.path.join(TEMPLATES, tf.CONTROL_CHART_FILE))
    ws = wb["Template"]
    ws["A1"] = "Company"
    for i in range(20):
        c = 2 + 2 * i
        ws.cell(6, c, datetime.datetime(2024, 3, 1 + i))
        ws.merge_cells(start_row=6, start_column=c, end_row=6, end_column=c + 1)
        for r in range(42, 47):
            ws.cell(r, c, 74.0 + ((i + r) % 7 - 3) / 1000)
        ws.cell(47, c, 74.0 + (i % 5 - 2) / 1000)
        ws.cell(48, c, 0.02 + (i % 3) / 1000)
        for row, value in ((58, 74.014), (59, 73.988), (60, 0.048), (61, 0), (62, 74.001), (63, 0.023)):
            ws.cell(row, c, value)
    wb.template = False
    wb.save(path)


def read_csv(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.reader(f))


def cell(rows, ref):
    m = re.fullmatch(r"([A-Z]+)(\d+)", ref)
    col = 0
    for ch in m.group(1):
        col = col * 26 + ord(ch) - 64
    row = int(m.group(2))
    if row > len(rows) or col > len(rows[row - 1]):
        return ""
    return rows[row - 1][col - 1]


def number(text):
    return float(text.replace(",", "."))


@unittest.skipIf(SOFFICE is None, "LibreOffice not installed")
class Rendering(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        work = cls.tmp.name
        profile = os.path.join(work, "profile")
        cls.out = os.path.join(work, "out")
        histogram = os.path.join(TEMPLATES, tf.HISTOGRAM_FILE)
        control = os.path.join(TEMPLATES, tf.CONTROL_CHART_FILE)
        cls.filled_histogram = os.path.join(work, "histogram_filled.xlsx")
        cls.filled_control = os.path.join(work, "control_filled.xlsx")
        # Readings 1..40 within the limits 5 and 35, as the export writes them.
        fill_histogram(cls.filled_histogram, list(range(1, 41)), 5, 35)
        # One-sided parameters: the export leaves the absent limit empty.
        one_sided = [os.path.join(work, f"histogram_{side}.xlsx") for side in ("upper", "lower")]
        fill_histogram(one_sided[0], list(range(1, 41)), None, 35)
        fill_histogram(one_sided[1], list(range(1, 41)), 5, None)
        # The same readings with limits beyond them on both sides.
        fill_histogram(os.path.join(work, "histogram_wide.xlsx"), list(range(1, 41)), -9, 50)
        fill_control_chart(cls.filled_control)
        convert([histogram, control, cls.filled_control], "pdf", cls.out, profile)
        convert([histogram, cls.filled_histogram, os.path.join(work, "histogram_wide.xlsx")] + one_sided, CSV_FILTER,
                cls.out, profile)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_each_prints_on_one_page(self):
        for name in ("HISTOGRAM CHART.pdf", "Process Control Chart.pdf", "control_filled.pdf"):
            with self.subTest(pdf=name):
                path = os.path.join(self.out, name)
                self.assertTrue(os.path.exists(path), "no PDF written")
                self.assertEqual(page_count(path), 1)

    def test_empty_grid_shows_no_error_values(self):
        rows = read_csv(os.path.join(self.out, "HISTOGRAM CHART.csv"))
        errors = [(r + 1, c + 1, v) for r, row in enumerate(rows) for c, v in enumerate(row)
                  if any(e in v for e in ERROR_TEXTS)]
        self.assertEqual(errors, [])
        self.assertEqual(cell(rows, "C10"), "0")
        for ref in ("C11", "C12", "C15", "C16"):
            self.assertEqual(cell(rows, ref), "", ref)

    def test_statistics_of_a_filled_grid(self):
        rows = read_csv(os.path.join(self.out, "histogram_filled.csv"))
        # Readings 1..40: sample standard deviation sqrt(40*41/12); LSL 5, USL 35.
        sd = (40 * 41 / 12) ** 0.5
        expected = {
            "C10": (40, 0), "C11": (20.5, 0.00005), "C12": (sd, 0.00005),
            "C13": (1, 0), "C14": (40, 0),
            "C15": (30 / (6 * sd), 0.005), "C16": (14.5 / (3 * sd), 0.005),
            "C17": (4, 0), "C18": (5, 0),
        }
        for ref, (value, tolerance) in expected.items():
            with self.subTest(cell=ref):
                self.assertAlmostEqual(number(cell(rows, ref)), value, delta=tolerance + 1e-9)

    def test_one_sided_limits_give_their_one_index(self):
        sd = (40 * 41 / 12) ** 0.5
        for side, cpk in (("upper", (35 - 20.5) / (3 * sd)), ("lower", (20.5 - 5) / (3 * sd))):
            with self.subTest(side=side):
                rows = read_csv(os.path.join(self.out, f"histogram_{side}.csv"))
                self.assertEqual(cell(rows, "C15"), "")
                self.assertAlmostEqual(number(cell(rows, "C16")), cpk, delta=0.005 + 1e-9)

    def test_class_table_of_a_filled_grid(self):
        rows = read_csv(os.path.join(self.out, "histogram_filled.csv"))
        counts = [int(number(cell(rows, f"E{r}"))) for r in range(21, 31)]
        within = [int(number(cell(rows, f"F{r}"))) for r in range(21, 31)]
        outside = [int(number(cell(rows, f"G{r}"))) for r in range(21, 31)]
        # Width 3.9 from 1: four readings per class; 1..4 and 36..40 lie outside.
        self.assertEqual(counts, [4] * 10)
        self.assertEqual(within, [0, 4, 4, 4, 4, 4, 4, 4, 3, 0])
        self.assertEqual(outside, [4, 0, 0, 0, 0, 0, 0, 0, 1, 4])
        self.assertAlmostEqual(number(cell(rows, "B21")), 1, delta=1e-4)
        self.assertAlmostEqual(number(cell(rows, "C30")), 40, delta=1e-4)
        self.assertEqual(cell(rows, "E31"), "40")
        self.assertIn("5", cell(rows, "I26"))
        self.assertIn("35", cell(rows, "I26"))

    def test_normal_curve_and_line_positions_of_a_filled_grid(self):
        rows = read_csv(os.path.join(self.out, "histogram_filled.csv"))
        # Mean 20.5, sd sqrt(40*41/12), 40 readings in classes 3.9 wide from 1.
        sd = (40 * 41 / 12) ** 0.5
        for r in range(21, 31):
            midpoint = 1 + 3.9 * (r - 21 + 0.5)
            density = math.exp(-((midpoint - 20.5) / sd) ** 2 / 2) / (sd * math.sqrt(2 * math.pi))
            with self.subTest(row=r):
                self.assertAlmostEqual(number(cell(rows, f"H{r}")), 40 * 3.9 * density, delta=0.005)
        # LSL 5 and USL 35 in class units: 0.5 + (limit - 1) / 3.9.
        for ref, value in (("J29", 0.5 + 4 / 3.9), ("J30", 0.5 + 4 / 3.9), ("J31", 0.5 + 34 / 3.9)):
            self.assertAlmostEqual(number(cell(rows, ref)), value, delta=0.0005, msg=ref)
        self.assertEqual((cell(rows, "I29"), cell(rows, "I31")), ("LSL 5", "USL 35"))
        # From 0 up to the tallest bar (four readings per class) or curve point.
        tallest = max(4, max(number(cell(rows, f"H{r}")) for r in range(21, 31)))
        for row in (29, 31):
            self.assertEqual(number(cell(rows, f"K{row}")), 0)
            self.assertAlmostEqual(number(cell(rows, f"K{row + 1}")), tallest, delta=0.0005)

    def test_limits_beyond_the_readings_widen_the_classes_to_them(self):
        rows = read_csv(os.path.join(self.out, "histogram_wide.csv"))
        # From the LSL -9 to the USL 50 in ten classes 5.9 wide: both limit
        # lines stand at the ends of the class axis (0.5 and 10.5), inside it.
        self.assertAlmostEqual(number(cell(rows, "K24")), -9, delta=1e-4)
        self.assertAlmostEqual(number(cell(rows, "K23")), 5.9, delta=1e-4)
        self.assertAlmostEqual(number(cell(rows, "B21")), -9, delta=1e-4)
        self.assertAlmostEqual(number(cell(rows, "C30")), 50, delta=1e-4)
        for ref, value in (("J29", 0.5), ("J30", 0.5), ("J31", 10.5), ("J32", 10.5)):
            self.assertAlmostEqual(number(cell(rows, ref)), value, delta=0.0005, msg=ref)
        counts = [int(number(cell(rows, f"E{r}"))) for r in range(21, 31)]
        self.assertEqual(sum(counts), 40)
        self.assertEqual(cell(rows, "G31"), "0")

    def test_empty_grid_draws_no_curve_and_no_lines(self):
        rows = read_csv(os.path.join(self.out, "HISTOGRAM CHART.csv"))
        self.assertEqual([cell(rows, f"H{r}") for r in range(21, 31)], [""] * 10)
        for ref in ("J29", "J31"):
            self.assertEqual(number(cell(rows, ref)), -1, ref)  # off the 0.5 to 10.5 scale


if __name__ == "__main__":
    if SOFFICE is None:
        print("SKIPPED: LibreOffice (soffice) is not installed; "
              "install libreoffice-calc-nogui to run the template conversion tests")
        sys.exit(77)
    unittest.main(argv=[sys.argv[0]] + [a for a in sys.argv[1:] if a.startswith("-")])
