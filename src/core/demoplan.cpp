/*
 * Seeds a demo configuration into a fresh program folder and watches the demo's local publishing
 * target. SeedDemoPlan first checks the folder. Then, inside one transaction, it inserts four
 * groups, a collection rule, a processing rule, a publishing rule carrying a fresh secret, and a
 * plan linking them. It also marks that plan as selected in `base` and writes the same secret into
 * the target's PHP config before committing. SeedDemoOnFirstRun reports the outcome in the info
 * pane. NoteDemoTarget later finds plans whose publishing address has the demo form and, when
 * nothing answers on that loopback port, writes a hint with the command from DemoTargetCommand.
 */
#include "core/demoplan.h"

#include "core/datamodule.h"
#include "core/messages.h"
#include "core/panes.h"
#include "core/programaddress.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariantMap>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qx {
namespace {

// The one group name given to all four demo groups; they differ only in g_type.
const QString kGroup = QStringLiteral("演示");

QString addressOf(int port, const QString& query)
{
    return QStringLiteral("http://127.0.0.1:%1/qx_publish.php?%2").arg(port).arg(query);
}

// A random secret the reference script accepts (at least 24 characters).
QString makeSecret()
{
    // Six 32-bit random words fill the 24 bytes (24 / 4 = 6), and hex encoding doubles them to 48
    // characters drawn only from 0-9 and a-f, so the secret needs no quoting in the PHP file or in
    // the rule.
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toHex());
}

// Inserts one row with one bound parameter per column and reports the new row's id through `id`.
// On a failed prepare or exec it puts the driver's message in `error` and returns false. The table
// name is pasted into the statement text, and every caller here passes a literal.
bool insert(const QSqlDatabase& db, const QString& table, const QVariantMap& cols, int& id, QString& error)
{
    QStringList names;
    QStringList params;
    for (auto it = cols.cbegin(); it != cols.cend(); ++it) {
        names << QLatin1Char('"') + it.key() + QLatin1Char('"');
        // Parameters are numbered :p0, :p1… in the map's key order; the binding loop below walks
        // the same order, so the numbers line up with the values.
        params << QStringLiteral(":p%1").arg(params.size());
    }
    QSqlQuery q = DataModule::query(db);
    if (!q.prepare(QStringLiteral("insert into %1 (%2) values (%3)")
                       .arg(table, names.join(QLatin1Char(',')), params.join(QLatin1Char(','))))) {
        error = q.lastError().text();
        return false;
    }
    int i = 0;
    for (auto it = cols.cbegin(); it != cols.cend(); ++it)
        q.bindValue(QStringLiteral(":p%1").arg(i++), it.value());
    if (!q.exec()) {
        error = q.lastError().text();
        return false;
    }
    id = q.lastInsertId().toInt();
    return true;
}

// True only when each of the five configuration tables has no row; a query that fails counts as
// not empty, so a database that cannot be read is not seeded.
bool configurationEmpty(const QSqlDatabase& db)
{
    for (const char* table : {"glist", "plan", "rule_c", "rule_key", "rule_post"}) {
        QSqlQuery q = DataModule::query(db);
        if (!q.exec(QStringLiteral("select 1 from %1 limit 1").arg(QLatin1String(table))) || q.next())
            return false;
    }
    return true;
}

// Adds a "演示" group of the given type and returns its id, or 0 with the message in `error`;
// SeedDemoPlan uses 0 to stop its chain of group inserts.
int group(const QSqlDatabase& db, const QString& type, QString& error)
{
    int id = 0;
    return insert(db, QStringLiteral("glist"),
               {{QStringLiteral("g_name"), kGroup}, {QStringLiteral("g_type"), type}}, id, error)
        ? id
        : 0;
}

