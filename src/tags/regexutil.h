#pragma once

// The one way the tag language compiles and applies a regular expression.
//
// Every pattern gets an in-pattern PCRE2 match limit, so that no rule, however
// badly it backtracks against however long a page, holds the user-interface
// thread for more than a fraction of a second per match call. A match call
// that runs into the limit simply ends without a match (QRegularExpression
// reports it as no match), which the callers turn into their empty result.

#include <QRegularExpression>
#include <QString>

namespace qx {

// Backtracking budget of one match call. JIT-compiled PCRE2 honours it; a
// legitimate lazy rule over a 5 MB page uses a few million steps at most.
inline constexpr int kRuleMatchLimit = 20'000'000;

// Compiles `pattern` (letter case ignored when `ignoreCase`), with the match
// limit in front. Check isValid() before use; never throws.
QRegularExpression CompileRule(const QString& pattern, bool ignoreCase = true);

// The replacement text for one match: "\c" is a literal c, "$n" / "${n}" /
// "${name}" a group (empty when it did not take part), "$&" the whole match;
// any other "$" is literal.
void AppendReplacement(QString& out, const QString& replacement, const QRegularExpressionMatch& match);

} // namespace qx
