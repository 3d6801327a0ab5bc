// Rule compilation and matching: a marker rule (field 1) and a page
// (field 2), plus a replacement (field 3) for the tidy operations. Fields
// are separated by NUL bytes.

#include "support.h"

#include "tags/rulepatterns.h"
#include "tags/tidyrules.h"
#include "text/textutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qx;
    fuzz::EnsureApplication();
    const QList<QByteArray> f = fuzz::Fields(data, size, 3);
    const QString rule = fuzz::Text(f[0]);
    const QString page = fuzz::Text(f[1]);
    QString replacement = fuzz::Text(f[2]);

    const QString content = MakeContentPattern(rule);
    (void)MatchFirstGroup(content, page);
    (void)MatchFirstGroup(AnchorLazyEnds(content), page, false);
    (void)MatchAllFirstGroups(content, page, QStringLiteral("#-0-#"));
    (void)MatchNamedMarkers(rule, page);
    (void)MatchAllGroups(ExpandVarMarker(PrepareRulePattern(rule)), page, false);
    (void)MatchAllGroups(EscapeRuleText(rule, true), page);
    // The rule used as a raw pattern, as the tidy and filter fields do.
    (void)IsPatternMatch(rule, page);
    (void)ReplacePattern(page, rule, replacement, true);
    (void)ApplyTidyRule(page, rule, replacement, nullptr);
    QString find = rule;
    ConvertItemdataReplace(find, replacement);
    (void)ReplacePattern(page, find, replacement, true);
    QStringList names;
    QStringList contents;
    SplitNamedBlocks(page, names, contents);
    (void)ReadNamedBlock(ReadBlockName(page), page);
    for (int kind = 0; kind < 4; ++kind) {
        const TPosMsg fault = CheckMarkerUse(rule, kind);
        // A fault's place lies inside the rule.
        if (fault.X < 0 || fault.X > rule.size() + 1 || fault.Y < 0)
            __builtin_trap();
    }
    // Escaped literal text always finds itself. A rule of nothing but spaces
    // and control characters counts as empty and never matches anything.
    if (!IsBlank(rule) && rule.size() < 2000 && !IsPatternMatch(EscapeRuleText(rule), rule))
        __builtin_trap();
    return 0;
}
