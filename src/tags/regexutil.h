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

// Backtracking budget of one match call: about 20 ms of JIT matching on this
// class of machine. JIT-compiled PCRE2 honours it, counting roughly one step
// per character a lazy wildcard swallows, so a legitimate rule still spans a
// page of several megabytes. An in-pattern limit can only lower the library's
// built-in one (also ten million), never raise it.
inline constexpr int kRuleMatchLimit = 10'000'000;

// Compiles `pattern` (letter case ignored when `ignoreCase`), with the match
// limit in front. Check isValid() before use; never throws.
QRegularExpression CompileRule(const QString& pattern, bool ignoreCase = true);

// The replacement text for one match: "\c" is a literal c, "$n" / "${n}" /
// "${name}" a group (empty when it did not take part), "$&" the whole match;
// any other "$" is literal.
void AppendReplacement(QString& out, const QString& replacement, const QRegularExpressionMatch& match);

} // namespace qx
