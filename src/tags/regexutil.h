#pragma once

// The one way the tag language compiles and applies a regular expression.
//
// Every pattern gets an in-pattern PCRE2 match limit, so that no rule, however
// badly it backtracks against however long a page, holds the user-interface
// thread for more than a fraction of a second per match call. A match call
// that runs into the limit ends without a match; a global match cut short that
// way is told apart by RanToEnd, and the callers give their empty result.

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

// Whether a global match stopped because no further match exists. False
// when a match call failed part-way (the match limit): the matches already
// taken are then only a prefix of the answer, and the caller discards them.
// Ask only once hasNext() is false: the iterator works one match ahead, so a
// caller that stops early may see the failure of a match it never asked for.
inline bool RanToEnd(const QRegularExpressionMatchIterator& it)
{
    return it.isValid();
}

// The replacement text for one match: "\c" is a literal c, "$n" / "${n}" /
// "${name}" a group (empty when it did not take part), "$&" the whole match;
// any other "$" is literal.
void AppendReplacement(QString& out, const QString& replacement, const QRegularExpressionMatch& match);

} // namespace qx
