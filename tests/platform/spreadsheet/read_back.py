"""Reads the sample workbook that the file test saved with openpyxl, an
independent reader, and checks what the object model wrote.

Usage: read_back.py WORKBOOK. Exit 0 when every check holds; otherwise the
failed checks are printed and the exit code is 1."""

import datetime
import sys

try:
    from openpyxl import load_workbook
except ImportError:
    sys.stderr.write("openpyxl is missing: run scripts/bootstrap (Debian package python3-openpyxl)\n")
    sys.exit(2)

PARAMETERS = ["Diameter", "Ring gap", "Width \u00e4"]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def series_name(series):
    tx = series.tx
    if tx is None:
        return None
    if tx.v is not None:
        return tx.v
    return tx.strRef.f if tx.strRef is not None else None


def check_sheet(ws, index):
    name = PARAMETERS[index]
    check(ws.sheet_state == "visible", f"{name}: visible")
    check(ws["A1"].value == "Acme Rings", f"{name}: A1 {ws['A1'].value!r}")
    check(ws["P3"].value == name, f"{name}: P3 {ws['P3'].value!r}")
    check(ws["P4"].value == "2.5/3.5", f"{name}: P4 stays a text {ws['P4'].value!r}")
    check(ws["B6"].value == datetime.datetime(2024, 3, 11), f"{name}: B6 date {ws['B6'].value!r}")
    check(ws["B6"].number_format == "dd-mmm-yyyy", f"{name}: B6 format {ws['B6'].number_format}")
    check(ws["B6"].alignment.horizontal == "center", f"{name}: B6 centred")
    check(ws["B6"].alignment.vertical == "center", f"{name}: B6 centred vertically")
    merged = {str(r) for r in ws.merged_cells.ranges}
    for pair in ("B6:C6", "D6:E6", "F6:G6"):
        check(pair in merged, f"{name}: {pair} merged")
    check(abs(ws["B42"].value - (3.0 + 0.01 * index)) < 1e-12, f"{name}: B42 {ws['B42'].value!r}")
    check(ws["B42"].font.color is not None and ws["B42"].font.color.rgb == "FFFF0000",
          f"{name}: B42 red {ws['B42'].font.color}")
    check(ws["B43"].alignment.horizontal == "center", f"{name}: B43 centred")
    for row, value in zip(range(58, 64), (3.1, 2.9, 0.09, 0, 3.03, 0.04)):
        for col in range(2, 42, 2):
            cell = ws.cell(row, col)
            check(cell.value == value, f"{name}: {cell.coordinate} {cell.value!r} != {value}")
    check(ws["AP58"].value == "=B58-B59", f"{name}: AP58 formula {ws['AP58'].value!r}")
    charts = ws._charts
    check(len(charts) == 2, f"{name}: {len(charts)} charts")
    if len(charts) == 2:
        x, r = charts[0].y_axis.scaling, charts[1].y_axis.scaling
        check(x.max == 3.5 and x.min == 2.5, f"{name}: Chart 1 scale {x.min}..{x.max}")
        check(charts[0].y_axis.majorUnit == 0.1 and charts[0].y_axis.minorUnit == 0.1,
              f"{name}: Chart 1 units {charts[0].y_axis.majorUnit}, {charts[0].y_axis.minorUnit}")
        check(r.max is None and r.min == -0.001, f"{name}: Chart 2 scale {r.min}..{r.max}")
        check(charts[1].y_axis.majorUnit is None, f"{name}: Chart 2 automatic major unit")
        check(series_name(charts[1].series[0]) == "R Bar",
              f"{name}: Chart 2 first series {series_name(charts[1].series[0])!r}")


def main():
    with open(sys.argv[1], "rb") as f:
        wb = load_workbook(f)
    expected = list(reversed(PARAMETERS)) + ["Template"]
    check(wb.sheetnames == expected, f"sheets {wb.sheetnames}")
    if "Template" in wb.sheetnames:
        check(wb["Template"].sheet_state == "hidden", "Template hidden")
    check(wb.active.sheet_state == "visible", f"opens on a visible sheet, not {wb.active.title}")
    for index, name in enumerate(PARAMETERS):
        if name in wb.sheetnames:
            check_sheet(wb[name], index)
    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
