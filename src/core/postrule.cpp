/*
 * Converts between a publishing rule's stored row and the values its editor works with. Reads and
 * saves of the row go through the shared member-column helpers with the post catalogue kind, and
 * saves name only the columns PostEditableColumns lists. The parameter grid is stored in two
 * texts: a list of names joined by CR LF, and a text of <@name@>value<@/name@> blocks that
 * ParsePostParams reads back through SplitNamedBlocks. The JSON `configs` column is read
 * leniently, accepting booleans, numbers or strings. It is written back so that keys the editor
 * does not own survive. The remaining functions are stateless checks and normalisers for single
 * fields.
 */
#include "core/postrule.h"

#include "core/catalogue.h"
#include "core/datamodule.h"
#include "core/loaders.h"
#include "tags/rulepatterns.h"
#include "text/lines.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>

namespace qx {
namespace {

// The separator for every multi-line text this file writes: parameter names, value blocks and
// translation parameters.
const QString kCrLf = QStringLiteral("\r\n");

// True as soon as one character of `text` is among `chars`; an empty `text` gives false.
bool containsAnyOf(const QString& text, QStringView chars)
{
    for (const QChar c : text)
        if (chars.contains(c))
            return true;
    return false;
}

// One offered language: a Latin-1 code and a UTF-8 caption, both static literals converted by
// lang().
struct LangRow {
    const char* code;
    const char* caption;
};

// Google's languages from "en" on, in the order offered.
const LangRow kGoogle[] = {{"en", "英语"}, {"sq", "阿尔巴尼亚语"}, {"ar", "阿拉伯语"}, {"az", "阿塞拜疆语"},
    {"ga", "爱尔兰语"}, {"et", "爱沙尼亚语"}, {"eu", "巴斯克语"}, {"be", "白俄罗斯语"}, {"bg", "保加利亚语"},
    {"is", "冰岛语"}, {"pl", "波兰语"}, {"bs", "波斯尼亚语"}, {"fa", "波斯语"}, {"af", "布尔语(南非荷兰语)"},
    {"da", "丹麦语"}, {"de", "德语"}, {"ru", "俄语"}, {"fr", "法语"}, {"tl", "菲律宾语"}, {"fi", "芬兰语"},
    {"km", "高棉语"}, {"ka", "格鲁吉亚语"}, {"gu", "古吉拉特语"}, {"ht", "海地克里奥尔语"}, {"ko", "韩语"},
    {"ha", "豪萨语"}, {"nl", "荷兰语"}, {"gl", "加利西亚语"}, {"ca", "加泰罗尼亚语"}, {"cs", "捷克语"},
    {"kn", "卡纳达语"}, {"hr", "克罗地亚语"}, {"la", "拉丁语"}, {"lv", "拉脱维亚语"}, {"lo", "老挝语"},
    {"lt", "立陶宛语"}, {"ro", "罗马尼亚语"}, {"mt", "马耳他语"}, {"mr", "马拉地语"}, {"ms", "马来语"},
    {"mk", "马其顿语"}, {"mi", "毛利语"}, {"mn", "蒙古语"}, {"bn", "孟加拉语"}, {"hmn", "苗语"},
    {"zu", "南非祖鲁语"}, {"ne", "尼泊尔语"}, {"no", "挪威语"}, {"pa", "旁遮普语"}, {"pt", "葡萄牙语"},
    {"ja", "日语"}, {"sv", "瑞典语"}, {"sr", "塞尔维亚语"}, {"eo", "世界语"}, {"sk", "斯洛伐克语"},
    {"sl", "斯洛文尼亚语"}, {"sw", "斯瓦希里语"}, {"ceb", "宿务语"}, {"so", "索马里语"}, {"te", "泰卢固语"},
    {"ta", "泰米尔语"}, {"th", "泰语"}, {"tr", "土耳其语"}, {"cy", "威尔士语"}, {"ur", "乌尔都语"},
    {"uk", "乌克兰语"}, {"iw", "希伯来语"}, {"el", "希腊语"}, {"es", "西班牙语"}, {"hu", "匈牙利语"},
    {"hy", "亚美尼亚语"}, {"ig", "伊博语"}, {"it", "意大利语"}, {"yi", "意第绪语"}, {"hi", "印地语"},
    {"id", "印尼语"}, {"jw", "印尼爪哇语"}, {"yo", "约鲁巴语"}, {"vi", "越南语"}};
// The list for platform 1 has its own codes for some languages ("kr", "sp" where the larger table
// has "ko", "es"), so each platform keeps its own table.
const LangRow kYoudao[]
    = {{"en", "英语"}, {"ja", "日语"}, {"kr", "韩语"}, {"fr", "法语"}, {"ru", "俄语"}, {"sp", "西班牙语"}};

// The code is read as Latin-1 and the caption as UTF-8, because the captions hold non-ASCII text.
Language lang(const char* code, const char* caption)
{
    return {QString::fromLatin1(code), QString::fromUtf8(caption)};
}

} // namespace

// --- the row ------------------------------------------------------------------

const QStringList& PostEditableColumns()
{
    // Built once on first call and shared by reference; it is the list handed to SaveMemberColumns
    // as the columns a save may name.
    static const QStringList cols = {QStringLiteral("URLchk"), QStringLiteral("URLpost"),
        QStringLiteral("URLreply"), QStringLiteral("replyfield"), QStringLiteral("isreply"),
        QStringLiteral("Len_t_s"), QStringLiteral("Len_t_l"), QStringLiteral("Len_c_s"),
        QStringLiteral("len_c_l"), QStringLiteral("iscut"), QStringLiteral("ptitle"),
        QStringLiteral("pcontent"), QStringLiteral("puser"), QStringLiteral("ppsw"), QStringLiteral("pfiles"),
        QStringLiteral("psurl"), QStringLiteral("para1"), QStringLiteral("userlist"),
        QStringLiteral("accountmod"), QStringLiteral("paralist"), QStringLiteral("paralistvalue"),
        QStringLiteral("FTP"), QStringLiteral("FTPserver"), QStringLiteral("FTPport"),
        QStringLiteral("FTPuser"), QStringLiteral("FTPpsw"), QStringLiteral("FTPpasv"),
        QStringLiteral("ftpisproxy"), QStringLiteral("ftpproxyurl"), QStringLiteral("ftpproxyport"),
        QStringLiteral("ftpproxyuser"), QStringLiteral("ftpproxypwd"), QStringLiteral("codepage"),
        QStringLiteral("usercodepage"), QStringLiteral("TransLang"), QStringLiteral("TransParas"),
        QStringLiteral("transmod"), QStringLiteral("pathfile"), QStringLiteral("URLfile"),
        QStringLiteral("isloginpost"), QStringLiteral("postcookies"), QStringLiteral("postokcode"),
        QStringLiteral("postaddurl"), QStringLiteral("postreferer"), QStringLiteral("isubb"),
        QStringLiteral("iscrlf"), QStringLiteral("ftpdelay"), QStringLiteral("ymupdir"),
        QStringLiteral("configs")};
    return cols;
}

bool ReadPostColumns(DataModule& dm, int id, QVariantMap& out)
{
    return ReadMemberColumns(dm, CatalogueKind::Post, id, out);
}

bool SavePostColumns(DataModule& dm, int id, const QVariantMap& cols)
{
    // Only the editable list is passed with `cols`, so `id`, `name` and `g_id` are not among the
    // columns named, even when the map holds them.
    return SaveMemberColumns(dm, CatalogueKind::Post, id, PostEditableColumns(), cols);
}

// --- the parameter grid ----------------------------------------------------------

QList<PostParam> ParsePostParams(const QString& paralistvalue)
{
    QStringList names;
    QStringList values;
    SplitNamedBlocks(paralistvalue, names, values);
    QList<PostParam> out;
    // Pairs names and values by position and stops at the shorter list, so 3 names with 2 values
    // give 2 parameters and the extra name is dropped.
    for (qsizetype i = 0; i < names.size() && i < values.size(); ++i)
        out.append({names[i], values[i]});
    return out;
}

QString PostParamNames(const QList<PostParam>& params)
{
    QStringList names;
    for (const PostParam& p : params)
        names << p.first;
    // Joined with no trailing separator; an empty list gives an empty string.
    return names.join(kCrLf);
}

QString PostParamValues(const QList<PostParam>& params)
{
    // Each parameter becomes one block, e.g. ("t", "x") gives <@t@>x<@/t@>, and the blocks are
    // joined by CR LF.
    QStringList blocks;
    for (const PostParam& p : params)
        blocks << QStringLiteral("<@") + p.first + QStringLiteral("@>") + p.second + QStringLiteral("<@/")
                + p.first + QStringLiteral("@>");
    return blocks.join(kCrLf);
}

GridFault CheckPostParams(const QList<PostParam>& params, const PostFixedNames& names)
{
    // A fixed name that is empty matches nothing, so an unset field of PostFixedNames never
    // rejects a row.
    auto is = [](const QString& name, const QString& fixed) { return !fixed.isEmpty() && name == fixed; };
    for (int i = 0; i < params.size(); ++i) {
        // Names are compared trimmed, so " user " still matches the user field; values are checked
        // as entered, so a value of only spaces counts as given.
        const QString name = params[i].first.trimmed();
        // Rows are counted from 1, as GridFault.row is, and this text ends each message.
        const QString row = QString::number(i + 1) + QStringLiteral("项");
        // Checks run in this order and the first failing row wins: an empty name, then the user,
        // password and files names (column 0, the name), then an empty value (column 1).
        if (name.isEmpty())
            return {i + 1, 0, QStringLiteral("发布项参数名不能为空，请修改第") + row};
        if (is(name, names.user))
            return {i + 1, 0, QStringLiteral("用户参数不能在此设置，请修改第") + row};
        if (is(name, names.password))
            return {i + 1, 0, QStringLiteral("密码参数不能在此设置，请修改第") + row};
        if (is(name, names.files))
            return {i + 1, 0, QStringLiteral("文件列表参数不能在此设置，请修改第") + row};
        if (params[i].second.isEmpty()) {
            // Only the title, content and link names need a value; any other name may be left
            // empty. When one fixed name fills two fields, the first match in this chain picks the
            // message.
            const QString what = is(name, names.title) ? QStringLiteral("标题")
                : is(name, names.content)              ? QStringLiteral("正文")
                : is(name, names.link)                 ? QStringLiteral("文章网址")
                                                       : QString();
            if (!what.isEmpty())
                return {i + 1, 1,
                    QStringLiteral("参数") + what + QStringLiteral("的取值不能为空，请修改第") + row};
        }
    }
    // A default GridFault, row 0, means every row passed.
    return {};
}

bool HasForbiddenParamFieldChar(const QString& name)
{
    return containsAnyOf(name, u"<>=/@%'");
}

bool HasForbiddenGridNameChar(const QString& name)
{
    // The two sets differ: parameter field names may not hold @ but may hold a backslash or a
    // comma, and grid names the reverse.
    return containsAnyOf(name, u"%<>=/\\',");
}

// --- configs --------------------------------------------------------------------

PostConfigs ReadPostConfigs(const QString& configs, int ymupdir)
{
    // The defaults come from PostConfigs: cleanhtml on, every other option off or empty.
    PostConfigs out;
    const QJsonDocument doc = QJsonDocument::fromJson(configs.toUtf8());
    // Empty or unparsable text, or JSON that is not an object (an array, say), takes the
    // sub-folder from `ymupdir` and leaves every other option at its default.
    if (!doc.isObject()) {
        out.filesubpath = UploadSubdirTemplate(ymupdir);
        return out;
    }
    // The same reading as the publishing stage's, so that the window shows
    // what a run would use.
    const QJsonObject o = doc.object();
    // A missing or non-string key gives an empty sub-folder; `ymupdir` is not consulted once the
    // column holds an object.
    out.filesubpath = o.value(QStringLiteral("filesubpath")).toString();
    const QJsonValue sync = o.value(QStringLiteral("syncookies"));
    // A boolean is taken as is; any other value is on only as the exact string "true", so "True",
    // 1 or the seed's "" read as off.
    out.syncookies = sync.isBool() ? sync.toBool() : sync.toString() == QStringLiteral("true");
    const QJsonValue secret = o.value(QStringLiteral("secretparas"));
    // From an array, each trimmed, non-empty string element is kept; non-string elements read as
    // empty and are dropped.
    if (secret.isArray()) {
        for (const QJsonValue& v : secret.toArray())
            if (!v.toString().trimmed().isEmpty())
                out.secretparas << v.toString().trimmed();
    } else if (secret.isString()) {
        // A single string is split on runs of commas, semicolons and whitespace, e.g. "a, b;;c"
        // gives a, b and c. The pattern is static, so it compiles once.
        static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
        out.secretparas = secret.toString().split(separators, Qt::SkipEmptyParts);
    }
    const QJsonValue tls = o.value(QStringLiteral("ftptls"));
    // The same reading as the upload's (loaders.cpp): on only when said so.
    if (tls.isBool())
        out.ftptls = tls.toBool();
    else if (tls.isDouble())
        out.ftptls = tls.toDouble() != 0;
    else
        out.ftptls = tls.toString().trimmed() == QLatin1String("1")
            || tls.toString().trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    // Only an explicit false turns it off: false, 0, or the string "0" or "false" in any case. Any
    // other string, such as "" or "no", keeps it on, and a missing key or another type leaves the
    // default.
    const QJsonValue clean = o.value(QStringLiteral("cleanhtml"));
    if (clean.isBool())
        out.cleanhtml = clean.toBool();
    else if (clean.isDouble())
        out.cleanhtml = clean.toDouble() != 0;
    else if (clean.isString()) {
        const QString t = clean.toString().trimmed();
        out.cleanhtml
            = !(t == QLatin1String("0") || t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0);
    }
    return out;
}

QString WritePostConfigs(const QString& configs, const PostConfigs& values)
{
    const QJsonDocument doc = QJsonDocument::fromJson(configs.toUtf8());
    // Keys the editor does not own are carried over from the parsed object; a text that is not an
    // object starts from the two-key seed, whose values are overwritten below.
    QJsonObject o = doc.isObject() ? doc.object()
                                   : QJsonObject{{QStringLiteral("filesubpath"), QStringLiteral("")},
                                       {QStringLiteral("syncookies"), QStringLiteral("")}};
    // Stored trimmed, so reading it back gives no surrounding spaces.
    o.insert(QStringLiteral("filesubpath"), values.filesubpath.trimmed());
    // Written as a JSON boolean, which ReadPostConfigs takes as is; an earlier string form is
    // replaced.
    o.insert(QStringLiteral("syncookies"), values.syncookies);
    // Always written as an array of trimmed, non-empty names, even when the column held a
    // separated string; an empty list writes [].
    QJsonArray secret;
    for (const QString& name : values.secretparas)
        if (!name.trimmed().isEmpty())
            secret.append(name.trimmed());
    o.insert(QStringLiteral("secretparas"), secret);
    o.insert(QStringLiteral("cleanhtml"), values.cleanhtml);
    // Written when on, or when the key already exists so that turning it off is stored; otherwise
    // the key stays absent, which reads as off.
    if (values.ftptls || o.contains(QStringLiteral("ftptls")))
        o.insert(QStringLiteral("ftptls"), values.ftptls);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// --- translation ----------------------------------------------------------------

QList<Language> TranslationLanguages(int transmod, bool target)
{
    QList<Language> out;
    // Platforms 0 and 1 wrap their table with zh entries: zh-CN heads a source list, while a
    // target list ends with zh-CN (on platform 0 followed by zh-TW). Platform 1's target list is
    // thus en, ja, kr, fr, ru, sp, zh-CN. Platform 2 and any other value give an empty list.
    switch (transmod) {
    case 0:
        if (!target)
            out << lang("zh-CN", "中文(简体)");
        for (const LangRow& r : kGoogle)
            out << lang(r.code, r.caption);
        if (target)
            out << lang("zh-CN", "中文(简体)") << lang("zh-TW", "中文(繁体)");
        break;
    case 1:
        if (!target)
            out << lang("zh-CN", "中文");
        for (const LangRow& r : kYoudao)
            out << lang(r.code, r.caption);
        if (target)
            out << lang("zh-CN", "中文");
        break;
    // Platform 3 offers only the two zh variants, and the first entry differs by direction: zh-TW
    // for a target, zh-CN for a source.
    case 3:
        if (target)
            out << lang("zh-TW", "中文(繁体)") << lang("zh-CN", "中文(简体)");
        else
            out << lang("zh-CN", "中文(简体)") << lang("zh-TW", "中文(繁体)");
        break;
    default:
        break;
    }
    return out;
}

QString TransLangJson(const QString& source, const QString& target)
{
    // E.g. ("en", "zh-CN") gives {"dlang":"zh-CN","slang":"en"}; QJsonObject keeps its keys
    // sorted, so dlang comes first.
    const QJsonObject o{{QStringLiteral("slang"), source}, {QStringLiteral("dlang"), target}};
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QString CleanTransParas(const QString& text)
{
    QStringList out;
    // Each line is trimmed and blank ones are dropped, so the lines " a ", "" and "b " give "a" CR
    // LF "b".
    for (const QString& line : SplitLines(text)) {
        const QString t = line.trimmed();
        if (!t.isEmpty())
            out << t;
    }
    return out.join(kCrLf);
}

// --- other fields ----------------------------------------------------------------

QString StripFtpSchemes(const QString& server)
{
    QString s = server;
    s.remove(QStringLiteral("ftp://"), Qt::CaseInsensitive);
    s.remove(QStringLiteral("http://"), Qt::CaseInsensitive);
    return s;
}

std::optional<int> ParsePort(const QString& text, int blank)
{
    const QString t = text.trimmed();
    // A blank field, or one of only spaces, is accepted and gives the caller's default, which is
    // not range-checked.
    if (t.isEmpty())
        return blank;
    bool ok = false;
    // Text that is not an integer, or a number outside 1 to 65535, gives nothing: "21" gives 21,
    // while "21a", "0" and "70000" give nothing.
    const int port = t.toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

} // namespace qx
