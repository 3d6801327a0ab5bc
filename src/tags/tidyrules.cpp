/*
 * Applies one tidy rule to a value. The replacement first gets its time markers and list
 * references, and an empty value or a `<%null%>` find is settled at once. Otherwise the find side
 * either selects by an `<%eq!=…%>` list, or becomes a pattern through ConvertTidyFind for
 * ReplaceAtRandom. Any markers left in the result are stripped.
 */
#include "tags/tidyrules.h"

#include "tags/rulepatterns.h"
#include "tags/timemarkers.h"
#include "tags/valuetags.h"
#include "text/clock.h"

namespace qx {

QString ConvertTidyFind(const QString& find, QString& replacement, const TRDataFile* record)
{
    // The list values come from pages: they are put in as literal text after
    // the rule's own markers have been turned into pattern text.
    const auto expand = [&replacement](const QString& text) {
        QString pattern = PrepareRulePattern(text);
        pattern = ReplaceText(pattern, u"<%crlf%>", u"[\\f\\n\\r\\v]+", true);
        pattern = ReplaceText(pattern, u"<%blank%>", u"[ |\\t|\u3000]+", true);
        pattern = ExpandVarMarker(pattern);
        pattern = ExpandRandomMarkers(pattern);
        ConvertItemdataReplace(pattern, replacement);
        return pattern;
    };
    const QString timed = ExpandTimeMarkers(find, Now());
    const TemplateValues values
        = record ? ListReferenceValues(*record, QStringLiteral("zl")) : TemplateValues();
    // Each list value goes through PrepareRulePattern only after `expand` has run, so page text is
    // escaped and never read as a marker. Anchoring comes last, on the finished pattern.
    return AnchorLazyEnds(ExpandReferencesLast(timed, values, expand, PrepareRulePattern));
}

QString ApplyTidyRule(
    const QString& value, const QString& find, const QString& replacement, const TRDataFile* record)
{
    const QString findText = find.isEmpty() ? QStringLiteral("<%null%>") : find;
    QString rep = ExpandTimeMarkers(replacement, Now());
    if (record)
        ExpandListReferences(*record, rep, QStringLiteral("zl"));

    if (value.isEmpty())
        return FillEmptyValue(findText, ExpandRandomMarkers(rep));
    if (findText == u"<%null%>")
        return value;

    QString result;
    if (ContainsNoCase(findText, u"<%eq!=")) {
        result = KeepIfListed(value, findText, ExpandRandomMarkers(rep));
    } else {
        // `rep` is changed here too: its itemdata markers become references to the pattern's
        // groups.
        const QString pattern = ConvertTidyFind(findText, rep, record);
        result = ReplaceAtRandom(value, pattern, rep);
    }
    // Whatever markers and references are left over mean nothing in a value.
    result = ReplacePattern(result, QStringLiteral("<%[\\s\\S]*?%>"), QString(), false, true, true);
    return ReplacePattern(result, QStringLiteral("<\\[[\\s\\S]*?\\]>"), QString(), false, true, true);
}

} // namespace qx