QVariantMap collectionRule(int groupId)
{
    return {
        {QStringLiteral("name"), QStringLiteral("演示：本地示例站")},
        {QStringLiteral("g_id"), groupId},
        // Relative to the program folder, so that a copied or moved folder
        // still reads its own demo site.
        {QStringLiteral("Urllist"),
            QString(QString::fromUtf16(kProgramDirMarker) + QStringLiteral("demo/site/index.html"))},
        // What the editor fills into a new rule: the demo passes its checks.
        {QStringLiteral("urlattr"), QStringLiteral("href\r\nsrc")},
        {QStringLiteral("RLlist"), QStringLiteral("<ul class=\"articles\"><%content%></ul>")},
        {QStringLiteral("RLlisttitle"), QStringLiteral("<li><a href=\"<%fileid%>\"><%title%></a></li>")},
        {QStringLiteral("len_t"), 2},
        {QStringLiteral("lentl"), 80},
        {QStringLiteral("getall"), 1},
        {QStringLiteral("sort"), 0},
        {QStringLiteral("pagesname"), QStringLiteral("文章页")},
        {QStringLiteral("pagesitem"), QStringLiteral("<@文章页@>正文<@/文章页@>")},
        {QStringLiteral("userparaname"), QStringLiteral("正文")},
        {QStringLiteral("userpararule"),
            QStringLiteral("<@正文@><div class=\"body\"><%content%></div><@/正文@>")},
        // Several values (the pages), tidied by the demo group, collected from
        // pagination pages too, trimmed, never empty.
        {QStringLiteral("userparaflag"),
            QStringLiteral("<@正文@>0,0,0,去除广告段落,0,,-1,-1,-1,0,\"\",0,0<@/正文@>")},
        {QStringLiteral("zhengliname"), QStringLiteral("去除广告段落")},
        {QStringLiteral("zhengliitem"),
            QStringLiteral("<@去除广告段落@><%~%><p class=\"ad\"><%var%></p><%=%><%~%><@/去除广告段落@>")},
        {QStringLiteral("spfrompage"), QStringLiteral("文章页")},
        {QStringLiteral("subpageflag"), 1},
        {QStringLiteral("subpagemax"), 10},
        {QStringLiteral("RLpage"), QStringLiteral("<div class=\"pager\"><%content%></div>")},
        {QStringLiteral("RLpageurl"), QStringLiteral("<a href=\"<%fileid%>\">")},
    };
}

// QSaveFile writes to a temporary file and only commit() replaces `file`, so a failed write leaves
// any earlier config in place. The permissions are narrowed to owner read and write before the
// secret goes in.
bool writeTargetConfig(const QString& file, const QString& secret, QString& error)
{
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) {
        error = out.errorString();
        return false;
    }
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    out.write("<?php\n// Written when the demo plan was made: the secret its publishing rule sends.\nreturn "
              "['secret' => '"
        + secret.toLatin1() + "'];\n");
    if (!out.commit()) {
        error = out.errorString();
        return false;
    }
    return true;
}

