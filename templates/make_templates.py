#!/usr/bin/python3
"""Generates the two template workbooks the exports copy their sheets from.

Run from the repository root (Debian's python3 with python3-openpyxl):

    /usr/bin/python3 templates/make_templates.py            # writes into templates/
    /usr/bin/python3 templates/make_templates.py OUTDIR     # writes into OUTDIR

It writes "HISTOGRAM CHART.xlt" (sheet "PCS") and "Process Control Chart.xlt"
(sheet "Template", charts "Chart 1" and "Chart 2"). Both are OOXML templates.
The output is deterministic: fixed document dates and fixed zip entry times,
so running it twice gives the same files and a regenerated template shows up
in a diff only when its content changed.

The exports write only the header cells, the reading grid, (histogram) the
limits the counts use and (control chart) the statistics cells and limit rows; everything else the user sees comes from
these files, so the cell addresses below are a contract with the exports.
"""

import datetime
import io
import os
import re
import sys
import zipfile
from xml.etree import ElementTree

from openpyxl import Workbook
from openpyxl.chart import BarChart, LineChart, Reference, ScatterChart, Series
from openpyxl.chart.layout import Layout, ManualLayout
from openpyxl.chart.data_source import StrRef
from openpyxl.chart.series import SeriesLabel
from openpyxl.chart.title import title_maker
from openpyxl.chart.shapes import GraphicalProperties
from openpyxl.drawing.line import LineProperties
from openpyxl.drawing.spreadsheet_drawing import AnchorMarker, TwoCellAnchor
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side
from openpyxl.utils import get_column_letter
from openpyxl.worksheet.properties import PageSetupProperties

HISTOGRAM_FILE = "HISTOGRAM CHART.xlt"
CONTROL_CHART_FILE = "Process Control Chart.xlt"

FIXED_TIME = datetime.datetime(2024, 1, 1, 0, 0, 0)
ZIP_TIME = (2024, 1, 1, 0, 0, 0)

THIN = Side(style="thin", color="808080")
GRID_BORDER = Border(left=THIN, right=THIN, top=THIN, bottom=THIN)
UNDERLINE = Border(bottom=THIN)
LABEL_FONT = Font(name="Calibri", size=9, bold=True)
VALUE_FONT = Font(name="Calibri", size=9)
SMALL_FONT = Font(name="Calibri", size=8)
SMALL_BOLD = Font(name="Calibri", size=8, bold=True)
TITLE_FONT = Font(name="Calibri", size=14, bold=True)
HEAD_FILL = PatternFill("solid", fgColor="DDEBF7")
CENTER = Alignment(horizontal="center", vertical="center")
LEFT = Alignment(horizontal="left", vertical="center")
RIGHT = Alignment(horizontal="right", vertical="center")


# ---------------------------------------------------------------- helpers

def new_workbook(sheet_title):
    wb = Workbook()
    wb.template = True
    props = wb.properties
    props.creator = "Brenlow"
    props.lastModifiedBy = "Brenlow"
    props.created = FIXED_TIME
    props.modified = FIXED_TIME
    props.title = sheet_title
    # Excel then recalculates the template's formulas when it opens a filled copy.
    wb.calculation.fullCalcOnLoad = True
    ws = wb.active
    ws.title = sheet_title
    return wb, ws


def label(ws, ref, text, font=LABEL_FONT, align=LEFT, merge_to=None):
    cell = ws[ref]
    cell.value = text
    cell.font = font
    cell.alignment = align
    if merge_to:
        ws.merge_cells(f"{ref}:{merge_to}")
    return cell


def value_cell(ws, ref, merge_to=None, number_format=None, align=LEFT):
    """Styles a cell an export writes into; merged to the right for room."""
    last = merge_to or ref
    for row in ws[f"{ref}:{last}"]:
        for cell in row:
            cell.border = UNDERLINE
            cell.font = VALUE_FONT
            cell.alignment = align
            if number_format:
                cell.number_format = number_format
    if merge_to:
        ws.merge_cells(f"{ref}:{merge_to}")


def grid(ws, ref_range, font=SMALL_FONT, align=CENTER, number_format=None):
    for row in ws[ref_range]:
        for cell in row:
            cell.border = GRID_BORDER
            cell.font = font
            cell.alignment = align
            if number_format:
                cell.number_format = number_format


