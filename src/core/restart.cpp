/*
 * Holds the process's single restart request, checks and starts the companion program, and turns
 * argument lists into one quoted command-line string and back. PrepareRestart arms the request
 * only when the companion reports a version. LaunchCompanion later gives the companion this
 * process's id and the quoted arguments, then returns without waiting.
 */
#include "core/restart.h"

#include "core/panes.h"
#include "core/platform.h"
#include "text/files.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

namespace qx {

RestartRequest& Restart()
{
    // A function-local static: one request per process, built on the first call.
    static RestartRequest request;
    return request;
}

QString CompanionVersion(const QString& programDir)
{
    return FileVersionOf(QFileInfo(programDir + QLatin1Char('/') + CompanionFileName()).absoluteFilePath());
}

bool PrepareRestart(const QString& programDir, bool automaticWork)
{
    // An empty version means the companion is missing or reports none. Disarming also cancels any
    // earlier arming.
    if (CompanionVersion(programDir).isEmpty()) {
        WritePane(Pane::Info,
            QStringLiteral("\r\n警告：%1文件无效，无法自动重启，请前往官网下载最新程序")
                .arg(CompanionFileName()),
            PaneColor::Purple);
        Restart().armed = false;
        return false;
    }
    // Without automatic work the argument keeps whatever it held before, "" by default.
    if (automaticWork)
        Restart().argument = QStringLiteral("/auto");
    Restart().mode = 0;
    Restart().armed = true;
    return true;
}

QString QuoteCommandLine(const QStringList& args)
{
    QStringList quoted;
    for (QString a : args) {
        // Example: a"b becomes "a""b".
        a.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        quoted << QLatin1Char('"') + a + QLatin1Char('"');
    }
    return quoted.join(QLatin1Char(' '));
}

QStringList SplitCommandLine(const QString& text)
{
    QStringList out;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        while (i < n && text[i].isSpace())
            ++i;
        if (i >= n)
            break;
        QString word;
        // Inside quotes a doubled quote yields one quote and a single quote ends the word. An
        // unclosed quote runs to the end of the text. Example: "a""b" c gives a"b and c, and ""
        // gives an empty word.
        if (text[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (text[i] == QLatin1Char('"')) {
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                        word += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                word += text[i++];
            }
        } else {
            // An unquoted word ends only at whitespace; a quote inside it is kept as a plain
            // character.
            while (i < n && !text[i].isSpace())
                word += text[i++];
        }
        out << word;
    }
    return out;
}

bool LaunchCompanion(const QString& programDir, int mode, const QString& productId, const QString& restartArg,
    const QStringList& programArgs)
{
    const QString companion
        = QFileInfo(programDir + QLatin1Char('/') + CompanionFileName()).absoluteFilePath();
    // The whole programArgs list travels as one parameter, joined by QuoteCommandLine.
    const QStringList params{QString::number(mode), QString::number(QCoreApplication::applicationPid()),
        QuoteCommandLine(programArgs), productId.trimmed(), restartArg.trimmed()};
    // False when the process could not be started; it never waits for the companion to finish.
    return QProcess::startDetached(companion, params);
}

} // namespace qx
