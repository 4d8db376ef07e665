#!/usr/bin/python3
"""The committed templates hold what the exports rely on: sheet names, cell
layout, chart objects and their data, page setup; and they match their generator."""

import os
import re
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import template_files as tf  # noqa: E402

TEMPLATES = tf.templates_dir()
HISTOGRAM = os.path.join(TEMPLATES, tf.HISTOGRAM_FILE)
CONTROL_CHART = os.path.join(TEMPLATES, tf.CONTROL_CHART_FILE)
TEMPLATE_CONTENT_TYPE = "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml"

# Cells the exports write: each must be free, or the top-left cell of a merge,
# or the written value would vanish behind a merged neighbour.
HISTOGRAM_WRITTEN = ["C2", "I2", "I3", "C4", "I4", "I5", "C6", "F7", "C5", "C3", "K21", "K22"]
CONTROL_WRITTEN = ["A1", "C3", "C4", "C5", "P3", "P4", "O5", "AF3", "AF4",
                   "P50", "P51", "Y50", "Y51", "AF50", "AF51", "AF52", "AP50", "AP51", "AO53",
                   "F54", "J54", "N54", "F55", "J55", "N55"]
# Areas the exports fill cell by cell, merge themselves or paste across: no merges.
HISTOGRAM_UNMERGED = ["B35:K54"]
CONTROL_UNMERGED = ["B6:AO9", "B42:AO48", "B58:AO65"]


def ranges_meet(ws, area):
    from openpyxl.worksheet.cell_range import CellRange
    target = CellRange(area)
    return [str(m) for m in ws.merged_cells.ranges if not m.isdisjoint(target)]


def hidden_behind_merge(ws, ref):
    for merged in ws.merged_cells.ranges:
        if ref in merged and ref != merged.coord.split(":")[0]:
            return str(merged)
    return None


class PackageChecks(unittest.TestCase):
    def test_both_are_plain_ooxml_templates(self):
        for path, sheet in ((HISTOGRAM, "PCS"), (CONTROL_CHART, "Template")):
            with self.subTest(path=os.path.basename(path)):
                self.assertLess(os.path.getsize(path), 100_000)
                wb = tf.open_workbook(path)
                self.assertEqual(wb.sheetnames, [sheet])
                self.assertTrue(wb.template)
                with zipfile.ZipFile(path) as package:
                    types = package.read("[Content_Types].xml").decode()
                    self.assertIn(f'PartName="/xl/workbook.xml" ContentType="{TEMPLATE_CONTENT_TYPE}"',
                                  types)
                    names = package.namelist()
                    self.assertFalse([n for n in names if "vbaProject" in n or "externalLink" in n])
                    for name in names:
                        self.assertNotIn(b"<!DOCTYPE", package.read(name), name)

    def test_one_landscape_page_with_print_area(self):
        for path, sheet, area in ((HISTOGRAM, "PCS", "$A$1:$K$54"),
                                  (CONTROL_CHART, "Template", "$A$1:$AP$65")):
            with self.subTest(path=os.path.basename(path)):
                ws = tf.open_workbook(path)[sheet]
                self.assertEqual(ws.page_setup.orientation, "landscape")
                self.assertTrue(ws.sheet_properties.pageSetUpPr.fitToPage)
                self.assertEqual((ws.page_setup.fitToWidth, ws.page_setup.fitToHeight), (1, 1))
                self.assertIn(area, ws.print_area)

    def test_generator_reproduces_the_committed_files(self):
        generator = os.path.join(os.path.dirname(TEMPLATES), "templates", "make_templates.py")
        if not os.path.exists(generator):
            self.skipTest("the generator is not beside the files under test")
        with tempfile.TemporaryDirectory() as out:
            subprocess.run([sys.executable, generator, out], check=True)
            for name in (tf.HISTOGRAM_FILE, tf.CONTROL_CHART_FILE):
                with zipfile.ZipFile(os.path.join(out, name)) as fresh, \
                        zipfile.ZipFile(os.path.join(TEMPLATES, name)) as committed:
                    self.assertEqual(fresh.namelist(), committed.namelist(), name)
                    for part in fresh.namelist():
                        self.assertEqual(fresh.read(part), committed.read(part),
                                         f"{name}: {part} differs; regenerate the templates")


