/*
 * Classifies the target script's raw answers: the duplicate-check verdict, whether a post was
 * acknowledged, and the reply instruction with its name=value pairs. Each function works only on
 * the answer text as received.
 */
#include "engine/publishanswer.h"

#include "text/textutil.h"

namespace qx {

CheckAnswer ReadCheckAnswer(const QString& answer)
{
    // This is checked first, so an answer carrying both "[yes]" and "[no]" counts as a duplicate.
    if (answer == u"1" || ContainsNoCase(answer, u"[yes]"))
        return CheckAnswer::Duplicate;
    if (answer == u"0" || ContainsNoCase(answer, u"[no]"))
        return CheckAnswer::NotDuplicate;
    return CheckAnswer::Invalid;
}

bool IsPostAcknowledged(const QString& answer)
{
    return answer.trimmed() == u"1" || ContainsNoCase(answer, u"[ok]") || ContainsNoCase(answer, u"[reply]");
}

QString ReplyInstruction(const QString& answer)
{
    // Two plain searches rather than a lazy pattern: an answer full of
    // openers without a closer stays linear.
    static const QString open = QStringLiteral("[reply]");
    static const QString close = QStringLiteral("[/reply]");
    const qsizetype start = IndexOfNoCase(answer, open);
    if (start < 0)
        return {};
    const qsizetype from = start + open.size();
    const qsizetype end = IndexOfNoCase(answer, close, from);
    if (end < 0)
        return {};
    return answer.mid(from, end - from);
}

QStringList ReplyInstructionPairs(const QString& instruction)
{
    // An instruction such as " ; " yields no pairs. Otherwise the pieces are returned untrimmed.
    const QStringList parts = instruction.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (!TrimControl(part).isEmpty())
            return parts;
    }
    return {};
}

} // namespace qx
