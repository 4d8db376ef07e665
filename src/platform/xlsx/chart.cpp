// Charts of a sheet's drawing: found by drawing name, edited in the chart's
// own markup so that everything a template holds survives.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "formula_lexer.h"
#include "internal.h"
#include "refs.h"
#include "xml.h"

namespace brenlow::xlsx {
namespace {

// The schema fixes the order of child elements, so these lists tell InsertInOrder where a new
// element belongs among those already there.
const std::initializer_list<std::string_view> kValAxOrder = {
    "axId", "scaling", "delete", "axPos", "majorGridlines", "minorGridlines", "title", "numFmt",
    "majorTickMark", "minorTickMark", "tickLblPos", "spPr", "txPr", "crossAx", "crosses", "crossesAt",
    "crossBetween", "majorUnit", "minorUnit", "dispUnits", "extLst"};
const std::initializer_list<std::string_view> kScalingOrder = {"logBase", "orientation", "max", "min",
                                                                   "extLst"};
// The series elements of all chart types, in the order each type has them.
const std::initializer_list<std::string_view> kSerOrder = {
    "idx", "order", "tx", "spPr", "invertIfNegative", "pictureOptions", "marker", "explosion", "dPt", "dLbls",
    "trendline", "errBars", "cat", "val", "xVal", "yVal", "shape", "smooth", "bubbleSize", "bubble3D", "extLst"};

// Pairs the number callers use for a display unit with the markup's name for it. The number is not
// a power of ten throughout: -9 is billions, but -10 is trillions.
struct DisplayUnitName {
  int32_t constant;
  const char* name;
};
constexpr DisplayUnitName kDisplayUnits[] = {
    {-2, "hundreds"},        {-3, "thousands"},  {-4, "tenThousands"},
    {-5, "hundredThousands"}, {-6, "millions"},   {-7, "tenMillions"},
    {-8, "hundredMillions"}, {-9, "billions"},   {-10, "trillions"}};

// The shortest text that reads back as the same double, with a point as the decimal separator
// under every locale, as the markup needs. Such a text is at most 24 characters long, so the
// buffer suffices and the error code needs no check.
std::string NumberText(double v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

pugi::xml_node PlotArea(pugi::xml_node chart_space) { return Child(Child(chart_space, "chart"), "plotArea"); }

// Chart groups are recognised by their ending (barChart, lineChart, scatterChart), so that axes,
// layout and shape properties beside them in the plot area are passed over.
bool IsChartGroup(pugi::xml_node n) {
  std::string_view l = LocalName(n);
  return n.type() == pugi::node_element && l.size() > 5 && l.substr(l.size() - 5) == "Chart";
}

// `chart_space`: the root of c's markup, as read or as edited.
pugi::xml_node ValueAxisOf(const ChartData& c, pugi::xml_node chart_space) {
  // The axis is chosen in two steps: first the value axes that the first chart group names by id,
  // then, if several are left, the one that stands upright.
  pugi::xml_node plot = PlotArea(chart_space);
  std::vector<std::string> ids;
  for (pugi::xml_node g = plot.first_child(); g; g = g.next_sibling()) {
    if (!IsChartGroup(g)) continue;
    for (pugi::xml_node a = g.first_child(); a; a = a.next_sibling()) {
      if (LocalName(a) == "axId") ids.push_back(a.attribute("val").as_string());
    }
    break;  // the first group holds the primary axes
  }
  std::vector<pugi::xml_node> found;
  for (pugi::xml_node a = plot.first_child(); a; a = a.next_sibling()) {
    if (LocalName(a) != "valAx") continue;
    std::string id = Child(a, "axId").attribute("val").as_string();
    // A group that names no axes puts no limit on the choice; otherwise a secondary axis, named by
    // a later group, is left out here.
    if (ids.empty() || std::find(ids.begin(), ids.end(), id) != ids.end()) found.push_back(a);
  }
  if (found.empty()) throw Refused("chart " + c.name + " has no value axis");
  if (found.size() == 1) return found[0];
  // A scatter or bubble chart has two value axes, x and y. The one at the left or right is taken
  // as the value axis; with neither there, the last found is used.
  for (pugi::xml_node a : found) {
    std::string_view pos = Child(a, "axPos").attribute("val").as_string();
    if (pos == "l" || pos == "r") return a;
  }
  return found.back();
}

// No value means that the element or its attribute is absent, which for an axis setting is the
// automatic choice.
std::optional<double> ValOf(pugi::xml_node n) {
  if (!n || !n.attribute("val")) return std::nullopt;
  double v = 0;
  ParseNumber(n.attribute("val").as_string(), &v);  // an unreadable value reads as 0
  return v;
}

// Leaves at most one such element in the parent. Without a value the element is just removed,
// which returns the setting to automatic.
void SetValued(pugi::xml_node parent, std::string_view local, std::initializer_list<std::string_view> order,
               std::optional<double> v) {
  while (pugi::xml_node old = Child(parent, local)) parent.remove_child(old);
  if (!v) return;
  if (!std::isfinite(*v)) throw Refused("an axis value must be a finite number");
  InsertInOrder(parent, local, order).append_attribute("val").set_value(NumberText(*v).c_str());
}

// Creates the scaling element where the axis has none, so it is for callers that edit; ValueAxis
// looks the element up itself.
pugi::xml_node ScalingOf(pugi::xml_node axis) {
  pugi::xml_node s = Child(axis, "scaling");
  return s ? s : InsertInOrder(axis, "scaling", kValAxOrder);
}

// The order in which callers count series: by c:order across all chart groups, not by place in the
// markup. In a chart of columns and lines, a line series with order 0 comes before a column series
// with order 1.
std::vector<pugi::xml_node> SeriesInOrder(pugi::xml_node chart_space) {
  std::vector<pugi::xml_node> ser;
  for (pugi::xml_node g = PlotArea(chart_space).first_child(); g; g = g.next_sibling()) {
    if (!IsChartGroup(g)) continue;
    for (pugi::xml_node s = g.first_child(); s; s = s.next_sibling()) {
      if (LocalName(s) == "ser") ser.push_back(s);
    }
  }
  // The sort is stable, so series with equal or missing order values (read as 0) keep their place
  // in the markup and their index stays the same from call to call.
  std::stable_sort(ser.begin(), ser.end(), [](pugi::xml_node a, pugi::xml_node b) {
    return Child(a, "order").attribute("val").as_int() < Child(b, "order").attribute("val").as_int();
  });
  return ser;
}

// The formula sits one level down, in a numRef, strRef or the like. A holder with literal values
// has none, and an absent holder has no children, so both give the empty text.
std::string RefOf(pugi::xml_node holder) {
  for (pugi::xml_node r = holder.first_child(); r; r = r.next_sibling()) {
    if (pugi::xml_node f = Child(r, "f")) return f.child_value();
  }
  return {};
}

// Reading methods come through here and those that change the chart's markup through EditRoot;
// both first check that the sheet is still live. The node returned is a handle into the markup,
// not a copy.
pugi::xml_node ReadRoot(const ChartData& c) {
  if (c.sheet) c.sheet->CheckLive();
  return c.markup.Read().document_element();
}
pugi::xml_node EditRoot(ChartData& c) {
  if (c.sheet) c.sheet->CheckLive();
  return c.markup.Edit().document_element();
}

// Index counts from 1 in the order of SeriesInOrder. The node comes from EditRoot, so a change
// made through it is a change to the chart.
pugi::xml_node SeriesAt(ChartData& c, int32_t index) {
  auto ser = SeriesInOrder(EditRoot(c));
  if (index < 1 || index > static_cast<int32_t>(ser.size())) throw Error::SubscriptOutOfRange();
  return ser[static_cast<size_t>(index - 1)];
}

// The sheet `ref` refers to, when it is one sheet's cell or range of cells
// ("'Param 1'!$B$47:$CC$47"); nullptr otherwise.
const SheetData* SheetOfRange(const WorkbookData& book, std::string_view ref) {
  const std::optional<SheetCells> cells = SheetCellsOf(ref);
  if (!cells) return nullptr;
  // Sheet names are compared in their folded form on both sides, so that spellings which fold
  // alike find the same sheet.
  const std::string folded = FoldName(cells->sheet);
  for (const auto& s : book.sheets) {
    if (DataOf(*s).folded == folded) return &DataOf(*s);
  }
  return nullptr;
}

// The series' reference held by `holder` (c:val, c:cat, ...) made `ref`,
// without cached points; a category holder keeps its kind (texts or numbers).
void SetHolderRef(pugi::xml_node ser, std::string_view holder_name, std::string_view ref) {
  pugi::xml_node holder = Child(ser, holder_name);
  if (!holder) holder = InsertInOrder(ser, holder_name, kSerOrder);
  // The kind has to be read before the children go, as it is their names that tell it. Literal
  // texts count as texts too, so a strLit becomes a strRef.
  const bool texts = static_cast<bool>(Child(holder, "strRef")) || static_cast<bool>(Child(holder, "strLit"));
  while (holder.first_child()) holder.remove_child(holder.first_child());
  const std::string p = Prefix(ser);
  pugi::xml_node r = holder.append_child((p + (texts ? "strRef" : "numRef")).c_str());
  r.append_child((p + "f").c_str()).text().set(std::string(ref).c_str());
}

// Scatter and bubble series hold x and y values where others hold
// categories and values.
bool HasXyValues(pugi::xml_node ser) {
  // The group's name decides for a series that has no values yet, as the one AddMarkerSeries has
  // just made; the children decide for a series in some other group.
  const std::string_view group = LocalName(ser.parent());
  return group == "scatterChart" || group == "bubbleChart" || Child(ser, "xVal") || Child(ser, "yVal");
}

// The reference is checked before the series is fetched for editing, so a refused one leaves the
// chart's markup alone. Series that hold x and y values get the same two calls, with categories
// written as xVal and values as yVal.
void SetSeriesRef(ChartData& c, int32_t index, std::string_view ref, bool categories) {
  const SheetData* target = SheetOfRange(*c.book, ref);
  if (target == nullptr) {
    throw Refused("a series refers to one sheet's cells of this workbook, not to " + std::string(ref));
  }
  pugi::xml_node s = SeriesAt(c, index);
  const bool xy = HasXyValues(s);
  SetHolderRef(s, categories ? (xy ? "xVal" : "cat") : (xy ? "yVal" : "val"), ref);
  // A rename of the sheet must find this chart.
  c.sheet->AddReferenced(target->folded);
}

constexpr std::string_view kDrawingNs = "http://schemas.openxmlformats.org/drawingml/2006/main";

// The prefix ("a:") the chart part gives DrawingML elements; declared on the
// root when the part has none, as some producers leave it out of charts
// that draw no shape properties.
std::string DrawingPrefix(pugi::xml_node root) {
  // The namespace's address decides, not the prefix, since a producer may bind any prefix to it.
  // Bound as the default namespace it gives an empty prefix, and element names are then written
  // bare.
  for (pugi::xml_attribute a = root.first_attribute(); a; a = a.next_attribute()) {
    const std::string_view name = a.name();
    if (a.as_string() != kDrawingNs) continue;
    if (name == "xmlns") return "";
    if (name.substr(0, 6) == "xmlns:") return std::string(name.substr(6)) + ":";
  }
  root.append_attribute("xmlns:a").set_value(std::string(kDrawingNs).c_str());
  return "a:";
}

// Filled from the last digit backwards, so small values keep their leading zeros: 0x00C8 gives
// "0000C8". Bits above the lowest 24 are dropped.
std::string Hex6(uint32_t rgb) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out(6, '0');
  for (int i = 5; i >= 0; --i, rgb >>= 4) out[static_cast<size_t>(i)] = kDigits[rgb & 0xF];
  return out;
}

void AppendSolidFill(pugi::xml_node parent, const std::string& a, uint32_t rgb) {
  pugi::xml_node fill = parent.append_child((a + "solidFill").c_str());
  fill.append_child((a + "srgbClr").c_str()).append_attribute("val").set_value(Hex6(rgb).c_str());
}

// The series' c:dPt elements stay in point order: an inserted one goes in
// front of the first with a higher point, else after the others.
pugi::xml_node InsertDataPoint(pugi::xml_node ser, int32_t point) {
  for (pugi::xml_node d = ser.first_child(); d; d = d.next_sibling()) {
    // With points 2 and 5 present, point 3 goes in front of 5. Point 7 finds no higher one and is
    // left to InsertInOrder.
    if (LocalName(d) == "dPt" && Child(d, "idx").attribute("val").as_int() > point) {
      return ser.insert_child_before((Prefix(ser) + "dPt").c_str(), d);
    }
  }
  return InsertInOrder(ser, "dPt", kSerOrder);
}

// The series' marker size (the spreadsheet's default where it has none),
// made larger by kMarkedPointGrowth within what the schema allows.
int32_t MarkedPointSize(pugi::xml_node ser) {
  constexpr int32_t kDefaultSize = 5, kMaxSize = 72;
  const int32_t size = Child(Child(ser, "marker"), "size").attribute("val").as_int(kDefaultSize);
  // The default is also the lower bound, so a series with markers of size 2 gets marked points of
  // 5 plus the growth, and one at 72 stays at 72.
  return std::min(kMaxSize, std::max(kDefaultSize, size) + kMarkedPointGrowth);
}

// Only points whose marker has a solid fill in an RGB colour are reported. A theme colour, no fill
// or a format without a marker leaves the point out. This is the place where SetPointMarkerFill
// writes its colour, so what that sets is read back here.
std::vector<PointMarker> PointMarkersOf(pugi::xml_node ser) {
  std::vector<PointMarker> out;
  for (pugi::xml_node d = ser.first_child(); d; d = d.next_sibling()) {
    if (LocalName(d) != "dPt") continue;
    pugi::xml_node color = Child(Child(Child(Child(d, "marker"), "spPr"), "solidFill"), "srgbClr");
    if (!color) continue;
    const auto rgb = static_cast<uint32_t>(std::strtoul(color.attribute("val").as_string(), nullptr, 16));
    out.push_back({Child(d, "idx").attribute("val").as_int(), rgb});
  }
  return out;
}

}  // namespace

Chart::Chart(std::unique_ptr<ChartData> data) : d_(std::move(data)) {}
Chart::~Chart() = default;
ChartData& DataOf(Chart& c) { return *c.d_; }
const ChartData& DataOf(const Chart& c) { return *c.d_; }
std::unique_ptr<Chart> MakeChart(std::unique_ptr<ChartData> d) { return std::unique_ptr<Chart>(new Chart(std::move(d))); }

const std::string& Chart::name() const { return d_->name; }

// Settings the axis does not hold stay without a value. A display unit given as a custom number
// has no builtInUnit, matches no name in the table and leaves display_unit at its initial value.
AxisScale Chart::ValueAxis() const {
  pugi::xml_node ax = ValueAxisOf(*d_, ReadRoot(*d_));
  AxisScale s;
  pugi::xml_node scaling = Child(ax, "scaling");
  s.maximum = ValOf(Child(scaling, "max"));
  s.minimum = ValOf(Child(scaling, "min"));
  s.major_unit = ValOf(Child(ax, "majorUnit"));
  s.minor_unit = ValOf(Child(ax, "minorUnit"));
  if (pugi::xml_node du = Child(ax, "dispUnits")) {
    std::string_view unit = Child(du, "builtInUnit").attribute("val").as_string();
    for (const auto& u : kDisplayUnits) {
      if (unit == u.name) s.display_unit = u.constant;
    }
  }
  return s;
}

void Chart::SetValueAxisMaximum(std::optional<double> v) {
  SetValued(ScalingOf(ValueAxisOf(*d_, EditRoot(*d_))), "max", kScalingOrder, v);
}

void Chart::SetValueAxisMinimum(std::optional<double> v) {
  SetValued(ScalingOf(ValueAxisOf(*d_, EditRoot(*d_))), "min", kScalingOrder, v);
}

void Chart::SetValueAxisMajorUnit(std::optional<double> v) {
  // Written as a negated comparison so that NaN is refused as well; it would pass a test for <= 0.
  if (v && !(*v > 0)) throw Refused("the major unit must be greater than 0");
  SetValued(ValueAxisOf(*d_, EditRoot(*d_)), "majorUnit", kValAxOrder, v);
}

void Chart::SetValueAxisMinorUnit(std::optional<double> v) {
  if (v && !(*v > 0)) throw Refused("the minor unit must be greater than 0");
  SetValued(ValueAxisOf(*d_, EditRoot(*d_)), "minorUnit", kValAxOrder, v);
}

// Takes a constant of kDisplayUnits, or 0 for no display unit. An unknown number is refused before
// the markup is touched.
void Chart::SetValueAxisDisplayUnit(int32_t unit) {
  const char* name = nullptr;
  for (const auto& u : kDisplayUnits) {
    if (u.constant == unit) name = u.name;
  }
  if (unit != 0 && !name) throw Refused("display unit " + std::to_string(unit) + " is not known");
  pugi::xml_node ax = ValueAxisOf(*d_, EditRoot(*d_));
  while (pugi::xml_node old = Child(ax, "dispUnits")) ax.remove_child(old);
  if (unit == 0) return;
  pugi::xml_node du = InsertInOrder(ax, "dispUnits", kValAxOrder);
  // The old dispUnits went as a whole, so a unit label or custom unit in it is gone as well; the
  // new one holds just the name, "millions" for -6.
  du.append_child((Prefix(ax) + "builtInUnit").c_str()).append_attribute("val").set_value(name);
}

namespace {

const std::initializer_list<std::string_view> kChartOrder = {
    "title", "autoTitleDeleted", "pivotFmts", "view3D", "floor", "sideWall", "backWall", "plotArea", "legend",
    "plotVisOnly", "dispBlanksAs", "showDLblsOverMax", "extLst"};

// A title's paragraph made one run of `text`, keeping its paragraph
// properties and the first run's character properties.
void SetParagraphText(pugi::xml_node p, const std::string& a, const std::string& text) {
  // The run properties are copied into a document of their own because the run that holds them is
  // removed below, and a handle to a removed node is no longer valid. The copy must live until it
  // is put into the new run.
  pugi::xml_document scratch;
  pugi::xml_node run_props;
  if (pugi::xml_node r = Child(p, "r")) {
    if (pugi::xml_node props = Child(r, "rPr")) run_props = scratch.append_copy(props);
  }
  for (pugi::xml_node c = p.first_child(); c;) {
    // The next sibling is fetched before the removal, since a removed node can no longer lead to
    // it.
    pugi::xml_node next = c.next_sibling();
    const std::string_view l = LocalName(c);
    if (l == "r" || l == "br" || l == "fld") p.remove_child(c);
    c = next;
  }
  // endParaRPr has to stay the last child of a paragraph, so the new run goes in front of it.
  pugi::xml_node end = Child(p, "endParaRPr");
  pugi::xml_node r = end ? p.insert_child_before((a + "r").c_str(), end) : p.append_child((a + "r").c_str());
  // The properties go in before the text, as the schema wants rPr ahead of t within a run.
  if (run_props) r.append_copy(run_props);
  r.append_child((a + "t").c_str()).text().set(text.c_str());
}

}  // namespace

// Joins the text of the runs in all paragraphs with nothing in between; line breaks and fields add
// nothing. A title taken from a cell has no rich text and reads as empty, as does a chart without
// a title.
std::string Chart::Title() const {
  pugi::xml_node rich = Child(Child(Child(Child(ReadRoot(*d_), "chart"), "title"), "tx"), "rich");
  std::string text;
  for (pugi::xml_node p = rich.first_child(); p; p = p.next_sibling()) {
    if (LocalName(p) != "p") continue;
    for (pugi::xml_node r = p.first_child(); r; r = r.next_sibling()) {
      if (LocalName(r) == "r") text += Child(r, "t").child_value();
    }
  }
  return text;
}

// Reuses as much of an existing title as it can, so its position, paragraph properties and first
// run's font survive. What is missing is built from the outside in: title, tx, rich, paragraph,
// run.
void Chart::SetTitle(std::string_view text) {
  if (!IsXmlSafe(text)) throw Refused("a chart title must be UTF-8 text without control characters");
  pugi::xml_node root = EditRoot(*d_);
  const std::string a = DrawingPrefix(root);
  pugi::xml_node chart = Child(root, "chart");
  pugi::xml_node title = Child(chart, "title");
  if (!title) title = InsertInOrder(chart, "title", kChartOrder);
  // With this flag left on, the chart would go on saying that its title was deleted. An absent
  // flag is not added.
  if (pugi::xml_node deleted = Child(chart, "autoTitleDeleted")) deleted.attribute("val").set_value("0");
  pugi::xml_node tx = Child(title, "tx");
  // A tx without rich text takes the title from a cell; it is dropped, as tx holds either a
  // reference or rich text.
  if (tx && !Child(tx, "rich")) {
    title.remove_child(tx);
    tx = pugi::xml_node();
  }
  // tx is the first child the schema allows in a title, hence the prepend.
  if (!tx) tx = title.prepend_child((Prefix(chart) + "tx").c_str());
  pugi::xml_node rich = Child(tx, "rich");
  if (!rich) {
    rich = tx.append_child((Prefix(chart) + "rich").c_str());
    // bodyPr is required in rich text and comes before the paragraphs, even when it has nothing to
    // say.
    rich.append_child((a + "bodyPr").c_str());
  }
  pugi::xml_node first = Child(rich, "p");
  if (!first) first = rich.append_child((a + "p").c_str());
  // The first paragraph will carry the whole text, so the others are removed; left in place, their
  // old text would show below the new one.
  for (pugi::xml_node p = first.next_sibling(); p;) {
    pugi::xml_node next = p.next_sibling();
    if (LocalName(p) == "p") rich.remove_child(p);
    p = next;
  }
  SetParagraphText(first, a, std::string(text));
}

int32_t Chart::SeriesCount() const { return static_cast<int32_t>(SeriesInOrder(ReadRoot(*d_)).size()); }

// Index counts from 1, as in SeriesAt, but the markup is only read.
SeriesInfo Chart::Series(int32_t index) const {
  auto ser = SeriesInOrder(ReadRoot(*d_));
  if (index < 1 || index > static_cast<int32_t>(ser.size())) throw Error::SubscriptOutOfRange();
  pugi::xml_node s = ser[static_cast<size_t>(index - 1)];
  SeriesInfo info;
  if (pugi::xml_node tx = Child(s, "tx")) {
    // A name is either literal text or a reference to a cell. For a reference the text comes from
    // the first cached point, so it is the value last stored in the chart and is empty when there
    // is no cache; the cell itself is not looked up.
    if (pugi::xml_node v = Child(tx, "v")) {
      info.name = v.child_value();
    } else if (pugi::xml_node ref = Child(tx, "strRef")) {
      info.name_ref = Child(ref, "f").child_value();
      pugi::xml_node pt = Child(Child(ref, "strCache"), "pt");
      info.name = Child(pt, "v").child_value();
    }
  }
  pugi::xml_node cat = Child(s, "cat");
  // Scatter and bubble series report their x values as categories and their y values as values,
  // matching what SetSeriesCategories and SetSeriesValues write.
  info.cat_ref = RefOf(cat ? cat : Child(s, "xVal"));
  pugi::xml_node val = Child(s, "val");
  info.val_ref = RefOf(val ? val : Child(s, "yVal"));
  info.point_markers = PointMarkersOf(s);
  return info;
}

// The name becomes literal text. A former link to a cell is removed with the old tx, so Series
// then gives an empty name_ref.
void Chart::SetSeriesName(int32_t index, std::string_view name) {
  pugi::xml_node s = SeriesAt(*d_, index);
  if (!IsXmlSafe(name)) throw Refused("a series name must be UTF-8 text without control characters");
  while (pugi::xml_node old = Child(s, "tx")) s.remove_child(old);
  pugi::xml_node tx = InsertInOrder(s, "tx", kSerOrder);
  std::string text(name);
  tx.append_child((Prefix(s) + "v").c_str()).text().set(text.c_str());
}

void Chart::SetSeriesValues(int32_t index, std::string_view ref) { SetSeriesRef(*d_, index, ref, false); }

void Chart::SetSeriesCategories(int32_t index, std::string_view ref) { SetSeriesRef(*d_, index, ref, true); }

// Builds the point's format anew: an earlier c:dPt for the same point is removed with whatever
// else it held. Index counts from 1, but point counts from 0, as c:idx does.
void Chart::SetPointMarkerFill(int32_t index, int32_t point, uint32_t rgb) {
  if (point < 0) throw Refused("a data point is counted from 0");
  pugi::xml_node s = SeriesAt(*d_, index);
  // Goes through the whole list, so duplicates for the same point disappear too, and fetches the
  // next sibling before a removal.
  for (pugi::xml_node d = Child(s, "dPt"); d;) {
    pugi::xml_node next = d.next_sibling();
    if (LocalName(d) == "dPt" && Child(d, "idx").attribute("val").as_int() == point) s.remove_child(d);
    d = next;
  }
  const std::string c = Prefix(s);
  const std::string a = DrawingPrefix(EditRoot(*d_));
  pugi::xml_node dpt = InsertDataPoint(s, point);
  // The children are appended in schema order (idx, marker, spPr), so the steps below must keep
  // their sequence.
  dpt.append_child((c + "idx").c_str()).append_attribute("val").set_value(point);
  // No symbol of its own: the point keeps the series' (a reader that meets
  // one inside a data point crashes), only larger, so that it is found on
  // paper.
  pugi::xml_node marker = dpt.append_child((c + "marker").c_str());
  marker.append_child((c + "size").c_str()).append_attribute("val").set_value(MarkedPointSize(s));
  pugi::xml_node sp = marker.append_child((c + "spPr").c_str());
  AppendSolidFill(sp, a, rgb);
  // The marker's outline gets the same colour as its fill; otherwise it could keep the series'
  // colour around the new fill.
  AppendSolidFill(sp.append_child((a + "ln").c_str()), a, rgb);
  // Some readers colour a line chart's marker by the point's line, not by
  // the marker's own fill: the point's line is that colour too, as wide as
  // the series draws it.
  pugi::xml_node line = dpt.append_child((c + "spPr").c_str()).append_child((a + "ln").c_str());
  // The width is copied as text, in the units the markup uses. Where the series states none, none
  // is written for the point either.
  if (pugi::xml_attribute w = Child(Child(s, "spPr"), "ln").attribute("w")) line.append_attribute("w") = w.value();
  AppendSolidFill(line, a, rgb);
}

// Sets where a part starts and how wide it is, both as fractions of the chart's width: x 0.1 and w
// 0.8 leave a tenth free on either side. Vertical position and height stay as the markup has them.
void Chart::SetPartSpan(Part part, double x, double w) {
  // The comparison is negated so that NaN is refused, and the small allowance lets through sums
  // that exceed 1 by rounding alone. A title's width is checked here although it is not written.
  if (!(x >= 0 && w > 0 && x + w <= 1 + 1e-9)) throw Refused("a part of a chart lies within its chart's width");
  pugi::xml_node chart = Child(EditRoot(*d_), "chart");
  pugi::xml_node holder = part == Part::kPlotInside ? PlotArea(chart.parent())
                          : part == Part::kLegend   ? Child(chart, "legend")
                                                    : Child(chart, "title");
  // A chart without a legend or title has nothing to place, and that is no error.
  if (!holder) return;
  const std::string c = Prefix(holder);
  pugi::xml_node layout = Child(holder, "layout");
  // The place of layout differs by holder: first in the plot area, after legendPos and the entries
  // in a legend, after tx in a title.
  if (!layout && part == Part::kPlotInside) layout = holder.prepend_child((c + "layout").c_str());
  if (!layout && part == Part::kLegend) {
    layout =
        InsertInOrder(holder, "layout", {"legendPos", "legendEntry", "layout", "overlay", "spPr", "txPr", "extLst"});
  }
  if (!layout) layout = InsertInOrder(holder, "layout", {"tx", "layout", "overlay", "spPr", "txPr", "extLst"});
  pugi::xml_node manual = Child(layout, "manualLayout");
  if (!manual) manual = layout.append_child((c + "manualLayout").c_str());
  const std::initializer_list<std::string_view> order = {"layoutTarget", "xMode", "yMode", "wMode", "hMode",
                                                         "x",            "y",     "w",     "h",     "extLst"};
  const auto set = [&](std::string_view local, const std::string& value) {
    pugi::xml_node n = Child(manual, local);
    if (!n) n = InsertInOrder(manual, local, order);
    // Removing and appending leaves exactly one val attribute, whether the element was just made
    // or already had one.
    n.remove_attribute("val");
    n.append_attribute("val").set_value(value.c_str());
  };
  // "inner" makes the span that of the plotting rectangle itself, without tick labels; otherwise
  // the labels' width would shift the axes.
  if (part == Part::kPlotInside) set("layoutTarget", "inner");
  set("xMode", "edge");
  set("x", NumberText(x));
  // A title's layout gives a position only; its width follows from its text.
  if (part != Part::kTitle) set("w", NumberText(w));
}

// Adds a series drawn as circles without a connecting line to the first chart group, and returns
// its index for the other series methods. The name, size and references are checked before the
// markup is fetched for editing.
int32_t Chart::AddMarkerSeries(std::string_view name, std::string_view values_ref, std::string_view categories_ref,
                               uint32_t rgb, int32_t size) {
  if (!IsXmlSafe(name)) throw Refused("a series name must be UTF-8 text without control characters");
  if (size < 2 || size > 72) throw Refused("a marker is 2 to 72 points, not " + std::to_string(size));
  for (std::string_view ref : {values_ref, categories_ref}) {
    if (!SheetOfRange(*d_->book, ref)) {
      throw Refused("a series refers to one sheet's cells of this workbook, not to " + std::string(ref));
    }
  }
  pugi::xml_node root = EditRoot(*d_);
  const std::string a = DrawingPrefix(root);
  const std::vector<pugi::xml_node> series = SeriesInOrder(root);
  pugi::xml_node group;
  for (pugi::xml_node g = PlotArea(root).first_child(); g && !group; g = g.next_sibling()) {
    if (IsChartGroup(g)) group = g;
  }
  if (!group) throw Refused("chart " + d_->name + " has no chart group to add a series to");
  // idx and order must be unique across all groups, so one number above every idx and order in use
  // serves for both. Series with idx 0 and 3 and orders 0 and 1 give 4.
  int32_t next = 0;
  for (pugi::xml_node ser : series) {
    next = std::max({next, Child(ser, "idx").attribute("val").as_int() + 1,
                     Child(ser, "order").attribute("val").as_int() + 1});
  }
  const std::string c = Prefix(group);
  pugi::xml_node last;
  for (pugi::xml_node g = group.first_child(); g; g = g.next_sibling()) {
    if (LocalName(g) == "ser") last = g;
  }
  // The new series goes right after the group's last one in the markup, because the schema keeps
  // the series of a group together, ahead of data labels and axis ids.
  pugi::xml_node ser = last ? group.insert_child_after((c + "ser").c_str(), last)
                            : InsertInOrder(group, "ser", {"barDir", "grouping", "varyColors", "ser"});
  ser.append_child((c + "idx").c_str()).append_attribute("val").set_value(next);
  ser.append_child((c + "order").c_str()).append_attribute("val").set_value(next);
  ser.append_child((c + "tx").c_str()).append_child((c + "v").c_str()).text().set(std::string(name).c_str());
  // The line is turned off outright; without this the spreadsheet would join the points with an
  // automatic line.
  ser.append_child((c + "spPr").c_str()).append_child((a + "ln").c_str()).append_child((a + "noFill").c_str());
  pugi::xml_node marker = ser.append_child((c + "marker").c_str());
  marker.append_child((c + "symbol").c_str()).append_attribute("val").set_value("circle");
  marker.append_child((c + "size").c_str()).append_attribute("val").set_value(size);
  pugi::xml_node sp = marker.append_child((c + "spPr").c_str());
  AppendSolidFill(sp, a, rgb);
  AppendSolidFill(sp.append_child((a + "ln").c_str()), a, rgb);
  // The series has no values yet, so the group it was put in decides. Categories are written
  // before values, as the schema orders them.
  const bool xy = HasXyValues(ser);
  SetHolderRef(ser, xy ? "xVal" : "cat", categories_ref);
  SetHolderRef(ser, xy ? "yVal" : "val", values_ref);
  if (!xy) ser.append_child((c + "smooth").c_str()).append_attribute("val").set_value(0);
  // Both sheets are recorded, as SetSeriesRef does, so that renaming either finds this chart. The
  // lookups succeeded above, so the pointer is not null here.
  for (std::string_view ref : {values_ref, categories_ref}) {
    d_->sheet->AddReferenced(SheetOfRange(*d_->book, ref)->folded);
  }
  // The new order is higher than the others, so SeriesInOrder puts this series last, and its index
  // is the former count plus one.
  return static_cast<int32_t>(series.size()) + 1;
}

namespace {

// The two-cell anchor of the chart's frame in `doc`, its sheet's drawing as
// parsed; refused when the chart is placed otherwise.
pugi::xml_node AnchorOf(const ChartData& c, pugi::xml_document& doc) {
  // The caller supplies doc and must keep it alive, since the node returned points into it. Edits
  // to that node reach the sheet only once doc is written back, as PlaceOver does.
  if (!c.sheet || !c.sheet->drawing) throw Refused("chart " + c.name + " is in no drawing");
  c.sheet->CheckLive();
  ParseXml(&doc, *c.sheet->drawing->xml, c.book->label, c.sheet->drawing->part);
  for (pugi::xpath_node xn : doc.select_nodes("//*[local-name()='graphicFrame']")) {
    pugi::xml_node frame = xn.node();
    if (Child(Child(frame, "nvGraphicFramePr"), "cNvPr").attribute("name").as_string() != c.name) continue;
    // A frame with a one-cell or absolute anchor, or inside a group, has no pair of cells to give,
    // so the search ends in the refusal below.
    if (LocalName(frame.parent()) != "twoCellAnchor") break;
    return frame.parent();
  }
  throw Refused("chart " + c.name + " is not anchored to two cells");
}

// A marker's cell, 0-based as the drawing counts.
int64_t MarkerIndex(pugi::xml_node marker, const char* axis) {
  return Child(marker, axis).text().as_llong(0);
}

// An offset that is missing counts as 0, so the corner is then taken to lie on the cell's edge.
bool AtStart(pugi::xml_node marker, const char* offset) { return Child(marker, offset).text().as_llong(0) == 0; }

// Both offsets become 0, which puts the corner exactly on the top left corner of the cell. Setting
// text on a missing element does nothing, so the caller must have made sure that all four exist.
void SetMarker(pugi::xml_node marker, int32_t col, int32_t row) {
  Child(marker, "col").text().set(col);
  Child(marker, "colOff").text().set(0);
  Child(marker, "row").text().set(row);
  Child(marker, "rowOff").text().set(0);
}

}  // namespace

// Gives the block of cells the chart touches, counted from 1, where the drawing counts from 0.
CellRange Chart::Anchor() const {
  pugi::xml_document doc;
  pugi::xml_node anchor = AnchorOf(*d_, doc);
  pugi::xml_node from = Child(anchor, "from"), to = Child(anchor, "to");
  CellRange r;
  r.col1 = static_cast<int32_t>(MarkerIndex(from, "col")) + 1;
  r.row1 = static_cast<int32_t>(MarkerIndex(from, "row")) + 1;
  // A corner right at a cell's left (top) edge ends the cell before.
  r.col2 = static_cast<int32_t>(MarkerIndex(to, "col")) + (AtStart(to, "colOff") ? 0 : 1);
  // With "to" at row index 10 and offset 0 the last row is 10; with an offset above 0 the chart
  // reaches into row 11.
  r.row2 = static_cast<int32_t>(MarkerIndex(to, "row")) + (AtStart(to, "rowOff") ? 0 : 1);
  // A chart without width or height that starts on a cell's edge would end before it begins; it is
  // given the one cell instead.
  r.col2 = std::max(r.col1, r.col2);
  r.row2 = std::max(r.row1, r.row2);
  return r;
}

void Chart::PlaceOver(const CellRange& cells) {
  // The last row and column of the sheet are refused as an end, because the "to" corner is placed
  // in the cell after the block and that cell must exist.
  if (cells.row1 < 1 || cells.col1 < 1 || cells.row2 < cells.row1 || cells.col2 < cells.col1 ||
      cells.row2 >= kMaxRows || cells.col2 >= kMaxColumns) {
    throw Refused("a chart covers a block of the sheet's cells, not " + RangeRef(cells));
  }
  pugi::xml_document doc;
  pugi::xml_node anchor = AnchorOf(*d_, doc);
  // The eight parts are checked before one is written, as a missing one would be skipped silently
  // and leave the chart half moved.
  for (const char* marker : {"from", "to"}) {
    for (const char* part : {"col", "colOff", "row", "rowOff"}) {
      if (!Child(Child(anchor, marker), part)) {
        throw Refused("chart " + d_->name + " has an anchor without its " + part);
      }
    }
  }
  SetMarker(Child(anchor, "from"), cells.col1 - 1, cells.row1 - 1);
  // The 1-based last column is also the 0-based index of the column after it: for a block ending
  // in C, 3 is the left edge of D. Anchor reads this back as column 3.
  SetMarker(Child(anchor, "to"), cells.col2, cells.row2);
  // Copies of the sheet share the old text; this sheet gets its own.
  d_->sheet->drawing->xml = std::make_shared<const std::string>(SerializeDocument(doc));
}

namespace {

void FindGraphicFrames(pugi::xml_node root, std::vector<pugi::xml_node>* out) {
  // The search covers the whole document, whatever anchor or group a frame sits in, so a chart can
  // be loaded that AnchorOf later refuses to place.
  for (pugi::xpath_node xn : root.select_nodes("//*[local-name()='graphicFrame']")) out->push_back(xn.node());
}

// Moves a part's relationships from the raw parts to the modelled ones. False means that the part
// has none, and rels is left as it was.
bool TakeRels(WorkbookData* book, const std::string& part, Rels* rels) {
  std::string rp = RelsPartOf(part);
  auto it = book->raw.find(rp);
  if (it == book->raw.end()) return false;
  ParseRels(rels, it->second, book->label, rp);
  // The entry is erased only after ParseRels has read its text; rp is then listed as modelled, so
  // the part is still accounted for.
  book->raw.erase(it);
  book->modeled.insert(rp);
  return true;
}

// The chart a graphic frame of the drawing shows, with the sheets its
// series refer to.
void LoadChart(SheetData* s, WorkbookData* book, const DrawingData& d, pugi::xml_node frame,
               pugi::xml_node chart_ref) {
  std::string rid = Attr(chart_ref, "id").as_string();
  const Rel* rel = d.rels.Find(rid);
  // An external target is no part of this workbook, so there would be no chart markup to load.
  if (!rel || rel->external) {
    throw Refused(book->label + ": a chart of " + d.part + " has no relationship");
  }
  auto c = std::make_unique<ChartData>();
  c->book = book;
  c->sheet = s;
  // The name is that of the frame in the drawing, not one from the chart's markup; AnchorOf finds
  // the frame again by it.
  c->name = Child(Child(frame, "nvGraphicFramePr"), "cNvPr").attribute("name").as_string();
  c->rel_id = rid;
  // Relationship targets are relative to the part that holds them, here the drawing and not the
  // sheet.
  c->part = ResolveTarget(d.part, rel->target);
  std::string xml = TakeRaw(book, c->part);
  c->markup.Load(&book->parts, xml, book->label, c->part);
  if (LocalName(c->markup.Read().document_element()) != "chartSpace") {
    throw Refused(book->label + ": part " + c->part + " is not a chart");
  }
  c->has_rels = TakeRels(book, c->part, &c->rels);
  // The sheets named in the chart's formulas are recorded at loading, so that a rename finds
  // charts that have not been edited since.
  std::vector<std::string> refs;
  CollectXmlFormulaRefs(c->markup.Read().document_element(), FormulaElements::kChart, &refs);
  s->AddReferenced(refs);
  s->charts.push_back(MakeChart(std::move(c)));
}

}  // namespace

// Loads the drawing a sheet refers to and its charts, in the order of their frames. A sheet
// without a drawing is left as it is, with a null drawing, which AnchorOf tests for.
void LoadDrawing(SheetData* s, WorkbookData* book) {
  const Rel* drawing_rel = nullptr;
  for (const Rel& r : s->rels.items) {
    if (!r.external && RelTypeIs(r, "drawing")) drawing_rel = &r;
  }
  if (!drawing_rel) return;
  auto d = std::make_unique<DrawingData>();
  d->part = ResolveTarget(s->part, drawing_rel->target);
  d->xml = std::make_shared<const std::string>(TakeRaw(book, d->part));
  // This must come before the frames are handled, as LoadChart looks up each chart's part in these
  // relationships.
  TakeRels(book, d->part, &d->rels);
  pugi::xml_document doc;
  ParseXml(&doc, *d->xml, book->label, d->part);
  std::vector<pugi::xml_node> frames;
  FindGraphicFrames(doc.document_element(), &frames);
  for (pugi::xml_node frame : frames) {
    pugi::xml_node chart_ref = Child(Child(Child(frame, "graphic"), "graphicData"), "chart");
    // Frames that show something other than a chart are passed over; they stay in the drawing's
    // text.
    if (chart_ref) LoadChart(s, book, *d, frame, chart_ref);
  }
  // The sheet takes ownership only at the end, so a refusal while loading a chart leaves it
  // without a half-loaded drawing.
  s->drawing = std::move(d);
}

}  // namespace brenlow::xlsx
