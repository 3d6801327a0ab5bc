/*
 * Expands and advances the numeric counters of a list address template. parseCounter reads a
 * five-item counter text into a Counter, expanding time markers first; the Counter clamps, steps
 * and zero-pads values. NextListAddress puts each step marker's value, and the first sub-loop
 * marker's value, into the expanded address. It then writes the advanced parameters back into the
 * template. Step counters move only when there is no valid sub-loop or the sub-loop is at its end.
 * PreviewListAddresses runs the same counters on copies to list the coming addresses, with the
 * sub-loop innermost, until its line budget is spent.
 */
#include "tags/listcounters.h"

#include "tags/regexutil.h"
#include "tags/rulepatterns.h"
#include "tags/timemarkers.h"
#include "text/clock.h"

#include <QStringList>

#include <algorithm>

namespace qx {

namespace {

// One parsed counter. width is the digit count pad() fills to. written keeps start, end and step
// as stored text, so time markers in them survive the rewrite. currentIsTime stops AdvanceCounter
// from rewriting a current value that came from a time marker.
struct Counter {
    bool loop = false;
    qint64 start = 0;
    qint64 end = 0;
    qint64 step = 1;
    qint64 current = 0;
    qsizetype width = 0;
    QStringList written; // start, end and step as stored (trimmed)
    bool currentIsTime = false;

    bool ascending() const { return start <= end; }

    // A value as the counter reads it back: held inside its range.
    qint64 clamped(qint64 value) const
    {
        // A counter with start == end always reads back as end. Otherwise, with start 1 and end
        // 10, 15 gives 10 and -3 gives 1; a descending 10..1 uses the same bounds swapped.
        if (start == end)
            return end;
        return ascending() ? std::clamp(value, start, end) : std::clamp(value, end, start);
    }

    void clamp() { current = clamped(current); }

    // The value after `value` without wrapping; never beyond the end.
    qint64 following(qint64 value) const
    {
        qint64 next = 0;
        // Overflow at the qint64 limits and passing the end both give end. Ascending 1..10 with
        // step 4 takes 9 to 10, not 13; descending 10..1 with step 4 takes 2 to 1.
        if (ascending())
            return (__builtin_add_overflow(value, step, &next) || next > end) ? end : next;
        return (__builtin_sub_overflow(value, step, &next) || next < end) ? end : next;
    }

    qint64 nextValue(bool loops) const
    {
        // The counter wraps to start only from its end value and only when it loops; a counter
        // that does not loop keeps returning end.
        if (current == end)
            return loops ? start : end;
        return following(current);
    }

    QString pad(qint64 value) const
    {
        // The sign stays in front of the padding: -5 with width 3 gives "-005".
        if (value < 0)
            return u'-' + QString::number(value).mid(1).rightJustified(width, u'0');
        return QString::number(value).rightJustified(width, u'0');
    }
};

QStringList counterItems(const QString& text)
{
    // Empty items are dropped, so "1,,2" counts as two items; this bears on the five-item check.
    QStringList items = text.split(u',', Qt::SkipEmptyParts);
    for (QString& item : items)
        item = TrimControl(item);
    return items;
}

bool parseCounter(const QString& parameter, Counter& c)
{
    // Time markers are expanded before splitting, so they can supply items. Exactly five must
    // remain: loop flag, start, end, step, current.
    const QStringList items = counterItems(ExpandTimeMarkers(parameter, Now()));
    if (items.size() != 5)
        return false;
    bool ok[4] = {};
    // Only the exact text "loop" turns looping on; any other first item means no loop.
    c.loop = items[0] == u"loop";
    c.start = items[1].toLongLong(&ok[0]);
    c.end = items[2].toLongLong(&ok[1]);
    c.step = items[3].toLongLong(&ok[2]);
    c.current = items[4].toLongLong(&ok[3]);
    // A step of zero or below is the user's to choose: the counter then stays
    // or moves back, and is held in its range when read again.
    if (!(ok[0] && ok[1] && ok[2] && ok[3]))
        return false;
    // The width comes from the shorter written bound. With "01,100", width is 2, so 5 pads to "05"
    // and 100 stays "100".
    c.width = std::min(items[1].size(), items[2].size());
    // The unexpanded split decides what is written back. With five raw items, start, end and step
    // keep their time markers, and a current item holding "<[time=" marks the counter as
    // time-based.
    const QStringList raw = counterItems(parameter);
    if (raw.size() == 5) {
        c.written = raw.mid(1, 3);
        c.currentIsTime = ContainsNoCase(raw[4], u"<[time=");
    } else {
        // A time format holding a comma: write back what it gave.
        c.written = items.mid(1, 3);
        c.currentIsTime = true;
    }
    // A stored current value outside the range, such as 50 in 1..10, is read as 10.
    c.clamp();
    return true;
}

struct MarkerSpan {
    qsizetype start = 0;
    qsizetype length = 0;
    QString whole;
    QString parameter;
};

// Each span holds a match's offsets, its whole text and group 1, with the rule compiled ignoring
// case. An invalid pattern gives no spans.
QList<MarkerSpan> findMarkers(const QString& text, const QString& pattern, bool firstOnly)
{
    QList<MarkerSpan> spans;
    const QRegularExpression re = CompileRule(pattern);
    if (!re.isValid())
        return spans;
    QRegularExpressionMatchIterator it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        spans.append({m.capturedStart(0), m.capturedLength(0), m.captured(0), m.captured(1)});
        if (firstOnly)
            break;
    }
    return spans;
}

const QString kStepPattern = QStringLiteral("<%s=(.*?)%>");
const QString kLoopPattern = QStringLiteral("<%l=(.*?)%>");

} // namespace

