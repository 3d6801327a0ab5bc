// The rule texts on the command line, as a server user meets them: export
// rules from one program folder, import them into an empty one, bind them in
// a plan and run it headless against the tests' site.

#include "../engine/collectsite.h"

#include "core/commandline.h"
#include "ruletext/ruletext.h"
#include "support/programfolder.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlQuery>
#include <QUrl>

namespace qx::test {
namespace {

// The result of one program run. `code` stays -1 when the program did not start or did not end
// within the waits, and is -2 when it crashed.
struct Finished {
    int code = -1;
    QString out;
    QString err;
};

// Starts the built program with `args` and waits for it. The display variables are removed, so the
// child has no display to use. The proxy variables are removed, so its requests go straight to the
// test site.
Finished quorvix(const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "http_proxy", "HTTP_PROXY"})
        env.remove(QString::fromLatin1(name));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QX_PROGRAM_DIR "/quorvix"), args);
    Finished r;
    // Waits up to 5 s for the start and 120 s for the end. On a timeout nothing is read, and the
    // -1 code makes the caller's ASSERT_EQ fail with empty output.
    if (!p.waitForStarted(5000) || !p.waitForFinished(120000))
        return r;
    // A crash gives -2, which no exit code the tests expect can match.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The query ends here, so no read lock outlives it while a program writes.
int scalar(const QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
    // -1 when the query returns no row, so a failed query is never mistaken for a count of 0.
    return q.next() ? q.value(0).toInt() : -1;
}

int count(const QSqlDatabase& db, const QString& table)
{
    return scalar(db, QStringLiteral("select count(*) from ") + table);
}

// Reuses CollectTest's rule helpers and its site, whose received posts are checked at the end.
class RuleTextCommandLine : public CollectTest { };