def one_landscape_page(ws, print_area):
    ws.page_setup.orientation = "landscape"
    ws.page_setup.paperSize = ws.PAPERSIZE_A4
    ws.page_setup.fitToWidth = 1
    ws.page_setup.fitToHeight = 1
    ws.sheet_properties.pageSetUpPr = PageSetupProperties(fitToPage=True)
    ws.print_options.horizontalCentered = True
    ws.page_margins.left = 0.3
    ws.page_margins.right = 0.3
    ws.page_margins.top = 0.4
    ws.page_margins.bottom = 0.4
    ws.print_area = print_area


def row_heights(ws, last_row, default, title=18.75, spacers=()):
    """Gives every row a height of its own, so that every program prints the
    sheet at the size the export plans its pages by (a program that sizes
    rows to their text would otherwise print them smaller than another that
    takes the default). Rows past `last_row`, written by the export, take
    the sheet's default, as high."""
    ws.sheet_format.defaultRowHeight = default
    ws.sheet_format.customHeight = True
    for row in range(1, last_row + 1):
        height = title if row == 1 else SPACER_HEIGHT if row in spacers else default
        ws.row_dimensions[row].height = height


# Rows of small text (8 and 9 pt), and the empty rows between blocks.
ROW_HEIGHT = 11.25
SPACER_HEIGHT = 5.25


def two_cell_anchor(first_col, first_row, last_col, last_row):
    """Anchors a chart to cells (0-based) so it moves and scales with the grid."""
    anchor = TwoCellAnchor()
    anchor._from = AnchorMarker(col=first_col, row=first_row)
    anchor.to = AnchorMarker(col=last_col, row=last_row)
    return anchor


def line_series(ws, row, title, color, width_pt=1.5, dash=None, marker=None):
    values = Reference(ws, min_col=2, max_col=41, min_row=row, max_row=row)
    series = Series(values, title=title)
    series.smooth = False
    series.graphicalProperties = GraphicalProperties(
        ln=LineProperties(solidFill=color, w=int(width_pt * 12700), prstDash=dash))
    if marker:
        series.marker.symbol = marker
        series.marker.size = 5
        series.marker.graphicalProperties = GraphicalProperties(solidFill=color)
        series.marker.graphicalProperties.line.solidFill = color
    else:
        series.marker.symbol = "none"
    return series


def control_line_chart(ws, title, series_list):
    chart = LineChart()
    # The title and the legend stand at the left, over the first samples, so
    # that a chart the export widens over several pages keeps them on the
    # first (the export keeps them in place).
    chart.title = title_maker(title)
    chart.title.layout = Layout(manualLayout=ManualLayout(xMode="edge", yMode="edge", x=PLOT_LEFT, y=0.01))
    chart.style = 2
    for series in series_list:
        chart.series.append(series)
    chart.set_categories(Reference(ws, min_col=2, max_col=41, min_row=41, max_row=41))
    # Samples stand only in every other column: the lines must run across the gaps.
    chart.display_blanks = "span"
    # The legend above the plot, and the plot over the samples' columns (its
    # value labels over column A), so that each point stands over its sample;
    # the export keeps it so when it adds samples.
    chart.legend.position = "t"
    chart.legend.layout = Layout(manualLayout=ManualLayout(
        xMode="edge", yMode="edge", x=PLOT_LEFT + LEGEND_LEFT, y=0.11, w=LEGEND_WIDTH, h=0.1))
    chart.layout = Layout(manualLayout=ManualLayout(
        layoutTarget="inner", xMode="edge", yMode="edge",
        x=PLOT_LEFT, y=0.24, w=PLOT_WIDTH, h=0.56))
    chart.x_axis.delete = False
    chart.y_axis.delete = False
    chart.x_axis.title = "Sample"
    chart.y_axis.number_format = "General"
    return chart


# ---------------------------------------------------------------- control chart

SAMPLE_FIRST_COL = 2   # B
SAMPLE_LAST_COL = 41   # AO
SAMPLES = 20


def column_pixels(width):
    """A column width in pixels, as a spreadsheet program turns characters of
    a 7-pixel digit into them."""
    return int((256 * width + int(128 / 7)) / 256 * 7)