class HistogramLayout(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.ws = tf.open_workbook(HISTOGRAM)["PCS"]

    def test_header_cells_have_labels_and_stay_writable(self):
        for ref in HISTOGRAM_WRITTEN:
            with self.subTest(cell=ref):
                self.assertIsNone(hidden_behind_merge(self.ws, ref))
                row = self.ws[ref].row
                left = [self.ws.cell(row, c).value for c in range(1, self.ws[ref].column)]
                self.assertTrue(any(isinstance(v, str) and v.strip() for v in left),
                                f"no label left of {ref}")
        for area in HISTOGRAM_UNMERGED:
            self.assertEqual(ranges_meet(self.ws, area), [])

    def test_statistics_compute_from_the_grid_and_the_limits(self):
        formulas = {}
        for row in self.ws.iter_rows(min_row=1, max_row=34):
            for cell in row:
                if isinstance(cell.value, str) and cell.value.startswith("="):
                    formulas[cell.coordinate] = cell.value
        labels = {self.ws.cell(r, 1).value: f"C{r}" for r in range(9, 19)}
        expected = {"Count": "COUNT(", "Mean": "AVERAGE(", "Std. deviation": "STDEV(",
                    "Minimum": "MIN(", "Maximum": "MAX(", "Cp": "/(6*", "Cpk": "/(3*"}
        for text, function in expected.items():
            with self.subTest(statistic=text):
                formula = formulas.get(labels.get(text))
                self.assertIsNotNone(formula, f"no formula beside {text!r}")
                self.assertIn(function, formula)
        grid_users = [f for f in formulas.values() if "$B$35:$K$54" in f]
        self.assertGreaterEqual(len(grid_users), 7)
        # The counts see the limits the export writes on every sheet, not the
        # header cells it fills only under the customer switch.
        for limit in ("$K$21", "$K$22"):
            self.assertTrue([f for f in formulas.values() if limit in f], limit)
        for shown_only in (r"\$?C\$?5", r"\$?C\$?6"):
            pattern = re.compile(rf"(?<![A-Z$]){shown_only}(?!\d)")
            self.assertEqual([ref for ref, f in formulas.items() if pattern.search(f)], [], shown_only)
        self.assertNotIn("K21", formulas)
        self.assertNotIn("K22", formulas)
        class_counts = [f for f in formulas.values() if "COUNTIFS(" in f]
        self.assertGreaterEqual(len(class_counts), 10)

    def test_divisions_are_guarded(self):
        for row in self.ws.iter_rows():
            for cell in row:
                value = cell.value
                if isinstance(value, str) and value.startswith("=") and "/" in value:
                    with self.subTest(cell=cell.coordinate):
                        self.assertTrue(value.startswith("=IF("), value)

    def test_histogram_chart_plots_the_class_table(self):
        charts = tf.chart_objects(HISTOGRAM, "PCS")
        self.assertEqual(len(charts), 1)
        name, root = charts[0]
        bars = root.find(".//c:barChart", tf.NS)
        self.assertIsNotNone(bars)
        series = tf.series_of(bars)
        self.assertEqual(len(series), 2)
        for series_name, values in series:
            self.assertTrue(series_name, "every series has a name")
            self.assertRegex(values, r"^'?PCS'?!\$[A-Z]+\$21:\$[A-Z]+\$30$")

    def test_normal_curve_and_specification_lines_overlay_the_bars(self):
        _, root = tf.chart_objects(HISTOGRAM, "PCS")[0]
        bar_axes = {a.get("val") for a in root.findall(".//c:barChart/c:axId", tf.NS)}
        curve = root.find(".//c:lineChart", tf.NS)
        self.assertEqual({a.get("val") for a in curve.findall("c:axId", tf.NS)}, bar_axes,
                         "the curve is drawn on the bars' own scale")
        self.assertEqual(tf.series_of(curve), [("'PCS'!$H$20", "'PCS'!$H$21:$H$30")])
        for r in range(21, 31):
            formula = self.ws.cell(r, 8).value
            for part in ("$C$10*$K$23*EXP(", f"D{r}-$C$11", "SQRT(2*PI())"):
                self.assertIn(part, formula)
        lines = root.find(".//c:scatterChart", tf.NS)
        line_axes = {a.get("val") for a in lines.findall("c:axId", tf.NS)}
        self.assertFalse(line_axes & bar_axes, "the lines have axes of their own")
        got = []
        for ser in lines.findall("c:ser", tf.NS):
            got.append((ser.find("c:tx/c:strRef/c:f", tf.NS).text,
                        ser.find("c:xVal/c:numRef/c:f", tf.NS).text))
        self.assertEqual(got, [("'PCS'!$I$29", "'PCS'!$J$29:$J$30"), ("'PCS'!$I$31", "'PCS'!$J$31:$J$32")])
        # Class units: class i spans i - 0.5 to i + 0.5 on the x scale; the
        # lines rise from 0. Both axes hidden.
        scales = {}
        for axis in root.findall(".//c:valAx", tf.NS):
            axis_id = axis.find("c:axId", tf.NS).get("val")
            if axis_id not in line_axes:
                continue
            self.assertIn(axis.find("c:crossAx", tf.NS).get("val"), line_axes - {axis_id})
            self.assertEqual(axis.find("c:delete", tf.NS).get("val"), "1")
            self.assertIsNone(axis.find("c:majorGridlines", tf.NS))
            scaling = [axis.find(f"c:scaling/c:{end}", tf.NS) for end in ("min", "max")]
            scales[axis.find("c:axPos", tf.NS).get("val")] = tuple(None if s is None else s.get("val") for s in scaling)
        self.assertEqual(scales, {"b": ("0.5", "10.5"), "r": ("0", None)})
        for limit, row in (("$K$21", 29), ("$K$22", 31)):
            # From the start of the classes (K24), which reach out to both limits.
            self.assertIn(f"0.5+({limit}-$K$24)/$K$23", self.ws[f"J{row}"].value)


class ControlChartLayout(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.ws = tf.open_workbook(CONTROL_CHART)["Template"]

    def test_written_cells_stay_writable(self):
        for ref in CONTROL_WRITTEN:
            with self.subTest(cell=ref):
                self.assertIsNone(hidden_behind_merge(self.ws, ref))
        for area in CONTROL_UNMERGED:
            with self.subTest(area=area):
                self.assertEqual(ranges_meet(self.ws, area), [])

    def test_rows_and_statistics_have_labels(self):
        for row in [6, 7, 8, 9, 42, 43, 44, 45, 46, 47, 48, 53, 54, 55, 58, 59, 60, 61, 62, 63, 64, 65]:
            with self.subTest(row=row):
                self.assertTrue(self.ws.cell(row, 1).value)
        for ref in ["C3", "C4", "C5", "P3", "P4", "O5", "AF3", "AF4",
                    "P50", "P51", "Y50", "Y51", "AF50", "AF51", "AF52", "AP50", "AP51", "AO53",
                    "F54", "J54", "N54", "F55", "J55", "N55"]:
            with self.subTest(cell=ref):
                cell = self.ws[ref]
                left = [self.ws.cell(cell.row, c).value for c in range(1, cell.column)]
                self.assertTrue([v for v in left if isinstance(v, str) and v.strip()],
                                f"no label left of {ref}")
        self.assertEqual(self.ws["B6"].number_format, "dd-mmm-yyyy")

    def test_sample_pairs_keep_their_widths_past_the_template(self):
        # Samples beyond the twentieth continue the pairs past AO, AP (the Cp
        # column) among them; up to sample 100 they look like the first ones.
        from openpyxl.utils import get_column_letter
        for col in range(2, 202):
            with self.subTest(column=col):
                width = self.ws.column_dimensions[get_column_letter(col)].width
                self.assertAlmostEqual(width, 6.6 if col % 2 == 0 else 3.4)

    def test_chart_objects_and_their_series(self):
        charts = tf.chart_objects(CONTROL_CHART, "Template")
        self.assertEqual([name for name, _ in charts], ["Chart 1", "Chart 2"])
        expected = {
            "Chart 1": [("X-bar", 47), ("UCL", 58), ("LCL", 59), ("X double bar", 62),
                        ("LSL", 64), ("USL", 65)],
            "Chart 2": [("R Bar", 63), ("Range", 48), ("UCL R", 60), ("LCL R", 61)],
        }
        for name, root in charts:
            with self.subTest(chart=name):
                self.assertIsNotNone(root.find(".//c:lineChart", tf.NS))
                self.assertEqual(tf.display_blanks(root), "span")
                got = tf.series_of(root)
                self.assertEqual([n for n, _ in got], [n for n, _ in expected[name]])
                for (_, ref), (_, row) in zip(got, expected[name]):
                    self.assertRegex(ref, rf"^'?Template'?!\$B\${row}:\$AO\${row}$")

    def test_value_axes_start_automatic(self):
        # The exports set the scale themselves; a fixed template scale would
        # hide lines of parameters whose values lie elsewhere.
        for name, root in tf.chart_objects(CONTROL_CHART, "Template"):
            with self.subTest(chart=name):
                scaling = root.find(".//c:valAx/c:scaling", tf.NS)
                self.assertIsNotNone(scaling)
                self.assertIsNone(scaling.find("c:max", tf.NS))
                self.assertIsNone(scaling.find("c:min", tf.NS))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + [a for a in sys.argv[1:] if a.startswith("-")])
