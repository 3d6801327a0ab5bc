#pragma once

// Value markers: random choices `<%r=…%>`, data references `<[name]>`, and
// the conditional, empty-value and random replacements of tidy rules
// (`<%eq!=…%>`, `<%null%>`, `<%p=…%>`).
//
// Usage: plain functions on UTF-16 text, run on the user-interface thread
// (ReplaceAtRandom pumps the message queue while it draws insertion places).
// Random draws come from the program's one generator (text/random.h), so a
// test can seed it. Nothing here throws: an unusable marker keeps its text, a
// missing data item leaves its reference for the caller to strip.

#include "core/records.h"

#include <QList>
#include <QString>

#include <functional>
#include <utility>

namespace qx {

// Content separator between the several values of one data item, and the
// mark before the values that came from pagination pages.
inline constexpr char16_t kContentSeparator[] = u"#-0-#";
inline constexpr char16_t kPaginationMark[] = u"#-^-#";

// Every `<%r=…%>` replaced by its own random draw: a comma list picks one
// piece; "a-b" gives an integer or a character between the two inclusive.
QString ExpandRandomMarkers(const QString& text);

// The `<%eq!=list%>` marker: the value when it equals an item of the list
// (or lies in a range "lo-hi" of numbers or single characters), else the
// replacement.
QString KeepIfListed(const QString& value, const QString& find, const QString& replacement);

// The new value of an empty value under a tidy rule.
QString FillEmptyValue(const QString& find, const QString& replacement);

// The replacement step of a tidy rule, `find` already converted to a pattern:
// every match replaced, or (with `<%p=n%>` / `<%p=min-max%>`) n matches chosen
// at random, or the replacement inserted at n random places that are never
// inside a tag or between two digits.
QString ReplaceAtRandom(const QString& value, const QString& find, const QString& replacement);

// `<[title]>` of each data item by its value: the part after the last
// pagination mark, then the piece number `pageIndex` among the content
// separators ("" when there are fewer).
QString ExpandDataReferences(const TRDataFile& record, const QString& text, int pageIndex);

// Kind "zl": the seven fixed list fields (列表网址, 文章网址, 标题, 缩略图,
// 附加信息1-3); kind "para": every data item's whole value.
void ExpandListReferences(const TRDataFile& record, QString& text, const QString& kind);

// Markers or references (first) and the values that stand for them (second).
using TemplateValues = QList<std::pair<QString, QString>>;

// The references of kind `kind` of ExpandListReferences with their values.
TemplateValues ListReferenceValues(const TRDataFile& record, const QString& kind);

// Every marker of `values` (letter case ignored) replaced by its value in one
// pass from left to right. An inserted value is never searched again, so a
// value from a page that looks like a marker stays text. Where two markers
// start at one place, the earlier in `values` wins.
QString SubstituteOnce(const QString& text, const TemplateValues& values);

// A template whose own markers are expanded by `expand` while the markers of
// `values` stand for text from pages: those are held back as inert
// placeholders while `expand` runs and put in afterwards, each through
// `literal` when one is given (to make it pattern text, say). Whatever a page
// puts into a value is therefore never read as a marker.
QString ExpandReferencesLast(const QString& text, const TemplateValues& values,
    const std::function<QString(const QString&)>& expand,
    const std::function<QString(const QString&)>& literal = {});

// Removes every content separator and pagination mark.
QString RemoveSeparators(const QString& text);

} // namespace qx
