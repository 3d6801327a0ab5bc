// The rule-text import: file bytes as a user may load or paste them, cut
// into texts, each decoded and checked against the real rule tables.

#include "support.h"

#include "core/datamodule.h"
#include "core/schema.h"
#include "ruletext/ruletext.h"

#include <QFile>
#include <QHash>

namespace {

// The columns of the three rule tables of a fresh configuration database.
const QHash<int, QList<qx::RuleColumn>>& Columns()
{
    static const QHash<int, QList<qx::RuleColumn>> columns = [] {
        using namespace qx;
        QHash<int, QList<RuleColumn>> out;
        const QString folder = fuzz::ScratchFolder();
        QFile script(QStringLiteral(QX_SOURCE_DIR "/resources/qxmain.sql"));
        QString why;
        if (!script.open(QIODevice::ReadOnly)
            || !CreateConfigDatabase(
                folder + QStringLiteral("/qx.sdb"), QString::fromUtf8(script.readAll()), &why))
            qFatal("fuzz: no configuration database: %s", qPrintable(why));
        DataModule dm(folder);
        if (!dm.openBase())
            qFatal("fuzz: cannot open the configuration database");
        for (CatalogueKind kind : {CatalogueKind::Cj, CatalogueKind::Key, CatalogueKind::Post}) {
            out.insert(int(kind), RuleColumns(dm, kind));
            if (out.value(int(kind)).isEmpty())
                qFatal("fuzz: no rule columns");
        }
        return out;
    }();
    return columns;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qx;
    fuzz::EnsureApplication();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = RuleTextFromFileBytes(bytes);

    const RuleTextSplit split = SplitRuleTexts(text);
    for (const RuleTextPiece& piece : split.pieces) {
        const PreparedRuleImport prepared = PrepareRuleImport(piece, Columns().value(int(piece.kind)));
        (void)DescribeImportFault(prepared);
        if (prepared.error.isEmpty()) {
            for (const QString& never :
                {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("g_id")}) {
                if (prepared.values.contains(never))
                    __builtin_trap();
            }
        }
    }

    QString why;
    (void)DecodeRuleValue(text, &why);
    // Any text survives the trip through a value block.
    const std::optional<QString> back = DecodeRuleValue(EncodeRuleValue(text));
    if (!back || *back != text)
        __builtin_trap();
    (void)ParamRowsToText(ParamTextToRows(text));
    (void)RuleTextFileBytes(text);
    return 0;
}
