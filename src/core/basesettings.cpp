/*
 * Writes the settings window's columns back to the single-row `base` table. One helper turns a
 * list of (column, value) pairs into a single `update base set ...` statement, and both public
 * functions go through it: SaveBaseSettings sends the whole edited set, while SaveUserAgent sends
 * one column. Either returns false when the statement cannot be prepared, fails, or changes no
 * row.
 */
#include "core/basesettings.h"

#include "core/datamodule.h"

#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <utility>
#include <vector>

namespace qx {
namespace {

// Each column appears twice, as a quoted identifier and as a placeholder of the same name, so
// {"ismini", v} becomes "ismini"=:ismini with v bound to it. The values never enter the statement
// text.
bool update(DataModule& dm, const std::vector<std::pair<QString, QVariant>>& cols)
{
    QStringList sets;
    for (const auto& [name, value] : cols)
        sets << QStringLiteral("\"%1\"=:%1").arg(name);
    QSqlQuery q = DataModule::query(dm.base());
    if (!q.prepare(QStringLiteral("update base set ") + sets.join(QLatin1Char(','))))
        return false;
    for (const auto& [name, value] : cols)
        q.bindValue(QLatin1Char(':') + name, value);
    // Success needs at least one changed row, so an empty `base` table reports false even though
    // the update itself ran.
    return q.exec() && q.numRowsAffected() > 0;
}

} // namespace

bool SaveBaseSettings(DataModule& dm, const TRDATABASE& b)
{
    // `trymax` counts attempts in the record but retries in the column: 3 attempts are stored as
    // 2, and 1, 0 or a negative count are all stored as 0.
    return update(dm,
        {
            {QStringLiteral("isloginrun"), b.isloginrun},
            {QStringLiteral("ismini"), b.ismini},
            {QStringLiteral("isauto"), b.isauto},
            {QStringLiteral("autoupdate"), b.autoupdate},
            {QStringLiteral("istrimrule"), b.istrimrule},
            {QStringLiteral("delaytime"), b.delaytime},
            {QStringLiteral("readtimeout"), b.readtimeout},
            {QStringLiteral("trymax"), std::max(0, b.trymax - 1)},
            {QStringLiteral("isproxy"), b.isproxy},
            {QStringLiteral("proxyget"), b.proxyget},
            {QStringLiteral("proxyURL"), b.proxyURL},
            {QStringLiteral("proxyport"), b.proxyport},
            {QStringLiteral("proxyuser"), b.proxyuser},
            {QStringLiteral("proxypwd"), b.proxypwd},
            {QStringLiteral("Trojancode"), b.Trojancode},
            {QStringLiteral("userAgent"), b.userAgent},
            {QStringLiteral("acceptlan"), b.acceptlan},
            {QStringLiteral("allowbadcert"), b.allowbadcert},
            {QStringLiteral("totaltimeout"), b.totaltimeout},
            {QStringLiteral("maxdownsize"), b.maxdownsize},
        });
}

bool SaveUserAgent(DataModule& dm, const QString& userAgent)
{
    return update(dm, {{QStringLiteral("userAgent"), userAgent}});
}

} // namespace qx