# The charts span A to AP: column A (12), the twenty pairs (6.6 and 3.4) and AP.
_CHART_PIXELS = column_pixels(12) + SAMPLES * (column_pixels(6.6) + column_pixels(3.4)) + column_pixels(6.6)
PLOT_LEFT = column_pixels(12) / _CHART_PIXELS
PLOT_WIDTH = SAMPLES * (column_pixels(6.6) + column_pixels(3.4)) / _CHART_PIXELS
# The legend beside the title, as fractions of the chart's width past the
# value labels; the export keeps them (kLegendLeft, kLegendWidth).
LEGEND_LEFT = 0.12
LEGEND_WIDTH = 0.6
# The export continues the pairs past AO for more samples; the columns up to
# sample 100 have the pairs' widths (beyond, the default width).
GROWN_LAST_COL = SAMPLE_FIRST_COL + 2 * 100 - 1   # GS


def sample_columns():
    return range(SAMPLE_FIRST_COL, SAMPLE_LAST_COL + 1, 2)


def build_control_chart():
    wb, ws = new_workbook("Template")
    ws.sheet_view.showGridLines = False
    ws.sheet_view.zoomScale = 85

    ws.column_dimensions["A"].width = 12
    for col in range(SAMPLE_FIRST_COL, GROWN_LAST_COL + 1):
        # The left column of a pair holds the sample's values; the right one
        # only widens the merged date, shift, operator and remark cells.
        width = 6.6 if col % 2 == 0 else 3.4
        ws.column_dimensions[get_column_letter(col)].width = width
    # Cp and Cpk stand in AP, where sample 21 starts when the export adds
    # pairs: it is as wide as the other pairs' left columns, so that every
    # printed page holds as many samples.

    # Company cell, overwritten by the export; the sheet title sits beside it.
    label(ws, "A1", "Company", font=TITLE_FONT)
    label(ws, "P1", "PROCESS CONTROL CHART (X-bar and R)", font=TITLE_FONT,
          align=CENTER, merge_to="AD1")

    # Header block.
    label(ws, "A3", "Part No.")
    label(ws, "A4", "Part Name")
    label(ws, "A5", "Customer")
    value_cell(ws, "C3", "K3")
    value_cell(ws, "C4", "K4")
    value_cell(ws, "C5", "K5")
    label(ws, "L3", "Parameter", merge_to="O3")
    label(ws, "L4", "LSL/USL", merge_to="O4")
    label(ws, "L5", "Frequency", merge_to="N5")
    value_cell(ws, "P3", "AA3")
    value_cell(ws, "P4", "AA4")
    value_cell(ws, "O5", "AA5")
    label(ws, "AB3", "Machine", merge_to="AE3")
    label(ws, "AB4", "Process", merge_to="AE4")
    value_cell(ws, "AF3", "AP3")
    value_cell(ws, "AF4", "AP4")

    # Sample headers: the export merges each pair and sets its number format.
    for row, text in ((6, "Date"), (7, "Shift"), (8, "Operator"), (9, "Remarks")):
        label(ws, f"A{row}", text, font=SMALL_BOLD)
    grid(ws, "B6:AO9")
    for col in sample_columns():
        ws.cell(6, col).number_format = "dd-mmm-yyyy"
        for row in (7, 8, 9):
            ws.cell(row, col).number_format = "@"

    # Readings grid with its sample numbers (also the charts' categories).
    label(ws, "A41", "Sample", font=SMALL_BOLD)
    for i, col in enumerate(sample_columns(), 1):
        cell = ws.cell(41, col, i)
        cell.font = SMALL_BOLD
    grid(ws, "B41:AO41", font=SMALL_BOLD)
    for c in range(SAMPLE_FIRST_COL, SAMPLE_LAST_COL + 1):
        ws.cell(41, c).fill = HEAD_FILL
    for i, row in enumerate(range(42, 47), 1):
        label(ws, f"A{row}", f"X{i}", font=SMALL_BOLD)
    label(ws, "A47", "X-bar", font=SMALL_BOLD)
    label(ws, "A48", "Range", font=SMALL_BOLD)
    grid(ws, "B42:AO48")
    for c in range(SAMPLE_FIRST_COL, SAMPLE_LAST_COL + 1):
        ws.cell(47, c).font = SMALL_BOLD
        ws.cell(48, c).font = SMALL_BOLD

    # Statistics cells: labels to their left.
    label(ws, "A50", "Control limits", font=LABEL_FONT)
    label(ws, "L50", "UCL X-bar", merge_to="O50", align=RIGHT)
    label(ws, "L51", "LCL X-bar", merge_to="O51", align=RIGHT)
    value_cell(ws, "P50", "S50")
    value_cell(ws, "P51", "S51")
    label(ws, "U50", "UCL R", merge_to="X50", align=RIGHT)
    label(ws, "U51", "LCL R", merge_to="X51", align=RIGHT)
    value_cell(ws, "Y50", "AA50")
    value_cell(ws, "Y51", "AA51")
    label(ws, "AB50", "X double bar", merge_to="AE50", align=RIGHT)
    label(ws, "AB51", "R bar", merge_to="AE51", align=RIGHT)
    label(ws, "AB52", "Std. deviation", merge_to="AE52", align=RIGHT)
    value_cell(ws, "AF50", "AH50")
    value_cell(ws, "AF51", "AH51")
    value_cell(ws, "AF52", "AH52")
    label(ws, "AL50", "Cp", merge_to="AO50", align=RIGHT)
    label(ws, "AL51", "Cpk", merge_to="AO51", align=RIGHT)
    value_cell(ws, "AP50", number_format="0.00")
    value_cell(ws, "AP51", number_format="0.00")
    label(ws, "AK53", "From date", merge_to="AN53", align=RIGHT)
    value_cell(ws, "AO53", "AP53")

    # Limit rows, repeated across every sample pair by the export; the charts'
    # limit and centre lines read them.
    label(ws, "A57", "Chart lines", font=LABEL_FONT)
    limit_rows = ((58, "UCL X-bar"), (59, "LCL X-bar"), (60, "UCL R"),
                  (61, "LCL R"), (62, "X double bar"), (63, "R bar"))
    for row, text in limit_rows:
        label(ws, f"A{row}", text, font=SMALL_BOLD)
    grid(ws, "B58:AO63")
    capability_block(ws)
    specification_rows(ws)

    xbar = control_line_chart(ws, "X-bar chart", [
        line_series(ws, 47, "X-bar", "1F4E79", width_pt=1.75, marker="circle"),
        line_series(ws, 58, "UCL", "C00000", dash="dash"),
        line_series(ws, 59, "LCL", "C00000", dash="dash"),
        line_series(ws, 62, "X double bar", "00B050"),
    ] + specification_series(ws))
    xbar.anchor = two_cell_anchor(0, 9, 42, 25)
    ws.add_chart(xbar)

    # The export renames series 1 of this chart, so the centre line comes first.
    rng = control_line_chart(ws, "Range chart", [
        line_series(ws, 63, "R Bar", "00B050"),
        line_series(ws, 48, "Range", "7030A0", width_pt=1.75, marker="diamond"),
        line_series(ws, 60, "UCL R", "C00000", dash="dash"),
        line_series(ws, 61, "LCL R", "C00000", dash="dash"),
    ])
    rng.anchor = two_cell_anchor(0, 25, 42, 40)
    ws.add_chart(rng)

    one_landscape_page(ws, f"A1:AP{SPEC_ROWS[-1][0]}")
    row_heights(ws, SPEC_ROWS[-1][0] + 1, ROW_HEIGHT, spacers=(2, 49, 56, SPEC_ROWS[-1][0] + 1))
    return wb


