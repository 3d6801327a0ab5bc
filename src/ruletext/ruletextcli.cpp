/*
 * Runs the command-line import and export of rule texts. RunRuleTextCommand passes the startup
 * checks and opens the database, then either exports one rule or imports a file. Import reads and
 * splits the file and prepares every text; if any text fails, the whole batch is refused. It then
 * prints the warnings and stores everything in one transaction, writing one tab-separated line per
 * stored rule to standard output. Failures go to standard error with exit code 2, or 1 when
 * startup or the database connection fails.
 */
#include "ruletext/ruletextcli.h"

#include "core/datamodule.h"
#include "core/platform.h"
#include "core/startup.h"
#include "ruletext/ruletext.h"

#include <QFile>
#include <QSaveFile>

#include <cstdio>

namespace qx {
namespace {

void printErr(const QString& text)
{
    // Messages leave as UTF-8 bytes, one per line, so Chinese text survives whatever the console
    // locale.
    std::fprintf(stderr, "%s\n", qUtf8Printable(text));
}

// Only failures are worth a line: the progress texts are the launcher's.
class QuietReporter final : public StartupReporter {
public:
    void setPanelText(const QString&) override { }
    void showMessage(const QString& text) override { printErr(text); }
};

int importFile(DataModule& dm, const QString& path, bool yes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        printErr(QStringLiteral("无法读取文件：%1").arg(path));
        return 2;
    }
    // The size is checked before readAll, so an oversized file is never loaded; with the 64 MiB
    // limit the message shows 64.
    if (file.size() > kMaxRuleTextFileBytes) {
        printErr(QStringLiteral("文件太大（超过%1 MB），未导入：%2")
                     .arg(kMaxRuleTextFileBytes / (1024 * 1024))
                     .arg(path));
        return 2;
    }
    const RuleTextSplit split = SplitRuleTexts(RuleTextFromFileBytes(file.readAll()));
    if (!split.error.isEmpty()) {
        printErr(split.error + QStringLiteral("，未导入任何规则"));
        return 2;
    }
    if (split.pieces.isEmpty()) {
        printErr(QStringLiteral("文件中没有规则文本：%1").arg(path));
        return 2;
    }
    QList<RuleImportRequest> requests;
    bool refused = false;
    for (const RuleTextPiece& piece : split.pieces) {
        // Every piece is prepared even after an earlier one failed, so a single run reports every
        // faulty text, not just the first.
        PreparedRuleImport p = PrepareRuleImport(piece, RuleColumns(dm, piece.kind));
        if (!p.error.isEmpty()) {
            printErr(DescribeImportFault(p));
            refused = true;
        }
        // Nobody is there to answer whether to overwrite: a clash takes the first free name.
        requests.append({std::move(p), 0, false});
    }
    if (refused) {
        printErr(QStringLiteral("未导入任何规则"));
        return 2;
    }
    const QStringList warnings = BatchImportWarnings(dm, requests);
    for (const QString& w : warnings)
        printErr(w);
    // Nobody is there to ask either: what the warnings name is stored only
    // when the command line says it was read.
    if (!warnings.isEmpty() && !yes) {
        printErr(QStringLiteral("未导入任何规则：请先核对以上警告，确认无误后加 --yes 重新导入"));
        return 2;
    }
    // StoreRuleImports rolls back on any failure, so an error here leaves no rule of the file
    // stored.
    const RuleImportOutcome outcome = StoreRuleImports(dm, requests);
    if (!outcome.ok) {
        printErr(outcome.error + QStringLiteral("，未导入任何规则"));
        return 2;
    }
    for (const StoredRule& s : outcome.stored)
        std::printf("%s\t%d\t%s\n", qUtf8Printable(KindCode(s.kind)), s.id, qUtf8Printable(s.name));
    return 0;
}

int exportRule(DataModule& dm, const CommandLine& cl)
{
    const auto kind = KindFromCode(cl.exportKind);
    // Plan is a catalogue kind but not a rule kind, so it is refused like an unknown code.
    if (!kind || *kind == CatalogueKind::Plan) {
        printErr(QStringLiteral("未知的规则种类：%1").arg(cl.exportKind));
        return 2;
    }
    RuleExportOptions options;
    options.withSecrets = cl.withSecrets;
    const auto text = ExportRule(dm, *kind, cl.exportId, options);
    if (!text) {
        printErr(QStringLiteral("%1规则 %2 不存在").arg(RuleKindWord(*kind)).arg(cl.exportId));
        return 2;
    }
    if (cl.exportOut.isEmpty()) {
        // Without --out the text goes to standard output as UTF-8, not the GB18030 that a saved
        // file gets.
        std::printf("%s\n", qUtf8Printable(*text));
        return 0;
    }
    QSaveFile out(cl.exportOut);
    // QSaveFile replaces the target only on commit, so a failed write leaves any existing file
    // unchanged.
    if (!out.open(QIODevice::WriteOnly) || out.write(RuleTextFileBytes(*text)) < 0 || !out.commit()) {
        printErr(QStringLiteral("无法写入文件：%1").arg(cl.exportOut));
        return 2;
    }
    return 0;
}

} // namespace

int RunRuleTextCommand(const CommandLine& cl)
{
    DataModule dm(cl.programDir);
    InstanceLock lock;
    QuietReporter reporter;
    // A failed check has already been reported through the quiet reporter; exit 1 before the
    // database is touched.
    if (!RunStartupChecks(dm, lock, reporter, {0, 0}).ok)
        return 1;
    if (!dm.openBase()) {
        printErr(QStringLiteral("数据库连接失败：%1").arg(dm.basePath()));
        return 1;
    }
    // A given import file takes precedence; otherwise the export settings are used.
    return cl.importFile.isEmpty() ? exportRule(dm, cl) : importFile(dm, cl.importFile, cl.yes);
}

} // namespace qx
