#include "engine/runlog.h"

#include "core/panes.h"
#include "text/clock.h"
#include "text/filenames.h"
#include "text/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace qx {

namespace {

// Log names write the escapes of unsafe characters with lower-case digits
// ("新闻/体育" gives "新闻%2f体育"), unlike other file names.
QString logSafeName(const QString& planName)
{
    QString name = SafeFileName(planName);
    static const QRegularExpression escape(QStringLiteral("%[0-9A-F]{2}"));
    QRegularExpressionMatchIterator it = escape.globalMatch(name);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        name.replace(m.capturedStart(), 3, m.captured().toLower());
    }
    return name;
}

} // namespace

QString RunLogBaseName(const QString& planName, const QDate& day)
{
    return logSafeName(planName) + QLatin1Char('_') + QString::number(day.year())
        + QString::number(day.month()) + QString::number(day.day());
}

int RunLogKeepDays(int cycle)
{
    switch (cycle) {
    case 0:
        return 2;
    case 1:
        return 4;
    case 3:
        return 32;
    default:
        return 8;
    }
}

namespace {

// Deletes every log file of the plan last written before the cutoff. Dates in
// the names cannot be read back (202611 may be 1 Jan or 11 Jan... of 2026),
// so the file's own time decides; files of other plans never match.
void deleteOldLogs(const QString& folder, const QString& safeName, const QDate& cutoff)
{
    const QRegularExpression mine(
        QLatin1Char('^') + QRegularExpression::escape(safeName) + QStringLiteral("_\\d{5,8}(_\\d+)?\\.log$"));
    const QDir dir(folder);
    for (const QFileInfo& info : dir.entryInfoList({QStringLiteral("*.log")}, QDir::Files)) {
        if (mine.match(info.fileName()).hasMatch() && info.lastModified().date() <= cutoff)
            QFile::remove(info.absoluteFilePath());
    }
}

} // namespace

bool StartRunLog(TRDataPlan& plan)
{
    const bool made = !QFileInfo(plan.log_path).isDir();
    if (!EnsureFolder(plan.log_path))
        return false;
    // The log repeats what was sent to the target sites: a folder made for
    // it is the user's alone. A folder the user chose keeps its mode.
    if (made)
        QFile::setPermissions(
            plan.log_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QDate today = Now().date();
    const QString folder = QDir(plan.log_path).absolutePath() + QLatin1Char('/');
    const QString base = RunLogBaseName(plan.name, today);
    const qint64 limit = qint64(plan.log_maxsize) * 1024;
    QString candidate = folder + base + QStringLiteral(".log");
    for (int n = 1; QFileInfo::exists(candidate); ++n) {
        if (QFileInfo(candidate).size() < limit)
            break;
        candidate = folder + base + QLatin1Char('_') + QString::number(n) + QStringLiteral(".log");
    }
    plan.log_currfile = candidate;
    deleteOldLogs(folder, logSafeName(plan.name), today.addDays(-RunLogKeepDays(plan.log_cycle)));
    Panes().resetFlags();
    return true;
}

void ClearRunLogBuffers()
{
    Panes().takeInfoBuffer();
    Panes().takePostBuffer();
    Panes().takeResultBuffer();
}

void AppendLogText(const QString& file, const QString& text)
{
    QFile f(file);
    // A new log file is private whatever the process's mask.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return;
    f.write(text.toUtf8());
}

void WriteRunLogEntry(RunLogKind kind, const QString& title, const TRDataPlan& plan)
{
    PaneModel& panes = Panes();
    bool write = true;
    if (plan.log_type == 1)
        write = panes.warningSeen() || panes.errorSeen();
    else if (plan.log_type == 2)
        write = panes.errorSeen();
    if (!write || plan.log_currfile.isEmpty())
        return;

    const QString crlf = QStringLiteral("\r\n");
    const QString work = panes.takeInfoBuffer();
    const QString sent = panes.takePostBuffer();
    QString returned = panes.takeResultBuffer();

    QString entry;
    if (kind == RunLogKind::List)
        entry += QStringLiteral("[方案]") + crlf + plan.name + crlf;
    else
        entry += QStringLiteral("[文章]") + crlf + title + crlf;
    if (plan.log_datainfo)
        entry += crlf + QStringLiteral("[工作记录]") + crlf + work + crlf;
    if (kind == RunLogKind::File && plan.log_datapost)
        entry += crlf + QStringLiteral("[发送代码]") + crlf + sent + crlf;
    if (kind == RunLogKind::File && plan.log_dataresult) {
        static const QRegularExpression echo(QStringLiteral(">>文章标题：[\\s\\S]*?>>发布返回信息："),
            QRegularExpression::CaseInsensitiveOption);
        returned.replace(echo, QStringLiteral(">>发布返回信息："));
        if (returned.trimmed().isEmpty())
            returned.clear();
        entry += crlf + QStringLiteral("[返回信息]") + crlf + returned + crlf;
    }
    AppendLogText(plan.log_currfile, entry);
}

} // namespace qx