# Capability of both kinds, a block of its own below the sheet's own Cp and
# Cpk: the export writes each figure, or "-" where there is nothing to compute.
CAPABILITY_ROWS = ((54, "Within subgroups", "Cp", "Cpk"), (55, "Overall", "Pp", "Ppk"))


def capability_block(ws):
    label(ws, "A53", "Capability", font=LABEL_FONT)
    for row, kind, potential, actual in CAPABILITY_ROWS:
        label(ws, f"A{row}", kind, font=SMALL_BOLD, merge_to=f"C{row}")
        for first, text in ((4, "Sigma"), (8, potential), (12, actual)):
            label(ws, f"{get_column_letter(first)}{row}", text, align=RIGHT,
                  merge_to=f"{get_column_letter(first + 1)}{row}")
            ref = f"{get_column_letter(first + 2)}{row}"
            value_cell(ws, ref, f"{get_column_letter(first + 3)}{row}",
                       number_format="General" if first == 4 else "0.00", align=RIGHT)
            ws[ref] = "-"


# The specification limits as lines of the X-bar chart, rows of their own
# beside the limit rows, filled by the export like them (empty for a side the
# parameter does not have).
SPEC_ROWS = ((64, "LSL"), (65, "USL"))


def specification_rows(ws):
    for row, text in SPEC_ROWS:
        label(ws, f"A{row}", text, font=SMALL_BOLD)
    grid(ws, f"B{SPEC_ROWS[0][0]}:AO{SPEC_ROWS[-1][0]}")


