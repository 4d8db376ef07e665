"""Shared helpers of the template tests: locating the files, reading their parts."""

import os
import posixpath
import sys
import zipfile
from xml.etree import ElementTree

try:
    from openpyxl import load_workbook
except ImportError:  # pragma: no cover - depends on the machine
    sys.stderr.write("openpyxl is missing: run scripts/bootstrap (Debian package python3-openpyxl)\n")
    sys.exit(1)

HISTOGRAM_FILE = "HISTOGRAM CHART.xlt"
CONTROL_CHART_FILE = "Process Control Chart.xlt"

NS = {
    "main": "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
    "rel": "http://schemas.openxmlformats.org/package/2006/relationships",
    "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "xdr": "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing",
    "c": "http://schemas.openxmlformats.org/drawingml/2006/chart",
    "ct": "http://schemas.openxmlformats.org/package/2006/content-types",
}


def templates_dir():
    """The folder under test: the first argument, else the repository's templates/."""
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        return os.path.abspath(sys.argv.pop(1))
    here = os.path.dirname(os.path.abspath(__file__))
    return os.path.normpath(os.path.join(here, "..", "..", "templates"))


def open_workbook(path):
    # openpyxl refuses the .xlt name but reads the OOXML content from a stream.
    with open(path, "rb") as f:
        return load_workbook(f)


def _rels_path(part):
    folder, name = posixpath.split(part)
    return posixpath.join(folder, "_rels", name + ".rels")


def _related(package, part, rel_id):
    rels = ElementTree.fromstring(package.read(_rels_path(part)))
    for rel in rels.findall("rel:Relationship", NS):
        if rel.get("Id") == rel_id:
            target = rel.get("Target")
            if target.startswith("/"):
                return target[1:]
            return posixpath.normpath(posixpath.join(posixpath.dirname(part), target))
    raise KeyError(f"{part}: no relationship {rel_id}")


def sheet_part(package, sheet_name):
    workbook = ElementTree.fromstring(package.read("xl/workbook.xml"))
    for sheet in workbook.find("main:sheets", NS):
        if sheet.get("name") == sheet_name:
            return _related(package, "xl/workbook.xml", sheet.get(f"{{{NS['r']}}}id"))
    raise KeyError(f"no sheet {sheet_name!r}")


def chart_objects(path, sheet_name):
    """The sheet's chart frames in drawing order: [(frame name, chart root element)]."""
    with zipfile.ZipFile(path) as package:
        sheet = sheet_part(package, sheet_name)
        drawing_ref = ElementTree.fromstring(package.read(sheet)).find("main:drawing", NS)
        if drawing_ref is None:
            return []
        drawing = _related(package, sheet, drawing_ref.get(f"{{{NS['r']}}}id"))
        root = ElementTree.fromstring(package.read(drawing))
        charts = []
        for frame in root.iter(f"{{{NS['xdr']}}}graphicFrame"):
            name = frame.find("xdr:nvGraphicFramePr/xdr:cNvPr", NS).get("name")
            chart_ref = frame.find(".//c:chart", NS)
            chart = _related(package, drawing, chart_ref.get(f"{{{NS['r']}}}id"))
            charts.append((name, ElementTree.fromstring(package.read(chart))))
        return charts


def series_of(chart_root):
    """[(series name, values reference)] of every series, in plot order."""
    found = []
    for ser in chart_root.iter(f"{{{NS['c']}}}ser"):
        tx = ser.find("c:tx", NS)
        name = None
        if tx is not None:
            literal = tx.find("c:v", NS)
            ref = tx.find("c:strRef/c:f", NS)
            name = literal.text if literal is not None else (ref.text if ref is not None else None)
        values = ser.find("c:val/c:numRef/c:f", NS)
        found.append((name, values.text if values is not None else None))
    return found


def display_blanks(chart_root):
    node = chart_root.find("c:chart/c:dispBlanksAs", NS)
    return None if node is None else node.get("val")
