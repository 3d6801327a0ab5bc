/*
 * Turns list and article proposals into a rule_c row, and then into text or a stored rule.
 * ProposedRuleRow fills the map column by column, packing per-item rules and option lists into
 * <@name@>…<@/name@> blocks. ProposedRuleText renders the row through BuildRuleText.
 * StoreProposedRule sends that same text back through SplitRuleTexts, PrepareRuleImport and
 * StoreRuleImports, so a stored proposal ends up exactly as an imported one. Both later steps need
 * the table's columns and give nothing when these cannot be read.
 */
#include "ruletext/proposedrule.h"

#include "ruletext/ruletext.h"

#include <QStringList>

namespace qx {

namespace {

QString block(const QString& name, const QString& value)
{
    // For example, block("x", "1") gives "<@x@>1<@/x@>". The item and page fields are
    // concatenations of such blocks, one per item.
    return QStringLiteral("<@") + name + QStringLiteral("@>") + value + QStringLiteral("<@/") + name
        + QStringLiteral("@>");
}

// An item's option list (the editor's order): several values, download,
// file address, tidy group, synonyms, extension, pagination, trim, not
// empty, decode, separator, no referer, cut length.
QString options(bool paginated, bool notEmpty, bool decode, const QString& tidyGroup = QString())
{
    // Flags in the option list are written as -1 for yes and 0 for no.
    const auto yes = [](bool b) { return b ? QStringLiteral("-1") : QStringLiteral("0"); };
    // The fixed positions between the three flags are written as literals; for example,
    // options(true, true, false) gives 0,0,0,,0,,-1,-1,-1,0,"",0,0 with an empty tidy group.
    return QStringLiteral("0,0,0,") + tidyGroup + QStringLiteral(",0,,") + yes(paginated)
        + QStringLiteral(",-1,") + yes(notEmpty) + u',' + yes(decode) + QStringLiteral(",\"\",0,0");
}

} // namespace

QVariantMap ProposedRuleRow(const QString& name, const QString& listAddress,
    const extract::ListProposal& list, const extract::ArticleProposal& article)
{
    QVariantMap row;
    row.insert(QStringLiteral("name"), name);
    // The list address comes first, and a pagination template, when present, goes on a second
    // CRLF-separated line.
    QString urls = listAddress.trimmed();
    if (!list.pagination.addressTemplate.isEmpty())
        urls += QStringLiteral("\r\n") + list.pagination.addressTemplate;
    row.insert(QStringLiteral("Urllist"), urls);
    // What the editor fills into a new rule.
    row.insert(QStringLiteral("urlattr"), QStringLiteral("href\r\nsrc"));
    row.insert(QStringLiteral("RLlist"), list.areaRule);
    row.insert(QStringLiteral("RLlisttitle"), list.linkRule);
    row.insert(QStringLiteral("Urlfile"), list.fileTemplate);
    row.insert(QStringLiteral("len_t"), 2);
    row.insert(QStringLiteral("lentl"), 200);
    row.insert(QStringLiteral("getall"), 1);
    row.insert(QStringLiteral("sort"), 0);

    const QString page = QString::fromUtf16(kProposedPageName);
    const QString title = QString::fromUtf16(kProposedTitleItem);
    const QString body = QString::fromUtf16(kProposedBodyItem);
    // The title is always the first item, even when the article proposal is not ok; its rule is
    // then empty.
    QStringList names{title};
    QString rules = block(title, article.ok ? article.titleAnchors.rule() : QString());
    QString flags = block(title, options(false, false, true));
    if (article.ok) {
        // Any mode other than 0 counts as paginated. Mode 1 stores area and link rules with a
        // template, and every other mode stores the split rule and the number range.
        const bool paginated = article.pagination.mode != 0;
        names << body;
        rules += block(body, article.bodyAnchors.rule());
        const QString tidy
            = article.tidyRules.isEmpty() ? QString() : QString::fromUtf16(extract::kProposedTidyGroup);
        // Only the body is marked not-empty and tidied; unlike title, time and source, it is not
        // decoded.
        flags += block(body, options(paginated, true, false, tidy));
        if (!tidy.isEmpty()) {
            // The group's text as the editor writes it: each rule between
            // "<%~%>", its find side before "<%=%>", nothing after.
            row.insert(QStringLiteral("zhengliname"), tidy);
            // For example, tidy rules a and b give <%~%>a<%=%><%~%>b<%=%><%~%> inside the group's
            // block.
            row.insert(QStringLiteral("zhengliitem"),
                block(tidy,
                    QStringLiteral("<%~%>") + article.tidyRules.join(QStringLiteral("<%=%><%~%>"))
                        + QStringLiteral("<%=%><%~%>")));
        }
        const QString time = QString::fromUtf16(kProposedTimeItem);
        const QString source = QString::fromUtf16(kProposedSourceItem);
        // Time and source are added only when their anchors were found. The same item is appended
        // to names, rules and flags together, so the three stay in one order.
        if (!article.time.anchors.isEmpty()) {
            names << time;
            rules += block(time, article.time.anchors.rule());
            flags += block(time, options(false, false, true));
        }
        if (!article.source.anchors.isEmpty()) {
            names << source;
            rules += block(source, article.source.anchors.rule());
            flags += block(source, options(false, false, true));
        }
        if (paginated) {
            const extract::PaginationProposal& p = article.pagination;
            row.insert(QStringLiteral("spfrompage"), page);
            row.insert(QStringLiteral("subpageflag"), p.mode);
            if (p.mode == 1) {
                row.insert(QStringLiteral("subpagemax"), p.pageLimit);
                row.insert(QStringLiteral("RLpage"), p.areaRule);
                row.insert(QStringLiteral("RLpageurl"), p.linkRule);
                row.insert(QStringLiteral("URLpage"), p.addressTemplate);
            } else {
                row.insert(QStringLiteral("subpageRL2"), p.splitRule);
                row.insert(QStringLiteral("subpageurl2"), p.addressPattern);
                row.insert(QStringLiteral("subpagestart"), p.startNumber);
                row.insert(QStringLiteral("subpageend"), p.endNumber);
                row.insert(QStringLiteral("subpagestep"), p.step);
            }
        }
    }
    row.insert(QStringLiteral("pagesname"), page);
    // The page level lists every item name, one per line. The same list names the user parameters
    // whose rules and flags were gathered above.
    row.insert(QStringLiteral("pagesitem"), block(page, names.join(QStringLiteral("\r\n"))));
    row.insert(QStringLiteral("userparaname"), names.join(QStringLiteral("\r\n")));
    row.insert(QStringLiteral("userpararule"), rules);
    row.insert(QStringLiteral("userparaflag"), flags);
    return row;
}

std::optional<QString> ProposedRuleText(DataModule& dm, const QVariantMap& row)
{
    const QList<RuleColumn> columns = RuleColumns(dm, CatalogueKind::Cj);
    // Without columns no text can be built, because BuildRuleText writes one block per column.
    if (columns.isEmpty())
        return std::nullopt;
    return BuildRuleText(CatalogueKind::Cj, columns, row);
}

std::optional<int> StoreProposedRule(DataModule& dm, const QVariantMap& row, int gid, QString* error)
{
    // Each failure sets *error only when a pointer was given, then returns nothing.
    const auto fail = [error](const QString& why) -> std::optional<int> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QList<RuleColumn> columns = RuleColumns(dm, CatalogueKind::Cj);
    if (columns.isEmpty())
        return fail(QStringLiteral("无法读取采集规则表"));
    // The same path as an imported text, so a proposal is stored exactly as
    // its text would be.
    const RuleTextSplit split = SplitRuleTexts(BuildRuleText(CatalogueKind::Cj, columns, row));
    // Exactly one piece is expected. A wrong count with no split error reports the generic
    // invalid-text message.
    if (!split.error.isEmpty() || split.pieces.size() != 1)
        return fail(split.error.isEmpty() ? QString::fromUtf8(kInvalidRuleText) : split.error);
    RuleImportRequest request;
    request.prepared = PrepareRuleImport(split.pieces.first(), columns);
    if (!request.prepared.error.isEmpty())
        return fail(request.prepared.error);
    // A gid of 0 is passed through, and StoreRuleImports then picks the group with
    // DefaultImportGroup.
    request.gid = gid;
    const RuleImportOutcome outcome = StoreRuleImports(dm, {request});
    // A success that stored nothing is treated as a failure too.
    if (!outcome.ok || outcome.stored.isEmpty())
        return fail(outcome.error);
    return outcome.stored.first().id;
}

} // namespace qx