def specification_series(ws):
    return [line_series(ws, row, text, "ED7D31", width_pt=2.25, dash="lgDashDot")
            for row, text in SPEC_ROWS]


# ---------------------------------------------------------------- histogram

GRID = "$B$35:$K$54"
CLASSES = 10
CLASS_FIRST_ROW = 21
# The limits every count, class and capability figure uses. The export writes
# them on every sheet as the numbers it colours the readings by (empty for an
# absent limit); the header's USL and LSL cells are only shown, and only under
# the customer switch, so no formula reads them.
LSL_NUM = "$K$21"
USL_NUM = "$K$22"
# The top of the class range: the highest reading, or the USL above it.
CLASSES_TO = f"IF(ISNUMBER({USL_NUM}),MAX($C$14,{USL_NUM}),$C$14)"


def build_histogram():
    wb, ws = new_workbook("PCS")
    ws.sheet_view.showGridLines = False
    widths = {"A": 13, "B": 10, "C": 10, "D": 10, "E": 10, "F": 10,
              "G": 10, "H": 12, "I": 12, "J": 10, "K": 10}
    for col, width in widths.items():
        ws.column_dimensions[col].width = width

    label(ws, "A1", "HISTOGRAM", font=TITLE_FONT)

    # Header labels; the export writes the value cells.
    header = (
        ("A2", "Parameter", "C2", "F2"), ("A3", "Part No.", "C3", "F3"),
        ("A4", "Customer", "C4", "F4"), ("A5", "USL", "C5", None),
        ("A6", "LSL", "C6", None),
        ("G2", "Month", "I2", "K2"), ("G3", "Machine No.", "I3", "K3"),
        ("G4", "Instrument No.", "I4", "K4"), ("G5", "Process", "I5", "K5"),
        ("D7", "Sample size", "F7", None),
    )
    for label_ref, text, value_ref, merge_to in header:
        label(ws, label_ref, text)
        value_cell(ws, value_ref, merge_to)

    # Statistics of the grid.
    label(ws, "A9", "Statistics", font=LABEL_FONT)
    stats = (
        (10, "Count", f"=COUNT({GRID})", "0"),
        (11, "Mean", f'=IF(C10>0,AVERAGE({GRID}),"")', "0.0000"),
        (12, "Std. deviation", f'=IF(C10>1,STDEV({GRID}),"")', "0.0000"),
        (13, "Minimum", f'=IF(C10>0,MIN({GRID}),"")', "General"),
        (14, "Maximum", f'=IF(C10>0,MAX({GRID}),"")', "General"),
        (15, "Cp", f'=IF(AND(ISNUMBER(C12),ISNUMBER({LSL_NUM}),ISNUMBER({USL_NUM})),'
                   f'IF(C12>0,({USL_NUM}-{LSL_NUM})/(6*C12),""),"")', "0.00"),
        # A one-sided parameter has one limit: its Cpk is that side's index.
        (16, "Cpk", f'=IF(AND(ISNUMBER(C12),OR(ISNUMBER({LSL_NUM}),ISNUMBER({USL_NUM}))),'
                    f'IF(C12>0,MIN(IF(ISNUMBER({USL_NUM}),{USL_NUM}-C11,C11-{LSL_NUM}),'
                    f'IF(ISNUMBER({LSL_NUM}),C11-{LSL_NUM},{USL_NUM}-C11))/(3*C12),""),"")', "0.00"),
        (17, "Below LSL", f'=IF(AND(C10>0,ISNUMBER({LSL_NUM})),'
                          f'COUNTIF({GRID},"<"&{LSL_NUM}),0)', "0"),
        (18, "Above USL", f'=IF(AND(C10>0,ISNUMBER({USL_NUM})),'
                          f'COUNTIF({GRID},">"&{USL_NUM}),0)', "0"),
    )
    for row, text, formula, fmt in stats:
        label(ws, f"A{row}", text)
        ws.merge_cells(f"A{row}:B{row}")
        cell = ws.cell(row, 3, formula)
        cell.number_format = fmt
        cell.font = VALUE_FONT
        cell.alignment = RIGHT
        cell.border = UNDERLINE

    label(ws, "I20", "Working values", font=SMALL_BOLD)
    label(ws, "I21", "LSL (number)", merge_to="J21")
    label(ws, "I22", "USL (number)", merge_to="J22")
    label(ws, "I23", "Class width", merge_to="J23")
    label(ws, "I24", "Classes from", merge_to="J24")
    # The classes run from the smaller of the lowest reading and the LSL to
    # the larger of the highest reading and the USL, so that both limit
    # lines stand inside the chart's class axis.
    ws["K23"] = f'=IF(C10>0,({CLASSES_TO}-K24)/{CLASSES},"")'
    ws["K24"] = f'=IF(C10>0,IF(ISNUMBER({LSL_NUM}),MIN(C13,{LSL_NUM}),C13),"")'
    for ref in ("K21", "K22", "K23", "K24"):
        ws[ref].font = VALUE_FONT
        ws[ref].alignment = RIGHT
        ws[ref].border = UNDERLINE
        ws[ref].number_format = "General"
    # Series name of the bars within the limits: shows the limits in the legend.
    label(ws, "I25", "Chart legend", font=SMALL_BOLD)
    ws["I26"] = (f'=IF(AND(ISNUMBER({LSL_NUM}),ISNUMBER({USL_NUM})),'
                 f'"Within "&{LSL_NUM}&" to "&{USL_NUM},"Readings")')
    ws["I27"] = "Outside the limits"
    for ref in ("I26", "I27"):
        ws[ref].font = SMALL_FONT

    # Class table: ten equal classes from K24 to the top of the range; each
    # class holds its lower bound, the last one its upper bound as well.
    first, last = CLASS_FIRST_ROW, CLASS_FIRST_ROW + CLASSES - 1
    label(ws, "A20", "Class", font=SMALL_BOLD, align=CENTER)
    for ref, text in (("B20", "From"), ("C20", "To"), ("D20", "Midpoint"),
                      ("E20", "Count"), ("F20", "Within"), ("G20", "Outside")):
        label(ws, ref, text, font=SMALL_BOLD, align=CENTER)
    for c in range(1, 8):
        ws.cell(20, c).fill = HEAD_FILL
    for i in range(1, CLASSES + 1):
        r = first + i - 1
        ws.cell(r, 1, i)
        ws.cell(r, 2, f'=IF($C$10>0,$K$24+{i - 1}*$K$23,"")')
        upper = CLASSES_TO if i == CLASSES else f"$K$24+{i}*$K$23"
        ws.cell(r, 3, f'=IF($C$10>0,{upper},"")')
        ws.cell(r, 4, f'=IF($C$10>0,(B{r}+C{r})/2,"")')
        top = "<=" if i == CLASSES else "<"
        in_class = f'{GRID},">="&B{r},{GRID},"{top}"&C{r}'
        ws.cell(r, 5, f'=IF($C$10>0,COUNTIFS({in_class}),0)')
        ws.cell(r, 6, f'=IF($C$10=0,0,IF(AND(ISNUMBER({LSL_NUM}),ISNUMBER({USL_NUM})),'
                      f'COUNTIFS({in_class},{GRID},">="&{LSL_NUM},{GRID},"<="&{USL_NUM}),'
                      f'E{r}))')
        ws.cell(r, 7, f"=E{r}-F{r}")
    grid(ws, f"A20:G{last}", font=SMALL_FONT)
    for r in range(first, last + 1):
        for c in (2, 3, 4):
            ws.cell(r, c).number_format = "0.0000"
    label(ws, f"A{last + 1}", "Total", font=SMALL_BOLD, align=CENTER)
    ws.cell(last + 1, 5, f"=SUM(E{first}:E{last})")
    ws.cell(last + 1, 6, f"=SUM(F{first}:F{last})")
    ws.cell(last + 1, 7, f"=SUM(G{first}:G{last})")
    grid(ws, f"A{last + 1}:G{last + 1}", font=SMALL_BOLD)
    normal_curve_column(ws)
    specification_positions(ws)

    # Reading grid, filled column by column by the export. For more readings
    # than it holds the export inserts rows in front of its last row, so every
    # formula over the grid and the print area take them in.
    label(ws, "A33", "Readings", font=LABEL_FONT)
    label(ws, "A34", "Row / Column", font=SMALL_BOLD, align=CENTER)
    for c in range(2, 12):
        ws.cell(34, c, c - 1).font = SMALL_BOLD
        ws.cell(34, c).alignment = CENTER
        ws.cell(34, c).fill = HEAD_FILL
    ws.cell(34, 1).fill = HEAD_FILL
    for r in range(35, 55):
        ws.cell(r, 1, r - 34)
    grid(ws, "A34:A54", font=SMALL_BOLD)
    grid(ws, "B35:K54", font=VALUE_FONT)

    chart = BarChart()
    chart.type = "col"
    chart.grouping = "stacked"
    chart.overlap = 100
    chart.gapWidth = 15
    chart.style = 2
    within = Series(Reference(ws, min_col=6, min_row=first, max_row=last),
                    title_from_data=False)
    within.tx = series_name_ref(ws, "$I$26")
    within.graphicalProperties = GraphicalProperties(solidFill="5B9BD5")
    within.graphicalProperties.line.solidFill = "1F4E79"
    outside = Series(Reference(ws, min_col=7, min_row=first, max_row=last),
                     title_from_data=False)
    outside.tx = series_name_ref(ws, "$I$27")
    outside.graphicalProperties = GraphicalProperties(solidFill="FF0000")
    outside.graphicalProperties.line.solidFill = "C00000"
    chart.series.append(within)
    chart.series.append(outside)
    chart.set_categories(Reference(ws, min_col=4, min_row=first, max_row=last))
    chart += normal_curve_series(ws)
    chart += specification_lines(ws)
    chart.x_axis.title = "Class midpoint"
    chart.y_axis.title = "Readings"
    chart.x_axis.number_format = "0.000"
    chart.x_axis.delete = False
    chart.y_axis.delete = False
    chart.legend.position = "b"
    chart.anchor = two_cell_anchor(3, 8, 11, 19)
    ws.add_chart(chart)

    one_landscape_page(ws, "A1:K54")
    row_heights(ws, 54, 12.75)
    return wb