TEST_F(RuleTextCommandLine, ImportedRulesRunAsAPlanHeadless)
{
    // Three rules of the source folder, each exported to a file of its own.
    const int ids[] = {addCollectionRule(), addProcessingRule(),
        addPublishingRule({{QStringLiteral("FTPpsw"), QStringLiteral("ftp-secret")}})};
    // Export kind words in the same order as `ids`. The import prints the same words as the first
    // field of each line, checked below.
    const char* kinds[] = {"cj", "key", "post"};
    QByteArray all;
    for (int i = 0; i < 3; ++i) {
        const QString file = path(QStringLiteral("%1.txt").arg(QLatin1String(kinds[i])));
        const Finished r = quorvix({QStringLiteral("--dir"), dir(), QStringLiteral("--export"),
            QLatin1String(kinds[i]), QString::number(ids[i]), QStringLiteral("--out"), file});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        // The texts are joined with a blank line between them; the import cuts the file at each
        // text's marker line.
        all += readFile(QStringLiteral("%1.txt").arg(QLatin1String(kinds[i]))) + "\r\n\r\n";
    }
    // Exported without --with-secrets, so the FTP password of the publishing rule must not appear
    // in any text.
    EXPECT_FALSE(all.contains("ftp-secret"));
    writeFile(QStringLiteral("rules.txt"), all);

    const QString target = path(QStringLiteral("target"));
    // The test keeps this folder open while child processes write to it, which is why `scalar`
    // ends each query before returning.
    std::unique_ptr<DataModule> tdm = OpenProgramFolder(target);
    // Every table starts empty, so any row counted later was made by the import.
    for (const char* table : {"glist", "rule_c", "rule_key", "rule_post", "plan"})
        ASSERT_EQ(count(tdm->base(), QString::fromLatin1(table)), 0) << table;

    // A broken fourth text refuses the file: not even the groups remain.
    const QString bad
        = QStringLiteral("# QX中间规则文本\r\n[name]\r\n1tA=\r\n[/name]\r\n[usenum]\r\nQUJDR\r\n[/usenum]");
    writeFile(QStringLiteral("bad.txt"), all + RuleTextFileBytes(bad));
    const Finished refused = quorvix(
        {QStringLiteral("--dir"), target, QStringLiteral("--import"), path(QStringLiteral("bad.txt"))});
    // Exit code 2 means refused input; a missing rule in the export test gives the same code.
    EXPECT_EQ(refused.code, 2);
    // The message names the fourth text and its [usenum] block, counting texts from 1.
    EXPECT_TRUE(refused.err.contains(QStringLiteral("第4段规则文本（中）：[usenum]段Base64编码不完整")))
        << refused.err.toStdString();
    // The import is all or nothing: the three valid texts before the broken one were not stored
    // either, and neither were groups made for them.
    for (const char* table : {"glist", "rule_c", "rule_key", "rule_post"})
        EXPECT_EQ(count(tdm->base(), QString::fromLatin1(table)), 0) << table;

    const Finished imported = quorvix(
        {QStringLiteral("--dir"), target, QStringLiteral("--import"), path(QStringLiteral("rules.txt"))});
    ASSERT_EQ(imported.code, 0) << imported.err.toStdString();
    // The import prints one line per rule in file order, as kind word, new id and name separated
    // by tabs.
    const QStringList lines = imported.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << imported.out.toStdString();
    QMap<QString, int> newIds;
    const QStringList names{
        QStringLiteral("测试采集"), QStringLiteral("测试处理"), QStringLiteral("测试发布")};
    for (int i = 0; i < 3; ++i) {
        const QStringList f = lines[i].split(QLatin1Char('\t'));
        ASSERT_EQ(f.size(), 3) << lines[i].toStdString();
        EXPECT_EQ(f[0], QLatin1String(kinds[i]));
        EXPECT_EQ(f[2], names[i]);
        // The new ids are keyed by kind word; the plan below must bind these target ids, not the
        // source folder's ids.
        newIds[f[0]] = f[1].toInt();
    }
    // Each rule sits in a group of its own kind, made for it.
    EXPECT_EQ(scalar(tdm->base(),
                  QStringLiteral("select count(*) from rule_c r join glist g on g.g_id=r.g_id "
                                 "where g.g_type='cj' and r.id=%1")
                      .arg(newIds[QStringLiteral("cj")])),
        1);

    // A plan row needs a group of type plan, made here by hand.
    const int planGroup = InsertRow(tdm->base(), QStringLiteral("glist"),
        {{QStringLiteral("g_name"), QStringLiteral("方案")},
            {QStringLiteral("g_type"), QStringLiteral("plan")}});
    const int plan = InsertRow(tdm->base(), QStringLiteral("plan"),
        {{QStringLiteral("name"), QStringLiteral("导入的方案")}, {QStringLiteral("g_id"), planGroup},
            {QStringLiteral("rulecj"), newIds[QStringLiteral("cj")]},
            {QStringLiteral("rulemg"), newIds[QStringLiteral("key")]},
            {QStringLiteral("rulepost"), newIds[QStringLiteral("post")]}, {QStringLiteral("chkmode"), 0},
            {QStringLiteral("plandelay"), 0}});
    {
        // The site records posts under this lock. Clearing them leaves only this run's posts to
        // count.
        const std::lock_guard<std::mutex> lock(site().postsLock);
        site().posts.clear();
    }
    // The child is expected to run the plan and exit on its own, within quorvix's 120-second wait.
    const Finished ran = quorvix({QStringLiteral("--headless"), QStringLiteral("--dir"), target,
        QStringLiteral("--once"), QStringLiteral("--plans"), QString::number(plan)});
    EXPECT_EQ(ran.code, 0) << ran.out.toStdString() << ran.err.toStdString();
    // Three list rows of this plan, each without an error flag and marked as posted, read from the
    // data database, not the base.
    EXPECT_EQ(scalar(tdm->data(),
                  QStringLiteral("select count(*) from list where planid=%1 and errflag=0 and postflag=1")
                      .arg(plan)),
        3)
        << ran.out.toStdString();
    QString posted;
    {
        const std::lock_guard<std::mutex> lock(site().postsLock);
        EXPECT_EQ(site().posts.size(), 3u);
        // The posts are form bodies. '+' is turned into a space before percent-decoding, because
        // form encoding writes spaces as '+'. Doing it after decoding would also change a literal
        // '+'.
        for (const std::string& sent : site().posts)
            posted += QUrl::fromPercentEncoding(QByteArray::fromStdString(sent).replace('+', ' '));
    }
    EXPECT_TRUE(posted.contains(QStringLiteral("正文1的内容"))) << posted.toStdString();
    // The posted text must not contain this word.
    EXPECT_FALSE(posted.contains(QStringLiteral("广告")));

    // The same file again: the names are taken, so the copies take the first free ones.
    const Finished again = quorvix(
        {QStringLiteral("--dir"), target, QStringLiteral("--import"), path(QStringLiteral("rules.txt"))});
    ASSERT_EQ(again.code, 0) << again.err.toStdString();
    // The tab before and the newline after match the whole name field of one output line, so "(1)"
    // is the suffix of the new name.
    EXPECT_TRUE(again.out.contains(QStringLiteral("\t测试发布(1)\n"))) << again.out.toStdString();
}

