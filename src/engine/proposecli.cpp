#include "engine/proposecli.h"

#include "core/datamodule.h"
#include "core/loaders.h"
#include "core/platform.h"
#include "core/processwide.h"
#include "core/records.h"
#include "core/startup.h"
#include "engine/articlestage.h"
#include "extract/extract.h"
#include "net/httpclient.h"
#include "ruletext/proposedrule.h"
#include "ruletext/ruletext.h"
#include "text/urls.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

#include <cstdio>

namespace qx {
namespace {

void printErr(const QString& text)
{
    std::fprintf(stderr, "%s\n", qUtf8Printable(text));
}

class QuietReporter final : public StartupReporter {
public:
    void setPanelText(const QString&) override { }
    void showMessage(const QString& text) override { printErr(text); }
};

// A relative file name on the command line means this folder, as a shell user expects.
QString addressOf(const QString& given)
{
    if (IsAbsoluteUrl(given) || IsLocalAddress(given))
        return given;
    return QFileInfo(given).absoluteFilePath();
}

// The page as the collection stages would get it: the program's client,
// the source-site rules of a rule with default settings, the reply limit.
bool fetch(const QString& address, QString& html, QString& finalAddress, bool quiet = false)
{
    const TRDataCj rule;
    const HttpResult r = FetchAddress(HttpRequest::fromRule(rule, address));
    if (!r.ok() || r.text.isEmpty()) {
        if (!quiet)
            printErr(QStringLiteral("无法读取网页：%1%2")
                         .arg(address, r.message.isEmpty() ? QString() : u'（' + r.message + u'）'));
        return false;
    }
    html = r.text;
    finalAddress = r.address.isEmpty() ? address : r.address;
    return true;
}

// How many more articles of the list are read to tell the site's template
// from the one page's text.
constexpr int kSampleArticles = 4;

int extractPage(const CommandLine& cl)
{
    QString html;
    QString address = addressOf(cl.extractAddress);
    if (!fetch(address, html, address))
        return 2;
    const extract::ArticleProposal a = extract::ProposeArticle(html, address);
    if (!a.ok) {
        printErr(a.reason);
        return 2;
    }
    QJsonObject out;
    out.insert(QStringLiteral("title"), a.title);
    // The body as the proposed rule publishes it: cut, then tidied.
    out.insert(QStringLiteral("body_html"), a.tidiedHtml);
    out.insert(QStringLiteral("body_text"), a.tidiedText);
    out.insert(QStringLiteral("start_anchor"), a.bodyAnchors.start);
    out.insert(QStringLiteral("end_anchor"), a.bodyAnchors.end);
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
    return 0;
}

// "规则向导：" and the site's host (or the list file's name), without the
// characters a rule name may not hold.
QString ruleName(const QString& listAddress)
{
    const QUrl url(listAddress);
    QString what = url.host();
    if (what.isEmpty())
        what = QFileInfo(LocalPathOf(listAddress).isEmpty() ? listAddress : LocalPathOf(listAddress))
                   .fileName();
    what.remove(QRegularExpression(QStringLiteral("[<>=\\[\\]/@%]")));
    return QStringLiteral("规则向导：") + what;
}

int propose(const CommandLine& cl, DataModule& dm)
{
    QString listHtml;
    QString listAddress = addressOf(cl.proposeList);
    const QString givenList = listAddress;
    if (!fetch(listAddress, listHtml, listAddress))
        return 2;
    const extract::ListProposal list = extract::ProposeList(listHtml, listAddress);
    if (!list.ok) {
        printErr(list.reason);
        return 2;
    }
    // Addresses a page names are the source site's: a remote list never
    // makes the program read a file of this machine.
    QStringList linked;
    for (const extract::ListLink& l : list.links)
        if (PageAddressAllowed(l.address, listAddress))
            linked << l.address;
    if (linked.isEmpty() && cl.proposeArticle.isEmpty()) {
        printErr(QStringLiteral("无法生成规则：列表中没有可以访问的http或https文章网址"));
        return 2;
    }
    QString articleAddress = cl.proposeArticle.isEmpty() ? linked.first() : addressOf(cl.proposeArticle);
    QString articleHtml;
    if (!fetch(articleAddress, articleHtml, articleAddress))
        return 2;
    // Other articles of the list show which anchors belong to the site
    // rather than to the one page, and how its articles continue.
    QList<extract::SamplePage> samples;
    for (const QString& address : std::as_const(linked)) {
        if (samples.size() >= kSampleArticles)
            break;
        if (address.compare(articleAddress, Qt::CaseInsensitive) == 0)
            continue;
        extract::SamplePage sample;
        sample.address = address;
        if (fetch(sample.address, sample.html, sample.address, true))
            samples << sample;
    }
    const extract::ArticleProposal article = extract::ProposeArticle(articleHtml, articleAddress, samples);
    if (!article.ok) {
        printErr(article.reason);
        return 2;
    }
    const QVariantMap row = ProposedRuleRow(ruleName(givenList), givenList, list, article);
    const auto text = ProposedRuleText(dm, row);
    if (!text) {
        printErr(QStringLiteral("无法读取采集规则表：%1").arg(dm.basePath()));
        return 1;
    }
    if (cl.exportOut.isEmpty()) {
        std::printf("%s\n", qUtf8Printable(*text));
        return 0;
    }
    QSaveFile out(cl.exportOut);
    if (!out.open(QIODevice::WriteOnly) || out.write(RuleTextFileBytes(*text)) < 0 || !out.commit()) {
        printErr(QStringLiteral("无法写入文件：%1").arg(cl.exportOut));
        return 2;
    }
    std::printf("列表链接：%lld 个；文章：%s\n", static_cast<long long>(list.links.size()),
        qUtf8Printable(article.title));
    return 0;
}

} // namespace

int RunProposeCommand(const CommandLine& cl)
{
    DataModule dm(cl.programDir);
    InstanceLock lock;
    QuietReporter reporter;
    if (!RunStartupChecks(dm, lock, reporter, {0, 0}).ok)
        return 1;
    if (!dm.openBase()) {
        printErr(QStringLiteral("数据库连接失败：%1").arg(dm.basePath()));
        return 1;
    }
    // The client's settings (agent, proxy, time-outs, reply limit) are the
    // program folder's.
    loadbase(dm, BaseSettings());
    SetTransferSettings(TransferSettings::fromBase(BaseSettings()));
    return cl.extractAddress.isEmpty() ? propose(cl, dm) : extractPage(cl);
}

} // namespace qx
