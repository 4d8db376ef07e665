/*
 * Finds, strips and rewrites sheet names in formulas, both in plain text and in XML elements.
 * ForEachSheetRef runs the lexer and passes each sheet token that is not external to a callback,
 * on which the collecting, stripping and renaming functions are built. Those that produce text
 * copy the stretches between tokens unchanged and locate a token by pointer subtraction, so tokens
 * must be views into the formula itself. Names are compared folded, and callers must pass
 * `old_folded` already folded.
 */
#include "refs.h"

#include <algorithm>

#include "brenlow/xlsx.h"
#include "cell_refs.h"
#include "formula_lexer.h"
#include "xml.h"

namespace brenlow::xlsx {
namespace {

// Calls fn(sheet_token, names) for each reference of `formula` to a sheet of
// this workbook.
template <typename Fn>
void ForEachSheetRef(std::string_view formula, Fn&& fn) {
  if (formula.find('!') == std::string_view::npos) return;  // most formulas name no sheet
  FormulaLexer lexer(formula, RefStyle::kA1);
  for (Token t; lexer.Next(&t);) {
    if (t.kind != TokenKind::kSheet) continue;
    SheetNames names = SheetNamesOf(t.text);
    if (!names.external) fn(t.text, names);
  }
}

// Errs towards quoting: a name with a space, a leading digit or any letter outside ASCII gets
// quotes, as do TRUE and FALSE, which would otherwise read as values.
bool NeedsQuotes(std::string_view name) {
  if (name.empty()) return true;
  if (!(IsAsciiLetter(name[0]) || name[0] == '_')) return true;
  for (char c : name) {
    if (!(IsAsciiLetter(c) || IsDigit(c) || c == '_' || c == '.')) return true;
  }
  std::string folded = FoldName(name);
  if (folded == "true" || folded == "false") return true;
  return LooksLikeCellRef(name);
}

std::string EscapeQuotes(std::string_view name) {
  std::string out;
  for (char c : name) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  return out;
}

// The sheet part of a reference to `names`, without its "!".
std::string SheetPart(const SheetNames& names) {
  if (!names.three_d) return QuoteSheetName(names.first);
  // One pair of quotes encloses both ends, even if only one needs it: Jan to Feb 24 becomes
  // 'Jan:Feb 24'.
  if (NeedsQuotes(names.first) || NeedsQuotes(names.last)) {
    return "'" + EscapeQuotes(names.first) + ":" + EscapeQuotes(names.last) + "'";
  }
  return names.first + ":" + names.last;
}

bool IsFormulaElement(pugi::xml_node n, FormulaElements which) {
  const std::string_view local = LocalName(n);
  if (which == FormulaElements::kChart) return local == "f";
  return local == "formula" || local == "formula1" || local == "formula2" || local == "f";
}

}  // namespace

std::string QuoteSheetName(std::string_view name) {
  if (!NeedsQuotes(name)) return std::string(name);
  return "'" + EscapeQuotes(name) + "'";
}

std::string WithoutSheetNames(std::string_view formula) {
  std::string out;
  size_t copied = 0;
  ForEachSheetRef(formula, [&](std::string_view token, const SheetNames&) {
    const size_t begin = static_cast<size_t>(token.data() - formula.data());
    out.append(formula.substr(copied, begin - copied));
    // The token includes its "!", so that goes too: in "Data!A1+B2" copying resumes at 5 and
    // leaves "A1+B2".
    copied = begin + token.size();
  });
  out.append(formula.substr(copied));
  return out;
}

void CollectSheetRefs(std::string_view formula, std::vector<std::string>* names) {
  auto add = [names](const std::string& n) {
    std::string f = FoldName(n);
    if (std::find(names->begin(), names->end(), f) == names->end()) names->push_back(std::move(f));
  };
  ForEachSheetRef(formula, [&](std::string_view, const SheetNames& r) {
    add(r.first);
    // Only the two ends are named in the text; sheets lying between them are not added.
    if (r.three_d) add(r.last);
  });
}

bool RewriteSheetRefs(std::string_view formula, std::string_view old_folded, std::string_view new_name,
                      std::string* out) {
  std::string result;
  size_t copied = 0;
  bool changed = false;
  // `r` is taken by value because the new name is written into it before SheetPart spells it out.
  ForEachSheetRef(formula, [&](std::string_view token, SheetNames r) {
    // Folding never shortens a name, so a longer one settles it cheaply.
    auto is_old = [&](const std::string& n) { return n.size() <= old_folded.size() && FoldName(n) == old_folded; };
    const bool first = is_old(r.first);
    const bool last = r.three_d && is_old(r.last);
    if (!first && !last) return;
    if (first) r.first = new_name;
    if (last) r.last = new_name;
    const size_t begin = static_cast<size_t>(token.data() - formula.data());
    result.append(formula.substr(copied, begin - copied));
    result += SheetPart(r);
    // Renaming Data to Q1 Sales in "Data!A1*2" appends the quoted name and resumes at 4, giving
    // 'Q1 Sales'!A1*2.
    copied = begin + token.size() - 1;  // the "!" stays
    changed = true;
  });
  if (!changed) return false;
  result.append(formula.substr(copied));
  *out = std::move(result);
  return true;
}

std::vector<pugi::xml_node> XmlFormulas(pugi::xml_node root, FormulaElements which) {
  std::vector<pugi::xml_node> out;
  // The path selects descendants only, so `root` itself is never returned. The matches are
  // gathered into a list before any caller edits them.
  for (pugi::xpath_node xn : root.select_nodes(".//*")) {
    if (IsFormulaElement(xn.node(), which)) out.push_back(xn.node());
  }
  return out;
}

void CollectXmlFormulaRefs(pugi::xml_node root, FormulaElements which, std::vector<std::string>* names) {
  for (pugi::xml_node f : XmlFormulas(root, which)) CollectSheetRefs(f.child_value(), names);
}

void RewriteXmlFormulaRefs(pugi::xml_node root, FormulaElements which, std::string_view old_folded,
                           std::string_view new_name) {
  std::string out;
  for (pugi::xml_node f : XmlFormulas(root, which)) {
    pugi::xml_node text = f.first_child();
    // An empty element has no first child, hence the test before its type is read. The node is
    // written only when a reference changed.
    if (text && text.type() == pugi::node_pcdata && RewriteSheetRefs(text.value(), old_folded, new_name, &out)) {
      text.set_value(out.c_str());
    }
  }
}

}  // namespace brenlow::xlsx