// A bare sandbox without the test site: export needs only a program folder.
class RuleTextExportCommand : public SandboxedTest { };

TEST_F(RuleTextExportCommand, SecretsOnlyWhenAskedAndAMissingRuleIsBadInput)
{
    std::unique_ptr<DataModule> dm = OpenProgramFolder(dir());
    const int id = InsertRow(dm->base(), QStringLiteral("rule_post"),
        {{QStringLiteral("name"), QStringLiteral("发布")},
            {QStringLiteral("FTPpsw"), QStringLiteral("ftp-secret")}});
    // Exported values are Base64, so the test looks for the encoded secret; the plain text would
    // never match.
    const QString secret = EncodeRuleValue(QStringLiteral("ftp-secret"));
    const Finished plain = quorvix({QStringLiteral("--dir"), dir(), QStringLiteral("--export"),
        QStringLiteral("post"), QString::number(id)});
    ASSERT_EQ(plain.code, 0) << plain.err.toStdString();
    // Every export begins with the marker line and a comment line naming the rule, each ended by
    // CRLF.
    EXPECT_TRUE(plain.out.startsWith(QStringLiteral("# QX发布规则文本\r\n# 发布规则名称：发布\r\n")));
    EXPECT_FALSE(plain.out.contains(secret));
    const Finished with = quorvix({QStringLiteral("--dir"), dir(), QStringLiteral("--export"),
        QStringLiteral("post"), QString::number(id), QStringLiteral("--with-secrets")});
    EXPECT_TRUE(with.out.contains(secret));
    const Finished missing = quorvix({QStringLiteral("--dir"), dir(), QStringLiteral("--export"),
        QStringLiteral("key"), QStringLiteral("99")});
    // Asking for an id that does not exist is bad input, with the same exit code 2 as a refused
    // import.
    EXPECT_EQ(missing.code, 2);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("中间规则 99 不存在"))) << missing.err.toStdString();
}

