// qx_mkdb <schema script> <qx.sdb>: makes a fresh configuration database for
// the program folder the build lays out. Leaves an existing file alone.

#include "core/privatefiles.h"
#include "core/schema.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char** argv)
{
    // Everything written from here on (databases, ini, logs) is private.
    qx::MakeNewFilesPrivate();
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: qx_mkdb <qxmain.sql> <qx.sdb>\n");
        return 2;
    }
    if (QFileInfo::exists(args[2]))
        return 0;
    QFile script(args[1]);
    if (!script.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "qx_mkdb: cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    QString error;
    if (!qx::CreateConfigDatabase(args[2], QString::fromUtf8(script.readAll()), &error)) {
        std::fprintf(stderr, "qx_mkdb: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
