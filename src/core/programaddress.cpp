/*
 * Turns a list address that starts with the program-folder marker into a path inside a given
 * folder. Any rest with a ".." segment gives "", and an empty folder gives "". ResolveListAddress
 * supplies the running process's folder.
 */
#include "core/programaddress.h"

#include "core/processwide.h"
#include "text/urls.h"

#include <QDir>
#include <QFileInfo>

namespace qx {

bool StartsWithProgramDir(QStringView address)
{
    return address.trimmed().startsWith(QStringView(kProgramDirMarker), Qt::CaseInsensitive);
}

QString ResolveProgramDir(const QString& address, const QString& programDir)
{
    if (!StartsWithProgramDir(address))
        return address;
    if (programDir.isEmpty())
        return QString();
    // Example: "<%programdir%>\site\a.htm" with folder "/opt/q" gives "site/a.htm" once separators
    // are turned and leading slashes dropped, and finally "/opt/q/site/a.htm".
    QString rest = address.trimmed().mid(QStringView(kProgramDirMarker).size());
    rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (rest.startsWith(QLatin1Char('/')))
        rest.remove(0, 1);
    // Checked as the fetch will read it: references decoded, backslashes turned.
    for (const QString& segment : CleanUrl(rest).split(QLatin1Char('/'))) {
        if (segment == u"..")
            return QString();
    }
    // The folder is made absolute with forward slashes and one trailing slash, so the join never
    // fuses two names.
    QString dir = QDir::fromNativeSeparators(QFileInfo(programDir).absoluteFilePath());
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir + rest;
}

QString ResolveListAddress(const QString& address)
{
    return ResolveProgramDir(address, ProcessState().programdir);
}

} // namespace qx
