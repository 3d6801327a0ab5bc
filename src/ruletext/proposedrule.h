#pragma once

// A collection rule made from the proposals of extract/: the list address,
// the list area and entry rules, the list title lengths, one article page with
// the items "标题" and "正文" (and "发布时间", "来源" where the page showed
// them), and the article's pagination. The result is a `rule_c` row that the
// user sees in the editor before anything is stored, or the rule text of the
// export format, which --import and the import window read.
//
// Usage: ProposedRuleRow(name, listAddress, list, article) gives the row;
// ProposedRuleText(dm, row) its rule text; StoreProposedRule(dm, row, gid)
// stores it as a new rule (the first free name) and gives its id. Nothing
// here shows anything; user-interface thread or the command line's thread.

#include "extract/extract.h"

#include <QString>
#include <QVariantMap>

#include <optional>

namespace qx {

class DataModule;

// The names of the page level and items a proposed rule uses.
inline constexpr char16_t kProposedPageName[] = u"文章页";
inline constexpr char16_t kProposedTitleItem[] = u"标题";
inline constexpr char16_t kProposedBodyItem[] = u"正文";
inline constexpr char16_t kProposedTimeItem[] = u"发布时间";
inline constexpr char16_t kProposedSourceItem[] = u"来源";

// Column (as `rule_c` spells it) -> value; `id` and `g_id` are not in it.
// An article proposal that is not ok gives a rule without article items
// beyond "标题" taken from the list.
QVariantMap ProposedRuleRow(const QString& name, const QString& listAddress,
    const extract::ListProposal& list, const extract::ArticleProposal& article);

// The export text of the row; nothing when the table's columns cannot be read.
std::optional<QString> ProposedRuleText(DataModule& dm, const QVariantMap& row);

// Stores the row as a new collection rule in group `gid` (0: the group an
// import would use), under the first free name. The new rule's id, or
// nothing with `error` set.
std::optional<int> StoreProposedRule(
    DataModule& dm, const QVariantMap& row, int gid = 0, QString* error = nullptr);

} // namespace qx