// Example: "noloop,01,10,1,05" returns "05" and becomes "noloop,01,10,1,06". At current 10 the
// next value stays 10, or becomes 01 when looping.
QString AdvanceCounter(QString& parameter, bool subLoop)
{
    Counter c;
    if (!parseCounter(parameter, c))
        return {};
    const QString value = c.pad(c.current);
    const bool loops = c.loop || subLoop;
    const qint64 next = c.nextValue(loops);
    if (!c.currentIsTime) {
        parameter = (loops ? QStringLiteral("loop,") : QStringLiteral("noloop,")) + c.written.join(u',')
            + u',' + c.pad(next);
    }
    return value;
}

QString NextListAddress(QString& listTemplate)
{
    QString address = ExpandTimeMarkers(listTemplate, Now());
    // Without counter markers the expanded address is returned and the template is left as it was.
    if (!ContainsNoCase(address, u"<%s=") && !ContainsNoCase(address, u"<%l="))
        return address;

    // Markers are found both in the expanded address, where values go, and in the stored template,
    // which is rewritten. A differing count gives "".
    const QList<MarkerSpan> shownSteps = findMarkers(address, kStepPattern, false);
    const QList<MarkerSpan> storedSteps = findMarkers(listTemplate, kStepPattern, false);
    const QList<MarkerSpan> storedLoop = findMarkers(listTemplate, kLoopPattern, true);
    Counter loop;
    const bool loopValid = !storedLoop.isEmpty() && parseCounter(storedLoop[0].parameter, loop);
    if (shownSteps.size() != storedSteps.size())
        return {};
    // A sub-loop marker that does not parse, with no step markers beside it, gives "".
    if (!loopValid && storedSteps.isEmpty() && ContainsNoCase(listTemplate, u"<%l="))
        return {};

    struct Edit {
        qsizetype start;
        qsizetype length;
        QString text;
    };
    QList<Edit> edits;
    // The sub-loop is the inner counter. With steps 1..3 and loop 1..2, current 1: the first call
    // gives s1 l1 and stores loop 2. The next gives s1 l2, finds the loop at its end, and stores
    // step 2 and loop 1. The next gives s2 l1.
    const bool advanceSteps = !loopValid || loop.current == loop.end;
    for (qsizetype k = 0; k < storedSteps.size(); ++k) {
        QString parameter = storedSteps[k].parameter;
        const QString value = AdvanceCounter(parameter, false);
        // Replacement is by marker text, all occurrences and ignoring case, so identical markers
        // show one value. An invalid counter shows "".
        address = ReplaceText(address, shownSteps[k].whole, value, true);
        if (advanceSteps && parameter != storedSteps[k].parameter)
            edits.append({storedSteps[k].start, storedSteps[k].length,
                QStringLiteral("<%s=") + parameter + QStringLiteral("%>")});
    }
    if (loopValid) {
        QString parameter = storedLoop[0].parameter;
        const QString value = AdvanceCounter(parameter, true);
        const QList<MarkerSpan> shownLoop = findMarkers(address, kLoopPattern, true);
        if (!shownLoop.isEmpty())
            address = ReplaceText(address, shownLoop[0].whole, value, true);
        if (parameter != storedLoop[0].parameter)
            edits.append({storedLoop[0].start, storedLoop[0].length,
                QStringLiteral("<%l=") + parameter + QStringLiteral("%>")});
    }
    // Edits are applied from the last offset to the first, so each replacement leaves the offsets
    // of the earlier ones valid.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.start > b.start; });
    for (const Edit& e : edits)
        listTemplate.replace(e.start, e.length, e.text);
    return address;
}

