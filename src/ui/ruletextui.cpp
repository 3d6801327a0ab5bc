/*
 * Connects the catalogue tree's export and import commands to the rule-text window. Export hands
 * the window a callback that builds the selected member's text, with or without secrets. Import
 * hands it an importer that splits the text into pieces, rejects any piece of another kind,
 * prepares each piece, asks about every name already taken, shows batch warnings, stores all
 * requests in one call, then rebuilds the tree on the last stored rule and opens it for renaming.
 */
#include "ui/ruletextui.h"

#include "core/datamodule.h"
#include "core/importwarnings.h"
#include "ruletext/ruletext.h"
#include "ui/catalogtree.h"
#include "ui/frm_ruletext.h"
#include "ui/messagebox.h"
#include "ui/modaldriver.h"

namespace qx {
namespace {

RuleTextMode exportMode(CatalogueKind kind)
{
    // Any kind other than Cj and Key gets the publishing mode.
    return kind == CatalogueKind::Cj ? RuleTextMode::CjExport
        : kind == CatalogueKind::Key ? RuleTextMode::KeyExport
                                     : RuleTextMode::PostExport;
}

RuleTextMode importMode(CatalogueKind kind)
{
    return kind == CatalogueKind::Cj ? RuleTextMode::CjImport
        : kind == CatalogueKind::Key ? RuleTextMode::KeyImport
                                     : RuleTextMode::PostImport;
}

// The import of one window: every text of the window's kind, one question
// per name already taken, then all of them in one transaction.
bool importTexts(QWidget* parent, DataModule& dm, CatalogueTree& tree, int gid, const QString& text)
{
    const CatalogueKind kind = tree.kind();
    const RuleTextSplit split = SplitRuleTexts(text);
    if (!split.error.isEmpty()) {
        MessageBox::information(parent, split.error);
        return false;
    }
    // A text without the kind's marker is not for this window: nothing happens.
    bool ours = false;
    // One piece of this kind is enough; a text with no such piece returns false silently, while a
    // mixed text fails at its first foreign piece below, with a message naming that piece's
    // number.
    for (const RuleTextPiece& piece : split.pieces)
        ours = ours || piece.kind == kind;
    if (!ours)
        return false;
    // The columns are read once and used for every piece.
    const QList<RuleColumn> columns = RuleColumns(dm, kind);
    QList<RuleImportRequest> requests;
    for (const RuleTextPiece& piece : split.pieces) {
        if (piece.kind != kind) {
            MessageBox::information(parent,
                QStringLiteral("第%1段是%2规则文本，请在%2配置中导入")
                    .arg(piece.number)
                    .arg(RuleKindWord(piece.kind)));
            return false;
        }
        PreparedRuleImport p = PrepareRuleImport(piece, columns);
        if (!p.error.isEmpty()) {
            MessageBox::information(parent, split.pieces.size() == 1 ? p.error : DescribeImportFault(p));
            return false;
        }
        // The question is asked only when the name is taken; a "no" still appends the request,
        // with overwrite false.
        const bool overwrite = MemberNameTaken(dm, kind, p.name)
            && MessageBox::ask(parent, QString::fromUtf8(kOverwriteQuestion));
        // Every piece is imported into the same group, gid.
        requests.append({std::move(p), gid, overwrite});
    }
    // Asked before the commit: an overwritten rule may be in a ticked plan
    // and would run as it is at the next turn.
    const QStringList warnings = BatchImportWarnings(dm, requests);
    if (!warnings.isEmpty()
        && !MessageBox::ask(parent, warnings.join(QStringLiteral("\r\n")) + QString::fromUtf8(kImportAnyway)))
        return false;
    const RuleImportOutcome outcome = StoreRuleImports(dm, requests);
    if (!outcome.ok) {
        // Nothing was imported; say so rather than leave the user guessing.
        MessageBox::information(parent, outcome.error);
        return false;
    }
    // With several pieces the tree selects the last one stored.
    tree.buildTree(kind, outcome.stored.last().id);
    if (QTreeWidgetItem* node = tree.currentItem())
        node->parent()->setExpanded(true);
    tree.renameNode();
    return true;
}

} // namespace

void ExportTreeRule(QWidget* parent, DataModule& dm, CatalogueTree& tree)
{
    // A group node or an empty selection gives no positive id, and export then silently does
    // nothing.
    const int id = CatalogueTree::memberId(tree.currentItem());
    if (id <= 0)
        return;
    const CatalogueKind kind = tree.kind();
    TFrm_ruletext window(parent, exportMode(kind), [&dm, kind, id](bool withSecrets) {
        RuleExportOptions options;
        options.withSecrets = withSecrets;
        // A failed export gives an empty text rather than an error.
        return ExportRule(dm, kind, id, options).value_or(QString()).trimmed();
    });
    ExecModal(window);
}

void ImportTreeRule(QWidget* parent, DataModule& dm, CatalogueTree& tree)
{
    QTreeWidgetItem* current = tree.currentItem();
    if (!current) {
        MessageBox::information(parent,
            tree.kind() == CatalogueKind::Cj ? QStringLiteral("请选择规则") : QStringLiteral("请选择方案组"));
        return;
    }
    // A selected group receives the import itself; a selected rule passes it to its parent group.
    QTreeWidgetItem* group = CatalogueTree::isGroupNode(current) ? current : current->parent();
    const int gid = CatalogueTree::nodeData(group).Gid.toInt();
    TFrm_ruletext window(parent, importMode(tree.kind()));
    // The window is the parent of the import's messages so they appear over it.
    window.setImporter([parent = &window, &dm, &tree, gid](
                           const QString& text) { return importTexts(parent, dm, tree, gid, text); });
    ExecModal(window);
}

} // namespace qx