bool listening(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On the loopback interface a connection is accepted or refused at once.
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// Wraps text in single quotes for a POSIX shell and turns each embedded quote into '\'' (close,
// escaped quote, reopen): it's becomes 'it'\''s'.
QString shellQuoted(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

QString DemoTargetCommand(const QString& programDir, int port)
{
    QString dir = programDir;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return QStringLiteral("php -S 127.0.0.1:%1 -t %2")
        .arg(port)
        .arg(shellQuoted(dir + QStringLiteral("demo/target")));
}

// Returns silently when the folder has no target script or the query fails. Otherwise it matches
// each distinct publishing address used by a plan against the demo's post address and writes one
// hint per matching port that has no listener.
void NoteDemoTarget(DataModule& dm)
{
    if (!QFileInfo(dm.programDir() + QStringLiteral("demo/target/qx_publish.php")).isFile())
        return;
    QSqlQuery q = DataModule::query(dm.base());
    if (!q.exec(
            QStringLiteral("select distinct r.URLpost from plan p join rule_post r on r.id = p.rulepost")))
        return;
    static const QRegularExpression demoPost(
        QStringLiteral("^http://127\\.0\\.0\\.1:(\\d+)/qx_publish\\.php\\?action=post$"));
    while (q.next()) {
        const QRegularExpressionMatch m = demoPost.match(q.value(0).toString().trimmed());
        const int port = m.hasMatch() ? m.captured(1).toInt() : 0;
        // An address that does not match yields port 0 and is skipped here, as is any port outside
        // 1..65535, before a connection is tried.
        if (port <= 0 || port > 65535 || listening(port))
            continue;
        WorkHint(QStringLiteral(
            "演示方案发布到本机的示例目标站 http://127.0.0.1:%1/，它现在没有运行，演示的发布会以"
            "“错误：访问检查网址无返回值”结束。请先在终端执行（需要 php-cli 和 php-sqlite3）：%2"
            "，让它开着，再点“开始”；用 scripts/run 启动程序时它会自动运行")
                     .arg(port)
                     .arg(DemoTargetCommand(dm.programDir(), port)));
    }
}

// Checks run in this order: demo files present (else NoDemoSite), then no Quorvix.ini and an empty
// configuration (else NotFresh). The transaction is opened only after both pass, so an early
// return changes nothing.
DemoSeed SeedDemoPlan(DataModule& dm, int port, QString* error)
{
    const QString demo = dm.programDir() + QStringLiteral("demo/");
    if (!QFileInfo(demo + QStringLiteral("site/index.html")).isFile()
        || !QFileInfo(demo + QStringLiteral("target")).isDir())
        return DemoSeed::NoDemoSite;
    const QSqlDatabase db = dm.base();
    if (QFileInfo::exists(dm.programDir() + QStringLiteral("Quorvix.ini")) || !configurationEmpty(db))
        return DemoSeed::NotFresh;

    QString why;
    // A copy of the connection handle that drives the transaction; the inserts below go through
    // `db`, which names the same connection.
    QSqlDatabase tx = db;
    if (!tx.transaction()) {
        if (error)
            *error = tx.lastError().text();
        return DemoSeed::Failed;
    }
    const QString secret = makeSecret();
    int cj = 0;
    int key = 0;
    int post = 0;
    int plan = 0;
    bool ok = true;
    // Each group is made only when the one before it got a nonzero id, so the first failure stops
    // the rest and leaves its message in `why`.
    const int cjGroup = group(db, QStringLiteral("cj"), why);
    const int keyGroup = cjGroup ? group(db, QStringLiteral("key"), why) : 0;
    const int postGroup = keyGroup ? group(db, QStringLiteral("post"), why) : 0;
    const int planGroup = postGroup ? group(db, QStringLiteral("plan"), why) : 0;
    ok = planGroup != 0;
    // Each later step runs only while `ok` holds; the ids cj, key and post feed the plan row,
    // which ties the three rules together.
    ok = ok && insert(db, QStringLiteral("rule_c"), collectionRule(cjGroup), cj, why);
    ok = ok
        && insert(db, QStringLiteral("rule_key"),
            {{QStringLiteral("name"), QStringLiteral("演示：过滤广告标题")},
                {QStringLiteral("g_id"), keyGroup}, {QStringLiteral("mg_title"), QStringLiteral("广告")}},
            key, why);
    // The publishing rule checks with action=check and posts with action=post to the demo target,
    // sending the secret as the qxkey parameter, the same value written to config.php below.
    ok = ok
        && insert(db, QStringLiteral("rule_post"),
            {{QStringLiteral("name"), QStringLiteral("演示：发布到本机示例站")},
                {QStringLiteral("g_id"), postGroup},
                {QStringLiteral("URLchk"), addressOf(port, QStringLiteral("action=check&title=<%title%>"))},
                {QStringLiteral("URLpost"), addressOf(port, QStringLiteral("action=post"))},
                {QStringLiteral("ptitle"), QStringLiteral("title")},
                {QStringLiteral("pcontent"), QStringLiteral("content")},
                {QStringLiteral("psurl"), QStringLiteral("source")},
                {QStringLiteral("paralist"), QStringLiteral("qxkey")},
                {QStringLiteral("paralistvalue"),
                    QString(QStringLiteral("<@qxkey@>") + secret + QStringLiteral("<@/qxkey@>"))},
                {QStringLiteral("codepage"), 65001}},
            post, why);
    ok = ok
        && insert(db, QStringLiteral("plan"),
            {{QStringLiteral("name"), QStringLiteral("演示方案（可删除）")},
                {QStringLiteral("g_id"), planGroup}, {QStringLiteral("rulecj"), cj},
                {QStringLiteral("rulemg"), key}, {QStringLiteral("rulepost"), post},
                {QStringLiteral("plandelay"), 0}},
            plan, why);
    if (ok) {
        // Ticked and selected, so that the first "开始" runs it.
        QSqlQuery q = DataModule::query(db);
        ok = q.prepare(QStringLiteral("update base set recplansel=:sel, recplan=:plan"));
        // recplansel holds a comma before each ticked id; plan id 7 gives ",7".
        q.bindValue(QStringLiteral(":sel"), QStringLiteral(",%1").arg(plan));
        q.bindValue(QStringLiteral(":plan"), plan);
        ok = ok && q.exec();
        if (!ok)
            why = q.lastError().text();
    }
    // The config file is written last, so an earlier database failure never writes it, and a
    // failure writing it rolls back every row inserted above.
    ok = ok && writeTargetConfig(demo + QStringLiteral("target/config.php"), secret, why);
    if (!ok || !tx.commit()) {
        tx.rollback();
        if (error)
            *error = why.isEmpty() ? tx.lastError().text() : why;
        return DemoSeed::Failed;
    }
    return DemoSeed::Seeded;
}

// Runs SeedDemoPlan with the fixed demo port and reports in the info pane: a green note on
// success, a purple warning with the reason on failure, and nothing when the folder is not fresh
// or has no demo site.
void SeedDemoOnFirstRun(DataModule& dm)
{
    QString error;
    switch (SeedDemoPlan(dm, kDemoTargetPort, &error)) {
    case DemoSeed::Seeded:
        WritePane(Pane::Info,
            QStringLiteral("提示：已建立演示方案“演示方案（可删除）”，它采集程序文件夹中的示例站 demo/site，"
                           "发布到本机的示例目标站 http://127.0.0.1:%1/（scripts/run 会启动它）")
                .arg(kDemoTargetPort),
            PaneColor::Green);
        break;
    case DemoSeed::Failed:
        WritePane(Pane::Info, QStringLiteral("警告：演示方案建立失败：") + error, PaneColor::Purple);
        break;
    case DemoSeed::NotFresh:
    case DemoSeed::NoDemoSite:
        break;
    }
}

} // namespace qx