# The normal density of the grid's mean and standard deviation at each class
# midpoint, scaled to the class counts (count x class width x density), so
# that it overlays the bars on their own scale. Empty without a spread: a
# value the chart cannot draw, and no error value in the sheet.
NORMAL_COL = 8   # H


def normal_curve_column(ws):
    first, last = CLASS_FIRST_ROW, CLASS_FIRST_ROW + CLASSES - 1
    label(ws, "H20", "Normal curve", font=SMALL_BOLD, align=CENTER)
    ws["H20"].fill = HEAD_FILL
    for r in range(first, last + 1):
        ws.cell(r, NORMAL_COL,
                f'=IF(AND(ISNUMBER($C$12),ISNUMBER($K$23)),IF($C$12>0,'
                f'$C$10*$K$23*EXP(-0.5*((D{r}-$C$11)/$C$12)^2)/($C$12*SQRT(2*PI())),""),"")')
    grid(ws, f"H{first}:H{last}", font=SMALL_FONT, number_format="0.00")
    ws.column_dimensions["H"].width = 12


def normal_curve_series(ws):
    first, last = CLASS_FIRST_ROW, CLASS_FIRST_ROW + CLASSES - 1
    curve = LineChart()
    series = Series(Reference(ws, min_col=NORMAL_COL, min_row=first, max_row=last), title_from_data=False)
    series.tx = series_name_ref(ws, "$H$20")
    series.smooth = True
    series.marker.symbol = "none"
    series.graphicalProperties = GraphicalProperties(ln=LineProperties(solidFill="404040", w=2 * 12700))
    curve.series.append(series)
    return curve


