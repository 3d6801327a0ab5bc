/*
 * Checks rules that arrive from outside and returns warning lines for the user. valueOf looks
 * columns up in any letter case. InterfaceHost and RuleInterfaceHosts reduce a publishing rule's
 * URLpost and FTPserver fields to lower-case host names. RuleImportWarnings combines these with
 * the rule's kind to flag local list addresses, stored cookies, disabled HTML cleaning and hosts
 * outside the known set.
 */
#include "core/importwarnings.h"

#include "core/postrule.h"
#include "core/programaddress.h"
#include "text/urls.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace qx {
namespace {

// Returns, as text, the first key in the map's order that equals `column` ignoring case; empty
// when no key matches.
QString valueOf(const QVariantMap& values, const char* column)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        if (it.key().compare(QLatin1String(column), Qt::CaseInsensitive) == 0)
            return it.value().toString();
    return {};
}

} // namespace

QString InterfaceHost(const QString& address)
{
    QString text = address.trimmed();
    if (text.isEmpty())
        return {};
    // The FTP server field is often a bare host name, with or without a port.
    if (!text.contains(QStringLiteral("://")))
        text.prepend(QStringLiteral("ftp://"));
    const QUrl url(text, QUrl::TolerantMode);
    return url.host().toLower();
}

QSet<QString> RuleInterfaceHosts(const QVariantMap& values)
{
    QSet<QString> hosts;
    // A set, so a rule whose two fields name the same host gives one entry.
    for (const char* column : {"URLpost", "FTPserver"})
        if (const QString host = InterfaceHost(valueOf(values, column)); !host.isEmpty())
            hosts.insert(host);
    return hosts;
}

QStringList RuleImportWarnings(
    CatalogueKind kind, const QString& name, const QVariantMap& values, const QSet<QString>* knownHosts)
{
    QStringList out;
    if (kind == CatalogueKind::Cj) {
        QStringList local;
        static const QRegularExpression lineBreaks(QStringLiteral("[\r\n]+"));
        // Each non-empty line of the list is checked, but only the first three local ones are
        // named in the warning.
        for (const QString& line : valueOf(values, "Urllist").split(lineBreaks)) {
            const QString address = line.trimmed();
            if (!address.isEmpty() && (IsLocalAddress(address) || StartsWithProgramDir(address)))
                local << address;
        }
        if (!local.isEmpty())
            out << QStringLiteral("警告：规则“%1”的列表网址指向本机文件：%2")
                       .arg(name, local.mid(0, 3).join(QStringLiteral("，")));
    }
    // Only collection and publishing rules have a cookie column; other kinds skip this check.
    const char* cookieColumn = kind == CatalogueKind::Cj ? "lgcookies"
        : kind == CatalogueKind::Post                    ? "postcookies"
                                                         : nullptr;
    if (cookieColumn && !valueOf(values, cookieColumn).trimmed().isEmpty())
        out << QStringLiteral("警告：规则“%1”带有登录Cookie，请确认规则文本的来源可信").arg(name);
    if (kind != CatalogueKind::Post)
        return out;
    if (!ReadPostConfigs(valueOf(values, "configs"), 0).cleanhtml)
        out << QStringLiteral("警告：规则“%1”关闭了HTML清理，来源网页中的脚本会发布到您的网站").arg(name);
    if (knownHosts) {
        QStringList fresh;
        for (const QString& host : RuleInterfaceHosts(values))
            if (!knownHosts->contains(host))
                fresh << host;
        // Sorted so the warning text does not depend on the set's iteration order.
        std::sort(fresh.begin(), fresh.end());
        if (!fresh.isEmpty())
            out << QStringLiteral("警告：规则“%1”的发布接口指向新的主机：%2")
                       .arg(name, fresh.join(QStringLiteral("，")));
    }
    return out;
}

} // namespace qx
