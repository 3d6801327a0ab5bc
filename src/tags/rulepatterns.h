#pragma once

// Rule patterns: the marker rules users copy out of a page's HTML source
// (`<%content%>`, `<%fileid%>`, `<%var%>` ...) turned into PCRE patterns, and
// the matching operations the stages run with them.
//
// Usage: plain functions on UTF-16 text. None of them throws. A pattern that
// does not compile, a match that runs into the backtracking limit, or empty
// input gives the empty result of the operation (an empty string, an empty
// array, false). Every pattern is compiled with letter case ignored (unless an
// operation takes an ignore-case flag), without multi-line or dot-all, and with
// "\s" in its ASCII meaning.
//
// Thread contract: the functions themselves are reentrant; MatchAllGroups and
// MatchNamedMarkers pump the main thread's message queue once per match, so
// callers on the user-interface thread must tolerate re-entry from handlers.

#include "text/textutil.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace qx {

// One match: element 0 the whole match, element k the text of group k.
using Tregarray = QList<QStringList>;

// A group name (first) and its captured text (second).
struct Tsubpara {
    QString name;
    QString value;
    bool operator==(const Tsubpara&) const = default;
};

// One row per match, each a list of name/value pairs.
using Tregpara = QList<QList<Tsubpara>>;

// Result of a marker check: X is the 1-based position of the fault (0: none),
// Y the length to select there, Msg an extra message (usually empty).
struct TPosMsg {
    int X = 0;
    int Y = 0;
    QString Msg;
};

// The regular-expression pieces the marker conversions write.
inline constexpr char16_t kLazyAny[] = u"[\\s\\S]*?";
inline constexpr char16_t kLazyCapture[] = u"([\\s\\S]*?)";

// Literal rule text made safe for a pattern: each of \[]^$.|?*+(){} gets a
// backslash. With `wildcard`, "*" and "?" become "(.*)" and "(.)", while "**"
// and "??" stand for a literal star and question mark.
QString EscapeRuleText(const QString& text, bool wildcard = false);

// EscapeRuleText, then every run of line-break characters (FF, LF, CR, VT)
// becomes "\s+", so a line break in a rule matches any run of whitespace.
QString PrepareRulePattern(const QString& rule);

// Every `<%var%>` (any letter case) becomes the lazy wildcard.
QString ExpandVarMarker(const QString& pattern);

// PrepareRulePattern, ExpandVarMarker, then `<%content%>` becomes the lazy
// capture (group 1).
QString MakeContentPattern(const QString& rule);

// "$" after a trailing lazy wildcard or capture, "^" before a leading one.
QString AnchorLazyEnds(const QString& pattern);

// The conversion of a marker rule into a pattern with named groups fileid,
// title, litpic, content, itemdata1 ... itemdata9 (used by MatchNamedMarkers;
// public for the editors' tests and the benchmark).
QString MakeNamedPattern(const QString& rule);

// Group 1 of the first match, "" when there is none.
QString MatchFirstGroup(const QString& pattern, const QString& text, bool anchor = true);

// Group 1 of every match, joined by `separator` (empty captures keep their place).
QString MatchAllFirstGroups(
    const QString& pattern, const QString& text, const QString& separator, bool anchor = true);

// Every match (or the first only) with its whole text and all its groups.
Tregarray MatchAllGroups(const QString& pattern, const QString& text, bool allMatches = true);

// Converts the marker rule with MakeNamedPattern and returns one row of
// name/value pairs per match (or for the first match only).
Tregpara MatchNamedMarkers(const QString& rule, const QString& text, bool allMatches = true);

// Whether the pattern matches anywhere in the text.
bool IsPatternMatch(const QString& pattern, const QString& text, bool ignoreCase = true);

// Replaces the first or every match. Backslashes in the replacement are
// literal; "$n" group references only with `keepDollars`, else "$" is literal.
QString ReplacePattern(const QString& text, const QString& pattern, const QString& replacement,
    bool keepDollars = false, bool ignoreCase = true, bool allMatches = true);

// Prepares a tidy find/replace pair that uses itemdata markers: the find side's
// markers become lazy captures and the replacement's the matching "$k"
// references; a literal "$" of the replacement is kept as the token "#$#".
void ConvertItemdataReplace(QString& find, QString& replacement);

// Named blocks "<@name@>value<@/name@>".
QString ReadBlockName(const QString& text);
QString ReadNamedBlock(const QString& name, const QString& text);
void SplitNamedBlocks(const QString& text, QStringList& names, QStringList& contents);

// Checks the use of markers in a rule field before it is saved. Kinds: 0 plain
// pattern rules, 1 tidy find sides, 2 data references, 3 list addresses.
TPosMsg CheckMarkerUse(const QString& text, int kind);

// Marker text for the editors: kind "data", "time", "noeq", "random",
// "randompos", "step" or "steploop"; "" for an empty parameter or other kind.
QString MakeMarker(const QString& parameter, const QString& kind);

// Helpers shared with the value tags (IsBlank, TrimControl, IndexOfNoCase and
// ContainsNoCase come from text/textutil.h).

// Every occurrence of `needle` replaced in one pass; `noCase` folds ASCII letters only.
QString ReplaceText(const QString& text, QStringView needle, QStringView replacement, bool noCase);

} // namespace qx
