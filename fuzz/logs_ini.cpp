// The readers of small settings texts: a plan's run-log settings column and
// its configs column (field 1), and an ini file (field 2) read as the
// program's Quorvix.ini and as the translation services' ini.

#include "support.h"

#include "core/inifile.h"
#include "core/planrecord.h"
#include "engine/translationini.h"

#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qx;
    fuzz::EnsureApplication();
    const QList<QByteArray> f = fuzz::Fields(data, size, 2);
    const QString column = fuzz::Text(f[0]);

    const PlanLogs logs = ReadPlanLogs(column);
    if (logs.type < 0 || logs.type > 2 || logs.cycle < 0 || logs.cycle > 3)
        __builtin_trap();
    (void)PlanLogsColumn(logs);
    QString subpath;
    bool nosave = false;
    ReadPlanConfigs(column, int(size % 4), subpath, nosave);
    (void)PlanConfigsColumn(column, subpath, nosave);

    const QString path = fuzz::ScratchFolder() + QStringLiteral("/Quorvix.ini");
    {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("fuzz: cannot write %s", qPrintable(path));
        out.write(f[1]);
    }
    {
        const IniFile ini(path);
        for (const char* section : {"product", "base", "show", "planday"}) {
            const QString s = QString::fromLatin1(section);
            (void)ini.readString(s, QStringLiteral("name"));
            (void)ini.readInteger(s, QStringLiteral("top"), 0);
            (void)ini.readBool(s, QStringLiteral("max"), false);
        }
    }
    (void)ReadTranslationIni(path);
    return 0;
}