QString PreviewListAddresses(const QString& listTemplate, int maxCount)
{
    if (maxCount <= 0)
        return {};
    const QString shown = ExpandTimeMarkers(listTemplate, Now());
    if (!ContainsNoCase(shown, u"<%s=") && !ContainsNoCase(shown, u"<%l="))
        return shown + QStringLiteral("\r\n");

    // Parameters come from the expanded text, and every counter is a local copy, so the template
    // is never changed.
    const QList<MarkerSpan> steps = findMarkers(shown, kStepPattern, false);
    const QList<MarkerSpan> loops = findMarkers(shown, kLoopPattern, true);
    QList<Counter> counters(steps.size());
    QList<bool> valid(steps.size());
    for (qsizetype k = 0; k < steps.size(); ++k)
        valid[k] = parseCounter(steps[k].parameter, counters[k]);
    Counter loop;
    const bool loopValid = !loops.isEmpty() && parseCounter(loops[0].parameter, loop);
    if (steps.isEmpty() && !loopValid)
        return {};

    QString out;
    int lines = 0;
    // addLine returns false once maxCount lines have been written, which ends every loop below.
    auto addLine = [&](const QStringList& stepValues, const QString& loopValue) {
        QString line = shown;
        for (qsizetype k = 0; k < steps.size(); ++k)
            line = ReplaceText(line, steps[k].whole, stepValues[k], true);
        if (loopValid)
            line = ReplaceText(line, loops[0].whole, loopValue, true);
        out += line + QStringLiteral("\r\n");
        return ++lines < maxCount;
    };
    // Runs `c` from `from` to its end once; false when the line budget ran out.
    auto runLoop = [&](qint64 from, const QStringList& stepValues) {
        qint64 value = from;
        while (true) {
            if (!addLine(stepValues, loop.pad(value)))
                return false;
            if (value == loop.end)
                return true;
            // The sub-loop steps toward its end. clamped pulls back a value that a negative step
            // pushed past start.
            value = loop.clamped(loop.following(value));
        }
    };

    // A sub-loop alone makes one pass from its current value to its end, without wrapping.
    if (steps.isEmpty()) {
        runLoop(loop.current, {});
        return out;
    }

    // Example: lead 1..3 at 1, sub-loop 1..3 at 2 with "loop" gives s1 l2, s1 l3, s2 l1, s2 l2, s2
    // l3, s3 l1, and so on. Without "loop", each later pass restarts at 2.
    const qint64 loopFirst = loop.current;
    qint64 loopFrom = loopFirst;
    Counter lead = counters[0];
    while (true) {
        QStringList values;
        values.append(valid[0] ? lead.pad(lead.current) : QString());
        // The other step counters advance once per lead value and wrap by their own loop flag.
        for (qsizetype k = 1; k < counters.size(); ++k) {
            if (!valid[k]) {
                values.append(QString());
                continue;
            }
            Counter& other = counters[k];
            values.append(other.pad(other.current));
            other.current = other.clamped(other.nextValue(other.loop));
        }
        if (loopValid) {
            if (!runLoop(loopFrom, values))
                break;
            loopFrom = loop.loop ? loop.start : loopFirst;
        } else if (!addLine(values, QString())) {
            break;
        }
        // Stops after the lead's end value, or after one pass when the lead is invalid. A lead
        // that never reaches its end, as with step 0, is stopped only by maxCount.
        if (!valid[0] || lead.current == lead.end)
            break;
        lead.current = lead.clamped(lead.following(lead.current));
    }
    return out;
}

} // namespace qx
