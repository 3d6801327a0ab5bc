#include "tags/regexutil.h"

#include <QHash>

#include <list>
#include <utility>

namespace qx {

namespace {

// Recently compiled rules of one thread, most recent first. An article runs
// the same few dozen patterns (its rule's items, named blocks, tidy steps)
// against every page, and compiling one, with its JIT code, costs far more
// than matching it against an 8 KB page. Bounded in count and in pattern
// text, so rules built from page text cannot make it grow without end.
class CompiledRules {
public:
    QRegularExpression get(const QString& full, QRegularExpression::PatternOptions options)
    {
        const bool caseless = options.testFlag(QRegularExpression::CaseInsensitiveOption);
        Map& map = m_maps[caseless ? 1 : 0];
        const auto found = map.constFind(full);
        if (found != map.cend()) {
            m_order.splice(m_order.begin(), m_order, found.value());
            return found.value()->re;
        }
        QRegularExpression re(full, options);
        if (full.size() > kMaxChars / 4)
            return re;
        m_order.push_front(Entry{full, caseless, re});
        map.insert(full, m_order.begin());
        m_chars += full.size();
        while (m_order.size() > kMaxEntries || m_chars > kMaxChars) {
            const Entry& last = m_order.back();
            m_chars -= last.pattern.size();
            m_maps[last.caseless ? 1 : 0].remove(last.pattern);
            m_order.pop_back();
        }
        return re;
    }

private:
    static constexpr size_t kMaxEntries = 256;
    static constexpr qsizetype kMaxChars = 1 << 20;
    struct Entry {
        QString pattern;
        bool caseless;
        QRegularExpression re;
    };
    using Map = QHash<QString, std::list<Entry>::iterator>;
    std::list<Entry> m_order;
    Map m_maps[2];
    qsizetype m_chars = 0;
};

} // namespace

QRegularExpression CompileRule(const QString& pattern, bool ignoreCase)
{
    // No UseUnicodePropertiesOption: "\s" and "\d" must keep their ASCII meaning.
    QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption;
    if (ignoreCase)
        options |= QRegularExpression::CaseInsensitiveOption;
    static const QString prefix = QStringLiteral("(*LIMIT_MATCH=%1)").arg(kRuleMatchLimit);
    thread_local CompiledRules cache;
    return cache.get(prefix + pattern, options);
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
