/*
 * Builds a small workbook package as strings of XML, zips it, opens it through the library and
 * reads parts back out of saved packages. FixtureParts assembles a map from part name to content,
 * with the sheets and charts made by helper functions and the rest held as constants. Pack turns
 * that map into bytes, so a test can edit the map in between. The parts refer to each other by
 * relationship ids, style indexes and shared string indexes, so a change in one constant usually
 * needs a matching change in another.
 */
#include "platform/xlsx/fixture.h"

#include <vector>

#include "brenlow/xlsx.h"
#include "package.h"

namespace brenlow::xlsx {

// Prints each field whatever the type is, with the type as its bare number, so a mismatch shows
// even in a field that the type does not use.
void PrintTo(const CellValue& v, std::ostream* os) {
  *os << "{type " << static_cast<int>(v.type) << ", " << v.number << ", " << v.boolean << ", \"" << v.text << "\"}";
}

}  // namespace brenlow::xlsx

namespace brenlow::xlsx::testing {
namespace {

// The XML declaration that opens the parts. ChartXml and the sheet builders add it themselves,
// while the constants kDrawing, kStyles and kSharedStrings lack it and get it in FixtureParts.
const char* kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// One line of a chart. The place in the vector sets the order in the markup, while idx and order
// are written as given, so the two orders can differ.
struct SeriesSpec {
  int idx, order;
  const char* name;
  // The row on Template that holds the label in column A and the values in B to AO.
  int row;
};

// Writes a line chart with one category axis and one value axis. The title, the series names and
// axis_extra go in unescaped, so they must already be valid XML.
std::string ChartXml(const char* title, const std::vector<SeriesSpec>& series, const char* axis_extra) {
  std::string s = kDecl;
  s += "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
       "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
       "<c:roundedCorners val=\"0\"/><c:chart><c:title><c:tx><c:rich><a:bodyPr/><a:p><a:r><a:t>";
  s += title;
  s += "</a:t></a:r></a:p></c:rich></c:tx><c:overlay val=\"0\"/></c:title><c:autoTitleDeleted val=\"0\"/>"
       "<c:plotArea><c:layout/><c:lineChart><c:grouping val=\"standard\"/><c:varyColors val=\"0\"/>";
  for (const SeriesSpec& sp : series) {
    std::string row = std::to_string(sp.row);
    // Row 58 gives the name reference Template!$A$58 and the values Template!$B$58:$AO$58, while
    // the categories stay on row 6 for every series. The value cache declares 40 points, one for
    // each column from B to AO, but carries no values, so numbers can only come from the cells.
    s += "<c:ser><c:idx val=\"" + std::to_string(sp.idx) + "\"/><c:order val=\"" + std::to_string(sp.order) +
         "\"/><c:tx><c:strRef><c:f>Template!$A$" + row + "</c:f><c:strCache><c:ptCount val=\"1\"/>"
         "<c:pt idx=\"0\"><c:v>" + sp.name + "</c:v></c:pt></c:strCache></c:strRef></c:tx>"
         "<c:spPr><a:ln w=\"19050\"><a:solidFill><a:srgbClr val=\"C00000\"/></a:solidFill></a:ln></c:spPr>"
         "<c:marker><c:symbol val=\"none\"/></c:marker>"
         "<c:cat><c:numRef><c:f>Template!$B$6:$AO$6</c:f></c:numRef></c:cat>"
         "<c:val><c:numRef><c:f>Template!$B$" + row + ":$AO$" + row + "</c:f><c:numCache><c:formatCode>General"
         "</c:formatCode><c:ptCount val=\"40\"/></c:numCache></c:numRef></c:val><c:smooth val=\"0\"/></c:ser>";
  }
  // The chart names its axes by the ids 501 and 502, and each axis names the other as the one it
  // crosses, so the ids must change together.
  s += "<c:marker val=\"1\"/><c:axId val=\"501\"/><c:axId val=\"502\"/></c:lineChart>"
       "<c:catAx><c:axId val=\"501\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:delete val=\"0\"/>"
       "<c:axPos val=\"b\"/><c:numFmt formatCode=\"General\" sourceLinked=\"1\"/><c:tickLblPos val=\"nextTo\"/>"
       "<c:crossAx val=\"502\"/><c:crosses val=\"autoZero\"/><c:auto val=\"1\"/><c:lblAlgn val=\"ctr\"/>"
       "<c:lblOffset val=\"100\"/></c:catAx>"
       "<c:valAx><c:axId val=\"502\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling>"
       "<c:delete val=\"0\"/><c:axPos val=\"l\"/><c:majorGridlines/><c:numFmt formatCode=\"General\" "
       "sourceLinked=\"1\"/><c:tickLblPos val=\"nextTo\"/><c:crossAx val=\"501\"/><c:crosses val=\"autoZero\"/>"
       "<c:crossBetween val=\"between\"/>";
  // Extra settings go at the end of the value axis, after crossBetween, where the chart schema
  // expects majorUnit and dispUnits.
  s += axis_extra;
  s += "</c:valAx></c:plotArea><c:plotVisOnly val=\"1\"/><c:dispBlanksAs val=\"span\"/></c:chart>"
       "</c:chartSpace>";
  return s;
}

// Builds one cell element from raw XML in body. Style 0 is left out because it is the default, and
// without a type the value is read as a number.
std::string Cell(const std::string& ref, const std::string& body, int style = 0, const char* type = nullptr) {
  std::string s = "<c r=\"" + ref + "\"";
  if (style) s += " s=\"" + std::to_string(style) + "\"";
  if (type) s += std::string(" t=\"") + type + "\"";
  // An empty body gives a self-closed cell, which carries a format but no value: Cell("B3", "", 1)
  // gives <c r="B3" s="1"/>.
  if (body.empty()) return s + "/>";
  return s + ">" + body + "</c>";
}

// Writes the Template sheet with its rows in rising order, as the format requires. The filler
// starts at row 10 and the fixed rows resume at 58, so at most 48 filler rows fit between them.
std::string TemplateSheetXml(int filler_rows) {
  std::string s = kDecl;
  // Columns 2 to 41, B to AO, share one col element with style 1, so cells that are not written
  // out still have a format from their column. The insertion tests look for this span in the saved
  // sheet, shifted and widened.
  s += "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
       "<sheetPr><pageSetUpPr fitToPage=\"1\"/></sheetPr><dimension ref=\"A1:AO63\"/>"
       "<sheetViews><sheetView tabSelected=\"1\" zoomScale=\"85\" workbookViewId=\"0\"/></sheetViews>"
       "<sheetFormatPr defaultRowHeight=\"15\"/>"
       "<cols><col min=\"1\" max=\"1\" width=\"14.5\" customWidth=\"1\"/>"
       "<col min=\"2\" max=\"41\" width=\"5.25\" customWidth=\"1\" style=\"1\"/></cols><sheetData>";
  // With type "s" the value is an index into kSharedStrings, so 0 means "Company". B1 carries its
  // text inline instead, so both ways of storing text are read.
  s += "<row r=\"1\" ht=\"24\" customHeight=\"1\">" + Cell("A1", "<v>0</v>", 3, "s") +
       Cell("B1", "<is><t>Control chart</t></is>", 0, "inlineStr") + "</row>";
  s += "<row r=\"3\">" + Cell("A3", "<v>1</v>", 0, "s") + Cell("B3", "", 1) + "</row>";
  // A fraction, a whole number and a boolean, which the formulas in the next rows refer to.
  s += "<row r=\"5\">" + Cell("A5", "<v>2.5</v>") + Cell("B5", "<v>7</v>") + Cell("C5", "<v>1</v>", 0, "b") +
       "</row>";
  // The formulas name their own sheet both bare and in quotes, refer to Notes, and use an
  // unqualified range, so renaming, copying and inserting meet each form. The cached 14 in A6 is
  // B5 times two.
  s += "<row r=\"6\">" + Cell("A6", "<f>Template!B5*2</f><v>14</v>") +
       Cell("B6", "<f>'Template'!A5+Notes!A1</f><v>3</v>") + Cell("C6", "<f>SUM(B5:C5)</f><v>7</v>", 2) + "</row>";
  // A shared formula group: B7 is the anchor, C7 and D7 shift from it.
  s += "<row r=\"7\">" + Cell("B7", "<f t=\"shared\" ref=\"B7:D7\" si=\"0\">B5+1</f><v>8</v>") +
       Cell("C7", "<f t=\"shared\" si=\"0\"/><v>1</v>") + Cell("D7", "<f t=\"shared\" si=\"0\"/><v>1</v>") +
       "</row>";
  // A8 points at the rich text string, whose runs join to "Rich text", and B8 holds an error
  // value, which has a cell type of its own.
  s += "<row r=\"8\">" + Cell("A8", "<v>3</v>", 0, "s") + Cell("B8", "<v>#DIV/0!</v>", 0, "e") + "</row>";
  // Each filler row has 40 empty cells with style 1, in columns 2 to 41. With filler_rows at 2,
  // rows 10 and 11 are written.
  for (int r = 10; r < 10 + filler_rows; ++r) {
    s += "<row r=\"" + std::to_string(r) + "\">";
    for (int c = 2; c <= 41; ++c) s += Cell(ColumnName(c) + std::to_string(r), "", 1);
    s += "</row>";
  }
  // Six rows with their own height, each with the label "Limit " and a formatted cell in B. The
  // charts take their limit lines from some of these rows, and the insertion test expects new rows
  // between them to take over the height and formats but not the label.
  for (int r = 58; r <= 63; ++r) {
    s += "<row r=\"" + std::to_string(r) + "\" ht=\"12.75\" customHeight=\"1\">" +
         Cell("A" + std::to_string(r), "<v>2</v>", 0, "s") + Cell("B" + std::to_string(r), "", 2) + "</row>";
  }
  // The elements after sheetData must keep this order, which the worksheet schema fixes. The
  // insertion tests splice extra elements in by searching for tags such as
  // </conditionalFormatting> and "<drawing ", so a change in their spelling makes those tests
  // fail. The drawing's rId1 is resolved by the relationship part of this sheet.
  s += "</sheetData><mergeCells count=\"2\"><mergeCell ref=\"B1:K1\"/><mergeCell ref=\"A3:A4\"/></mergeCells>"
       "<conditionalFormatting sqref=\"B5\"><cfRule type=\"expression\" dxfId=\"0\" priority=\"1\">"
       "<formula>Template!$B$5&gt;10</formula></cfRule></conditionalFormatting>"
       "<pageMargins left=\"0.3\" right=\"0.3\" top=\"0.4\" bottom=\"0.4\" header=\"0.2\" footer=\"0.2\"/>"
       "<pageSetup paperSize=\"9\" orientation=\"landscape\" fitToHeight=\"1\"/>"
       "<drawing r:id=\"rId1\"/></worksheet>";
  return s;
}

// Writes the second sheet. C1 has Template!B5 once as a reference and once inside a text literal,
// so a test can see that only the reference moves. The & operator has to be escaped as &amp; here.
// B1 and C1 have no cached value, and D1 has a value element with nothing in it.
std::string NotesSheetXml() {
  std::string s = kDecl;
  s += "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
       "<sheetViews><sheetView workbookViewId=\"0\"/></sheetViews><sheetData>"
       "<row r=\"1\">" + Cell("A1", "<v>1</v>") + Cell("B1", "<f>Template!B5</f>") +
       Cell("C1", "<f>SUM(Template!B5:C5)&amp;\"Template!B5\"</f>") + Cell("D1", "<v></v>") + "</row>"
       "</sheetData></worksheet>";
  return s;
}

// Two chart frames, placed by 0-based cells: row 9 is sheet row 10, and an end at row 24 with
// offset 0 is the top edge of row 25. The second frame runs from row 26 to the top of row 41.
// Tests find the charts by the names given here, and rId1 and rId2 lead to the chart parts through
// the drawing's relationships.
const char* kDrawing =
    "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
    "<xdr:twoCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>9</xdr:row>"
    "<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>40</xdr:col><xdr:colOff>0</xdr:colOff>"
    "<xdr:row>24</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:graphicFrame macro=\"\">"
    "<xdr:nvGraphicFramePr><xdr:cNvPr id=\"2\" name=\"Chart 1\"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr>"
    "<xdr:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/></xdr:xfrm><a:graphic>"
    "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\">"
    "<c:chart xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" r:id=\"rId1\"/>"
    "</a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:twoCellAnchor>"
    "<xdr:twoCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>25</xdr:row>"
    "<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>40</xdr:col><xdr:colOff>0</xdr:colOff>"
    "<xdr:row>40</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:graphicFrame macro=\"\">"
    "<xdr:nvGraphicFramePr><xdr:cNvPr id=\"3\" name=\"Chart 2\"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr>"
    "<xdr:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/></xdr:xfrm><a:graphic>"
    "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\">"
    "<c:chart xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" r:id=\"rId2\"/>"
    "</a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>";

// Cells choose a format by its position in cellXfs: 0 is plain, 1 has a thin border, 2 adds the
// format 0.000 and centring to that border, and 3 is bold at size 12. A new format belongs at the
// end, since one put in between would renumber those after it. The single dxf is the red font that
// the conditional format on B5 uses as dxfId 0.
const char* kStyles =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"0.000\"/></numFmts>"
    "<fonts count=\"2\"><font><sz val=\"10\"/><color theme=\"1\"/><name val=\"Arial\"/></font>"
    "<font><b/><sz val=\"12\"/><name val=\"Arial\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"2\"><border><left/><right/><top/><bottom/><diagonal/></border>"
    "<border><left style=\"thin\"/><right style=\"thin\"/><top style=\"thin\"/><bottom style=\"thin\"/>"
    "<diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"4\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"1\" xfId=\"0\" applyBorder=\"1\"/>"
    "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"1\" xfId=\"0\" applyNumberFormat=\"1\" "
    "applyAlignment=\"1\"><alignment horizontal=\"center\"/></xf>"
    "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
    "<dxfs count=\"1\"><dxf><font><color rgb=\"FFFF0000\"/></font></dxf></dxfs>"
    "</styleSheet>";

// Cells refer to these by position: 0 "Company", 1 "Part No.", 2 "Limit " and 3 the two runs of
// "Rich text". The attribute xml:space keeps the blank at the end of "Limit " and the one in front
// of "text".
const char* kSharedStrings =
    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"4\" uniqueCount=\"4\">"
    "<si><t>Company</t></si><si><t>Part No.</t></si><si><t xml:space=\"preserve\">Limit </t></si>"
    "<si><r><rPr><b/></rPr><t>Rich</t></r><r><t xml:space=\"preserve\"> text</t></r></si></sst>";

}  // namespace

// Keys are paths without a leading slash, whereas the content type list names the same parts with
// one. A part added here also needs an Override there, or it counts as plain application/xml, and
// a relationship from the part that uses it.
std::map<std::string, std::string> FixtureParts(const FixtureOptions& o) {
  // A template and an ordinary workbook differ here only in the content type of the workbook part.
  const std::string main_type = o.as_template
                                    ? "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml"
                                    : "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
  std::map<std::string, std::string> p;
  p["[Content_Types].xml"] =
      std::string(kDecl) +
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" + main_type + "\"/>"
      "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
      "<Override PartName=\"/xl/worksheets/sheet2.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
      "<Override PartName=\"/xl/drawings/drawing1.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.drawing+xml\"/>"
      "<Override PartName=\"/xl/charts/chart1.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.drawingml.chart+xml\"/>"
      "<Override PartName=\"/xl/charts/chart2.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.drawingml.chart+xml\"/>"
      "<Override PartName=\"/xl/charts/style1.xml\" ContentType=\"application/vnd.ms-office.chartstyle+xml\"/>"
      "<Override PartName=\"/xl/charts/colors1.xml\" "
      "ContentType=\"application/vnd.ms-office.chartcolorstyle+xml\"/>"
      "<Override PartName=\"/xl/styles.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
      "<Override PartName=\"/xl/sharedStrings.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
      "<Override PartName=\"/xl/calcChain.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml\"/>"
      "</Types>";
  p["_rels/.rels"] =
      std::string(kDecl) +
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
      "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
  // Sheets are counted from 0 in the order of this list, so localSheetId 0 ties the print area to
  // Template although its sheetId is 1. Limits has no such attribute and belongs to the whole
  // workbook.
  p["xl/workbook.xml"] =
      std::string(kDecl) +
      "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
      "<bookViews><workbookView activeTab=\"0\"/></bookViews><sheets>"
      "<sheet name=\"Template\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Notes\" sheetId=\"2\" r:id=\"rId2\"/>"
      "</sheets><definedNames>"
      "<definedName name=\"_xlnm.Print_Area\" localSheetId=\"0\">Template!$A$1:$AO$63</definedName>"
      "<definedName name=\"Limits\">Template!$B$58:$AO$63</definedName></definedNames>"
      "<calcPr calcId=\"191029\"/></workbook>";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  // The target of the first sheet is relative to xl/, while that of the second is absolute from
  // the package root, so a reader has to resolve both forms.
  p["xl/_rels/workbook.xml.rels"] =
      std::string(kDecl) +
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"" + rel + "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
      "<Relationship Id=\"rId2\" Type=\"" + rel + "worksheet\" Target=\"/xl/worksheets/sheet2.xml\"/>"
      "<Relationship Id=\"rId3\" Type=\"" + rel + "styles\" Target=\"styles.xml\"/>"
      "<Relationship Id=\"rId4\" Type=\"" + rel + "sharedStrings\" Target=\"sharedStrings.xml\"/>"
      "<Relationship Id=\"rId5\" Type=\"" + rel + "calcChain\" Target=\"calcChain.xml\"/></Relationships>";
  p["xl/calcChain.xml"] = std::string(kDecl) +
                          "<calcChain xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                          "<c r=\"A6\" i=\"1\"/></calcChain>";
  p["xl/styles.xml"] = std::string(kDecl) + kStyles;
  p["xl/sharedStrings.xml"] = std::string(kDecl) + kSharedStrings;
  p["xl/worksheets/sheet1.xml"] = TemplateSheetXml(o.filler_rows);
  p["xl/worksheets/sheet2.xml"] = NotesSheetXml();
  // Targets count from the folder of the part that owns the relationships, here xl/worksheets,
  // hence the step up to reach xl/drawings.
  p["xl/worksheets/_rels/sheet1.xml.rels"] =
      std::string(kDecl) +
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"" + rel + "drawing\" Target=\"../drawings/drawing1.xml\"/>"
      "</Relationships>";
  p["xl/drawings/drawing1.xml"] = std::string(kDecl) + kDrawing;
  p["xl/drawings/_rels/drawing1.xml.rels"] =
      std::string(kDecl) +
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"" + rel + "chart\" Target=\"../charts/chart1.xml\"/>"
      "<Relationship Id=\"rId2\" Type=\"" + rel + "chart\" Target=\"../charts/chart2.xml\"/></Relationships>";
  // Here the order in the markup and the order numbers agree. Row 47 lies above the limit rows, so
  // rows inserted at 50 move the UCL series from 58 to 61 and leave the X Bar series where it is.
  p["xl/charts/chart1.xml"] =
      ChartXml("X bar", {{0, 0, "X Bar", 47}, {1, 1, "UCL", 58}, {2, 2, "LCL", 59}, {3, 3, "CL", 62}}, "");
  // The first series in the spreadsheet's order is the second in the markup.
  p["xl/charts/chart2.xml"] =
      ChartXml("Range", {{1, 1, "Range", 48}, {0, 0, "Old name", 63}, {2, 2, "UCL R", 60}},
               "<c:majorUnit val=\"5\"/><c:dispUnits><c:builtInUnit val=\"thousands\"/></c:dispUnits>");
  // Only chart1.xml gets a relationship part, which links it to one style part and one colour
  // part.
  p["xl/charts/_rels/chart1.xml.rels"] =
      std::string(kDecl) +
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"http://schemas.microsoft.com/office/2011/relationships/chartStyle\" "
      "Target=\"style1.xml\"/>"
      "<Relationship Id=\"rId2\" Type=\"http://schemas.microsoft.com/office/2011/relationships/chartColorStyle\" "
      "Target=\"colors1.xml\"/></Relationships>";
  p["xl/charts/style1.xml"] =
      std::string(kDecl) + "<cs:chartStyle xmlns:cs=\"http://schemas.microsoft.com/office/drawing/2012/chartStyle\" "
                           "id=\"227\"/>";
  p["xl/charts/colors1.xml"] =
      std::string(kDecl) + "<cs:colorStyle xmlns:cs=\"http://schemas.microsoft.com/office/drawing/2012/chartStyle\" "
                           "meth=\"cycle\" id=\"10\"/>";
  return p;
}

// Zips the parts in the order of the map, apart from the content types. They are written first by
// hand because sorting alone would not ensure it: a name with a capital letter sorts before "[".
std::string Pack(const std::map<std::string, std::string>& parts) {
  ZipWriter zip(1);
  // When a test has removed the content types, the package is packed without them rather than
  // failing here.
  if (auto it = parts.find("[Content_Types].xml"); it != parts.end()) zip.Add(it->first, it->second);
  for (const auto& [name, data] : parts) {
    if (name != "[Content_Types].xml") zip.Add(name, data);
  }
  return zip.Finish();
}

std::string FixtureBytes(const FixtureOptions& options) { return Pack(FixtureParts(options)); }

// The workbook is opened under the name fixture.xltx even when as_template is false, so only the
// content type tells the two apart.
std::unique_ptr<Workbook> OpenFixture(const FixtureOptions& options) {
  return Workbook::OpenBytes(FixtureBytes(options), "fixture.xltx");
}

// Goes through the saved bytes, so the result shares no state with wb. Keep the returned pointer
// for as long as a sheet taken from it is in use.
std::unique_ptr<Workbook> Reopen(Workbook& wb) { return Workbook::OpenBytes(wb.SaveToBytes(), "saved.xlsx"); }

// Names must match exactly, without a leading slash. A missing part and an empty one both give "",
// so a test that compares a part across two packages also passes when neither has it.
std::string PartOf(const std::string& package, const std::string& name) {
  for (ZipEntry& e : ReadZip(package, "saved", {kMaxPartBytes, kMaxTotalBytes, kMaxEntries})) {
    if (e.name == name) return e.data;
  }
  return {};
}

// Names come in the order in which ReadZip returns the entries, not sorted.
std::vector<std::string> PartNames(const std::string& package) {
  std::vector<std::string> names;
  for (ZipEntry& e : ReadZip(package, "saved", {kMaxPartBytes, kMaxTotalBytes, kMaxEntries})) names.push_back(e.name);
  return names;
}

}  // namespace brenlow::xlsx::testing