# LSL and USL as vertical lines over the bars. The bars stand on a category
# axis, one class each; the lines are drawn on hidden secondary axes whose x
# runs in class units (class i from i - 0.5 to i + 0.5), so a limit sits where
# it falls among the classes, which reach out to both limits (K24, K23), so
# neither line ever lies off the scale. Each line runs from 0 to the tallest
# bar or curve point.
SPEC_POSITIONS = (("LSL", LSL_NUM, 29), ("USL", USL_NUM, 31))


def specification_positions(ws):
    label(ws, "I28", "Limit lines", font=SMALL_BOLD)
    for text, limit, row in SPEC_POSITIONS:
        ws[f"I{row}"] = f'=IF(ISNUMBER({limit}),"{text} "&{limit},"{text}")'
        ws[f"I{row}"].font = SMALL_FONT
        for r, height in ((row, 0), (row + 1, "=MAX($E$21:$E$30,$H$21:$H$30)")):
            # -1 lies off the scale: no line, and no error value in the sheet.
            ws[f"J{r}"] = (f'=IF(AND(ISNUMBER({limit}),ISNUMBER($K$23)),'
                           f'IF($K$23>0,0.5+({limit}-$K$24)/$K$23,-1),-1)')
            ws[f"K{r}"] = height
            for ref in (f"J{r}", f"K{r}"):
                ws[ref].font = SMALL_FONT
                ws[ref].number_format = "0.000"


