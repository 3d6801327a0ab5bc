#include "tags/regexutil.h"

namespace qx {

QRegularExpression CompileRule(const QString& pattern, bool ignoreCase)
{
    // No UseUnicodePropertiesOption: "\s" and "\d" must keep their ASCII meaning.
    QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption;
    if (ignoreCase)
        options |= QRegularExpression::CaseInsensitiveOption;
    static const QString prefix = QStringLiteral("(*LIMIT_MATCH=%1)").arg(kRuleMatchLimit);
    return QRegularExpression(prefix + pattern, options);
}

void AppendReplacement(QString& out, const QString& replacement, const QRegularExpressionMatch& match)
{
    const qsizetype n = replacement.size();
    const int groups = match.lastCapturedIndex() < 0 ? 0 : match.regularExpression().captureCount();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = replacement.at(i);
        if (c == u'\\' && i + 1 < n) {
            out += replacement.at(++i);
            continue;
        }
        if (c != u'$' || i + 1 >= n) {
            out += c;
            continue;
        }
        const QChar next = replacement.at(i + 1);
        if (next == u'&') {
            out += match.capturedView(0);
            ++i;
        } else if (next.isDigit() && next.unicode() < 128) {
            int number = next.unicode() - u'0';
            qsizetype used = 1;
            if (i + 2 < n) {
                const QChar third = replacement.at(i + 2);
                if (third.unicode() >= u'0' && third.unicode() <= u'9') {
                    const int two = number * 10 + (third.unicode() - u'0');
                    if (two <= groups) {
                        number = two;
                        used = 2;
                    }
                }
            }
            out += match.capturedView(number);
            i += used;
        } else if (next == u'{') {
            const qsizetype close = replacement.indexOf(u'}', i + 2);
            if (close < 0) {
                out += c;
                continue;
            }
            const QString ref = replacement.mid(i + 2, close - i - 2);
            bool isNumber = false;
            const int number = ref.toInt(&isNumber);
            out += isNumber ? match.capturedView(number) : match.capturedView(ref);
            i = close;
        } else {
            out += c;
        }
    }
}

} // namespace qx