// The warnings come before anything is stored; only --yes stores such texts.
TEST_F(RuleTextExportCommand, TextsWithWarningsAreImportedOnlyWithYes)
{
    std::unique_ptr<DataModule> dm = OpenProgramFolder(dir());
    // Two texts: a collection rule whose list address is a local file, and a publishing rule whose
    // configs turn off HTML cleaning. Each one raises one warning.
    const QString text = QStringLiteral("# QX采集规则文本\r\n[name]\r\n")
        + EncodeRuleValue(QStringLiteral("本机")) + QStringLiteral("\r\n[/name]\r\n[Urllist]\r\n")
        + EncodeRuleValue(QStringLiteral("file:///etc/passwd"))
        + QStringLiteral("\r\n[/Urllist]\r\n# QX发布规则文本\r\n[name]\r\n")
        + EncodeRuleValue(QStringLiteral("无清理")) + QStringLiteral("\r\n[/name]\r\n[configs]\r\n")
        + EncodeRuleValue(QStringLiteral("{\"cleanhtml\":\"0\"}")) + QStringLiteral("\r\n[/configs]\r\n");
    writeFile(QStringLiteral("rules.txt"), RuleTextFileBytes(text));
    const QStringList warnings
        = {QStringLiteral("警告：规则“本机”的列表网址指向本机文件：file:///etc/passwd"),
            QStringLiteral("警告：规则“无清理”关闭了HTML清理，来源网页中的脚本会发布到您的网站")};
    const QStringList import
        = {QStringLiteral("--dir"), dir(), QStringLiteral("--import"), path(QStringLiteral("rules.txt"))};

    // Without --yes the program prints the warnings, names --yes and exits with 2 before storing
    // anything.
    const Finished refused = quorvix(import);
    EXPECT_EQ(refused.code, 2);
    for (const QString& w : warnings)
        EXPECT_TRUE(refused.err.contains(w)) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains(QStringLiteral("--yes")));
    EXPECT_EQ(count(dm->base(), QStringLiteral("rule_c")), 0);
    EXPECT_EQ(count(dm->base(), QStringLiteral("rule_post")), 0);

    // With --yes the same warnings are still printed and both rules are stored.
    const Finished agreed = quorvix(import + QStringList{QStringLiteral("--yes")});
    EXPECT_EQ(agreed.code, 0) << agreed.err.toStdString();
    for (const QString& w : warnings)
        EXPECT_TRUE(agreed.err.contains(w)) << agreed.err.toStdString();
    EXPECT_EQ(count(dm->base(), QStringLiteral("rule_c")), 1);
    EXPECT_EQ(count(dm->base(), QStringLiteral("rule_post")), 1);
}

// ParseCommandLine runs in this process with no program folder; the second argument is passed as a
// directory.
TEST(RuleTextArguments, ImportAndExportOptionsAreReadOrRefused)
{
    const QString exe = QStringLiteral("quorvix");
    const CommandLine ex = ParseCommandLine(
        {exe, QStringLiteral("--export"), QStringLiteral("post"), QStringLiteral("7"),
            QStringLiteral("--out"), QStringLiteral("r.txt"), QStringLiteral("--with-secrets")},
        QStringLiteral("/tmp"));
    EXPECT_TRUE(ex.error.isEmpty());
    EXPECT_EQ(ex.exportKind, QStringLiteral("post"));
    EXPECT_EQ(ex.exportId, 7);
    EXPECT_EQ(ex.exportOut, QStringLiteral("r.txt"));
    EXPECT_TRUE(ex.withSecrets);
    EXPECT_EQ(
        ParseCommandLine({exe, QStringLiteral("--import"), QStringLiteral("a.txt")}, QStringLiteral("/tmp"))
            .importFile,
        QStringLiteral("a.txt"));
    // Refused, in order: an unknown export kind, an id that is not a number, a missing id, a
    // missing import file, --out without --export, --yes without --import, and import together
    // with export.
    const QStringList refused[] = {
        {exe, QStringLiteral("--export"), QStringLiteral("plan"), QStringLiteral("1")},
        {exe, QStringLiteral("--export"), QStringLiteral("cj"), QStringLiteral("x")},
        {exe, QStringLiteral("--export"), QStringLiteral("cj")},
        {exe, QStringLiteral("--import")},
        {exe, QStringLiteral("--out"), QStringLiteral("r.txt")},
        {exe, QStringLiteral("--yes")},
        {exe, QStringLiteral("--import"), QStringLiteral("a"), QStringLiteral("--export"),
            QStringLiteral("cj"), QStringLiteral("1")},
    };
    for (const QStringList& args : refused)
        EXPECT_FALSE(ParseCommandLine(args, QStringLiteral("/tmp")).error.isEmpty())
            << args.join(QLatin1Char(' ')).toStdString();
}

} // namespace
} // namespace qx::test