def specification_lines(ws):
    lines = ScatterChart()
    lines.scatterStyle = "line"
    for text, _, row in SPEC_POSITIONS:
        series = Series(Reference(ws, min_col=11, min_row=row, max_row=row + 1),
                        Reference(ws, min_col=10, min_row=row, max_row=row + 1), title_from_data=False)
        series.tx = series_name_ref(ws, f"$I${row}")
        series.marker.symbol = "none"
        series.smooth = False
        series.graphicalProperties = GraphicalProperties(
            ln=LineProperties(solidFill="ED7D31", w=int(2.25 * 12700), prstDash="dash"))
        lines.series.append(series)
    lines.x_axis.axId = 500
    lines.y_axis.axId = 600
    lines.x_axis.scaling.min = 0.5
    lines.x_axis.scaling.max = CLASSES + 0.5
    lines.y_axis.scaling.min = 0
    lines.x_axis.crossAx = 600
    lines.y_axis.crossAx = 500
    lines.x_axis.axPos = "b"
    lines.y_axis.axPos = "r"
    lines.y_axis.crosses = "max"
    for axis in (lines.x_axis, lines.y_axis):
        axis.delete = True
        axis.majorGridlines = None
    return lines


def series_name_ref(ws, cell):
    return SeriesLabel(strRef=StrRef(f"'{ws.title}'!{cell}"))


# ---------------------------------------------------------------- packaging

NS = {
    "xdr": "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing",
    "c": "http://schemas.openxmlformats.org/drawingml/2006/chart",
    "a": "http://schemas.openxmlformats.org/drawingml/2006/main",
    "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
}
for _prefix, _uri in NS.items():
    ElementTree.register_namespace(_prefix, _uri)
XML_DECLARATION = b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'


def with_conventional_prefixes(root):
    """Serialises drawing and chart parts with the usual xdr:, c: and a: prefixes."""
    return XML_DECLARATION + ElementTree.tostring(root, encoding="utf-8", xml_declaration=False)


def name_chart_frames(drawing_xml):
    """Gives the chart frames the names the exports address: "Chart 1", "Chart 2"."""
    root = ElementTree.fromstring(drawing_xml)
    frames = root.iter(f"{{{NS['xdr']}}}graphicFrame")
    for number, frame in enumerate(frames, 1):
        props = frame.find(f"{{{NS['xdr']}}}nvGraphicFramePr/{{{NS['xdr']}}}cNvPr")
        props.set("id", str(number + 1))
        props.set("name", f"Chart {number}")
    return with_conventional_prefixes(root)


def chart_part(chart_xml):
    return with_conventional_prefixes(ElementTree.fromstring(chart_xml))


def fixed_core_properties(core_xml):
    stamp = FIXED_TIME.strftime("%Y-%m-%dT%H:%M:%SZ")
    return re.sub(r"(<dcterms:(?:created|modified)\b[^>]*>)[^<]*(<)",
                  lambda m: f"{m.group(1)}{stamp}{m.group(2)}", core_xml)


def repackage(raw):
    """Rewrites the saved package with fixed entry times and named chart frames."""
    out = io.BytesIO()
    with zipfile.ZipFile(io.BytesIO(raw)) as src, \
            zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as dst:
        for info in src.infolist():
            data = src.read(info.filename)
            if re.fullmatch(r"xl/drawings/drawing\d+\.xml", info.filename):
                data = name_chart_frames(data)
            elif re.fullmatch(r"xl/charts/chart\d+\.xml", info.filename):
                data = chart_part(data)
            elif info.filename == "xl/workbook.xml":
                # An empty protection element protects nothing; leave it out.
                data = data.replace(b"<workbookProtection/>", b"")
            elif info.filename == "docProps/core.xml":
                data = fixed_core_properties(data.decode("utf-8")).encode("utf-8")
            entry = zipfile.ZipInfo(info.filename, date_time=ZIP_TIME)
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.external_attr = 0o644 << 16
            dst.writestr(entry, data, compresslevel=9)
    return out.getvalue()


def save(wb, path):
    buffer = io.BytesIO()
    wb.save(buffer)
    data = repackage(buffer.getvalue())
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def main(argv):
    outdir = argv[1] if len(argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(outdir, exist_ok=True)
    save(build_histogram(), os.path.join(outdir, HISTOGRAM_FILE))
    save(build_control_chart(), os.path.join(outdir, CONTROL_CHART_FILE))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
