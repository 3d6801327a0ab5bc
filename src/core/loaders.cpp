#include "core/loaders.h"

#include "core/datamodule.h"
#include "core/panes.h"
#include "core/uiport.h"
#include "tags/rulepatterns.h"
#include "text/clock.h"
#include "text/lines.h"
#include "text/random.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>

#include <optional>

namespace qx {
namespace {

QString trim(const QString& s)
{
    return TrimControl(s);
}

// A URL field that is only "http://" (any case) is not set.
QString urlField(const QString& value)
{
    return value.compare(QLatin1String("http://"), Qt::CaseInsensitive) == 0 ? QString() : value;
}

bool equalsNoCase(const QString& a, const QString& b)
{
    // The equal sizes mean a match at position 0 covers the whole string, so this is a full
    // case-insensitive comparison.
    return a.size() == b.size() && IndexOfNoCase(a, b) == 0;
}

std::optional<QJsonObject> jsonObject(const QString& text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Empty text, invalid JSON or a non-object such as an array all give nothing, which the
    // callers treat as "no configs" and answer with their fallbacks.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

bool jsonBool(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    // Only a JSON true counts. Unlike jsonSwitchOff, "true" as text or the number 1 read as false
    // here.
    return v.isBool() && v.toBool();
}

// A switch that is off unless the key turns it on: true, a non-zero number,
// "true" or "1". The editor reads it the same way (ReadPostConfigs).
bool jsonSwitchOff(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    if (v.isBool())
        return v.toBool();
    if (v.isDouble())
        return v.toDouble() != 0;
    const QString t = v.toString().trimmed();
    return t == QLatin1String("1") || t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// A number or any other non-string value reads as empty.
QString jsonText(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    return v.isString() ? v.toString() : QString();
}

// Integers that the editors write as decimal text, or as numbers.
int jsonInt(const QJsonObject& o, const QString& key, int def)
{
    const QJsonValue v = o.value(key);
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Out-of-range numbers fall back to def rather than being cast, since such a cast is
        // undefined. Fractions truncate toward zero: 3.7 gives 3.
        return d >= -2147483648.0 && d <= 2147483647.0 ? static_cast<int>(d) : def;
    }
    if (v.isString()) {
        bool ok = false;
        // Surrounding blanks are allowed. " 12 " gives 12, and "abc" gives def.
        const int n = v.toString().trimmed().toInt(&ok);
        return ok ? n : def;
    }
    return def;
}

// A switch that is on unless the key says otherwise: false, 0, "0", "false"
// (any case) switch it off; a missing key, "" or anything else leaves it on.
bool jsonSwitchOn(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    if (v.isBool())
        return v.toBool();
    if (v.isDouble())
        return v.toDouble() != 0;
    if (v.isString()) {
        const QString t = v.toString().trimmed();
        return !(t == QLatin1String("0") || t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0);
    }
    // A null, an array or an object leaves the switch on, just as a missing key does.
    return true;
}

// A list of names: a JSON array of texts, or one text with the names
// separated by commas, semicolons, blanks or line breaks.
QStringList jsonNames(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    QStringList names;
    // Array items are trimmed, and items that are not strings read as empty and are dropped.
    if (v.isArray()) {
        for (const QJsonValue& item : v.toArray()) {
            const QString name = item.toString().trimmed();
            if (!name.isEmpty())
                names << name;
        }
    } else if (v.isString()) {
        // Blanks are separators too, so the pieces need no trimming. "a, b;c" gives a, b and c.
        static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
        names = v.toString().split(separators, Qt::SkipEmptyParts);
    }
    return names;
}

// The first row of "select * from <table> where id=<id>" in qx.sdb, or
// nothing (no row, failed query). `table` is always one of the loaders' own names.
std::optional<QSqlRecord> selectById(DataModule& dm, const QString& table, int id)
{
    return dm.baseRowById(table, id);
}

int codepageOf(int charset, const QString& usercodepage)
{
    // Only charset 1 takes its code page from the user's text. Any other charset value is used as
    // the code page itself.
    if (charset != 1)
        return charset;
    bool ok = false;
    const int cp = trim(usercodepage).toInt(&ok);
    // Text that is not a number gives code page 0.
    return ok ? cp : 0;
}

// Wraps an item name in "<[ ]>". kTitleItem becomes "<[标题]>", the default rule of a post parameter
// that takes the title.
QString dataReference(const QString& item)
{
    return QStringLiteral("<[") + item + QStringLiteral("]>");
}

// loadfilerules always adds the title, thumbnail and link items. inititems uses title, body and
// link as the default rules of the matching post parameters.
const QString kTitleItem = QStringLiteral("标题");
const QString kBodyItem = QStringLiteral("正文");
const QString kThumbItem = QStringLiteral("缩略图");
const QString kLinkItem = QStringLiteral("文章网址");

} // namespace

// Download subfolder template for the legacy ymdir column, with backslash separators. Values
// outside 1–4 give an empty template. loadplan uses it only when the plan has no JSON configs.
QString DownloadSubdirTemplate(int ymdir)
{
    switch (ymdir) {
    case 1:
        return QStringLiteral("<[time=yyyy\\mm\\]>");
    case 2:
        return QStringLiteral("<[time=yyyymm\\dd\\]>");
    case 3:
        return QStringLiteral("<[time=yyyy\\mm\\dd\\]>");
    case 4:
        return QStringLiteral("<[time=yyyy\\mmdd\\]>");
    default:
        return {};
    }
}

// Same as the download templates but with forward slashes, for ymupdir. loadpost uses it only when
// the rule has no JSON configs.
QString UploadSubdirTemplate(int ymupdir)
{
    switch (ymupdir) {
    case 1:
        return QStringLiteral("<[time=yyyy/mm/]>");
    case 2:
        return QStringLiteral("<[time=yyyymm/dd/]>");
    case 3:
        return QStringLiteral("<[time=yyyy/mm/dd/]>");
    case 4:
        return QStringLiteral("<[time=yyyy/mmdd/]>");
    default:
        return {};
    }
}

void loadcj(DataModule& dm, int id, TRDataCj& rule)
{
    // Resetting first means a missing row leaves have false and no field from an earlier load
    // behind.
    rule = TRDataCj{};
    const auto row = selectById(dm, QStringLiteral("rule_c"), id);
    if (!row) {
        rule.errmsg = QStringLiteral("未找到该采集规则");
        return;
    }
    const QSqlRecord& r = *row;
    // When istrimrule is off, the analysis patterns keep their surrounding characters. Other text
    // fields are trimmed either way.
    const bool trimRules = BaseSettings().istrimrule;
    auto text = [&r](const char* col) { return ColText(r, QLatin1String(col)); };
    auto integer = [&r](const char* col) { return ColInt(r, QLatin1String(col)); };
    auto boolean = [&r](const char* col) { return ColBool(r, QLatin1String(col)); };
    auto pattern = [&](const char* col) { return trimRules ? trim(text(col)) : text(col); };

    rule.id = integer("id");
    rule.name = trim(text("name"));
    rule.Urllist = urlField(trim(text("Urllist")));
    rule.RLlist = pattern("RLlist");
    rule.RLlisttitle = pattern("RLlisttitle");
    rule.Urlfile = urlField(trim(text("Urlfile")));
    rule.spfrompage = trim(text("spfrompage"));
    rule.subpagemax = integer("subpagemax");
    rule.subpageflag = integer("subpageflag");
    rule.subpagepost = boolean("subpagepost");
    rule.subpageRL2 = trim(text("subpageRL2"));
    rule.subpageurl2 = trim(text("subpageurl2"));
    rule.RLpage = pattern("RLpage");
    rule.RLpageurl = pattern("RLpageurl");
    rule.URLpage = urlField(trim(text("URLpage")));
    rule.subpagestart = trim(text("subpagestart"));
    rule.subpageend = trim(text("subpageend"));
    rule.subpagestep = integer("subpagestep");
    rule.subpagecode = trim(text("subpagecode"));
    rule.subpageendcode = trim(text("subpageendcode"));
    rule.spcodevalid = integer("spcodevalid");
    rule.spendcodevalid = integer("spendcodevalid");
    rule.len_t = integer("len_t");
    rule.lentl = integer("lentl");
    // Multi-line attribute lists are joined with "|": "a\r\nb" becomes "a|b".
    rule.urlattr = trim(text("urlattr")).replace(QStringLiteral("\r\n"), QStringLiteral("|"));
    rule.ljxzlw = trim(text("ljxzlw"));
    rule.down = boolean("down");
    rule.URLlogin = urlField(text("URLlogin"));
    rule.lgcookies = text("lgcookies");
    rule.filetype = trim(text("filetype"));
    rule.filedownurl = trim(text("filedownurl"));
    rule.filedownsign = EscapeRuleText(trim(text("filedownsign")), false)
                            .replace(QStringLiteral("\r\n"), QStringLiteral("|"));
    rule.userparaname = text("userparaname");
    rule.userpararule = text("userpararule");
    rule.userparaflag = text("userparaflag");
    rule.sort = integer("sort");
    rule.getall = boolean("getall");
    // A negative count is read as 0.
    rule.getnum = std::max(0, integer("getnum"));
    rule.pagesname = text("pagesname");
    rule.pagesitem = text("pagesitem");
    rule.pagesrule = text("pagesrule");
    rule.pagesurl = text("pagesurl");
    rule.zhengliname = text("zhengliname");
    rule.zhengliitem = text("zhengliitem");
    rule.Compresspage = boolean("Compresspage");
    rule.charset = integer("charset");
    rule.usercodepage = text("usercodepage");
    // Depends on charset and usercodepage, so it must come after both are read.
    rule.codepage = codepageOf(rule.charset, rule.usercodepage);
    rule.accessdelay = integer("accessdelay");
    rule.isurlencode = boolean("isurlencode");
    rule.cachecontrol = boolean("cachecontrol");
    rule.usegetpost = boolean("usegetpost");
    rule.testurl = text("testurl");
    rule.usessl = boolean("usessl");
    rule.listnorefer = boolean("listnorefer");
    rule.configs = text("configs");
    // Without JSON configs, syncookies keeps the value TRDataCj{} gave it.
    if (const auto o = jsonObject(rule.configs))
        rule.syncookies = jsonBool(*o, QStringLiteral("syncookies"));
    rule.have = true;
}

void loadkey(DataModule& dm, int id, TRDataKey& rule)
{
    rule = TRDataKey{};
    const auto row = selectById(dm, QStringLiteral("rule_key"), id);
    if (!row) {
        rule.errmsg = QStringLiteral("未找到该中间规则");
        return;
    }
    const QSqlRecord& r = *row;
    auto text = [&r](const char* col) { return ColText(r, QLatin1String(col)); };
    rule.id = ColInt(r, QStringLiteral("id"));
    rule.name = text("name");
    rule.key_title = trim(text("key_title"));
    rule.key_content = trim(text("key_content"));
    rule.mg_title = trim(text("mg_title"));
    rule.mg_content = trim(text("mg_content"));
    rule.synword = TrimRight(text("synword"));
    rule.usenum = ColInt(r, QStringLiteral("usenum"));
    rule.psortlevel = ColInt(r, QStringLiteral("psortlevel"));
    rule.wordsplit = trim(text("wordsplit"));
    // An empty separator falls back to "=".
    if (rule.wordsplit.isEmpty())
        rule.wordsplit = QStringLiteral("=");
    rule.imgmark = ColBool(r, QStringLiteral("imgmark"));
    rule.imgmarkfilename = text("imgmarkfilename");
    rule.imgwz = ColInt(r, QStringLiteral("imgwz"));
    rule.imgalpha = ColInt(r, QStringLiteral("imgalpha"));
    rule.logow = static_cast<float>(ColFloat(r, QStringLiteral("logow")));
    rule.logoh = static_cast<float>(ColFloat(r, QStringLiteral("logoh")));
    rule.configs = text("configs");
    if (const auto o = jsonObject(rule.configs))
        rule.imgwzrandom = jsonBool(*o, QStringLiteral("imgwzrandom"));

    // Each load uses a fresh random selection of `usenum` entries, in the
    // order they were drawn.
    QStringList lines = SplitLines(rule.synword);
    // The subset is drawn only when usenum is above zero and below the number of lines. Otherwise
    // every line of synword is kept.
    if (rule.usenum > 0 && rule.usenum < lines.size()) {
        SeedRandomFromClock();
        QStringList picked;
        for (int i = 0; i < rule.usenum; ++i)
            picked << lines.takeAt(RandomBelow(static_cast<int>(lines.size())));
        rule.synword = picked.join(QStringLiteral("\r\n"));
    }
    rule.have = true;
}

void loadpost(DataModule& dm, int id, TRDataPost& rule)
{
    rule = TRDataPost{};
    const auto row = selectById(dm, QStringLiteral("rule_post"), id);
    if (!row) {
        rule.errmsg = QStringLiteral("未找到该发布规则");
        return;
    }
    const QSqlRecord& r = *row;
    auto text = [&r](const char* col) { return ColText(r, QLatin1String(col)); };
    auto boolean = [&r](const char* col) { return ColBool(r, QLatin1String(col)); };
    rule.id = ColInt(r, QStringLiteral("id"));
    rule.name = text("name");
    rule.URLchk = urlField(trim(text("URLchk")));
    rule.URLpost = urlField(trim(text("URLpost")));
    rule.URLreply = urlField(trim(text("URLreply")));
    rule.isreply = boolean("isreply");

    // All four limits must read as integers for any of them to be used. If one fails, all four
    // take the defaults below.
    const auto ts = ColIntStrict(r, QStringLiteral("Len_t_s"));
    const auto tl = ColIntStrict(r, QStringLiteral("Len_t_l"));
    const auto cs = ColIntStrict(r, QStringLiteral("Len_c_s"));
    const auto cl = ColIntStrict(r, QStringLiteral("Len_c_l"));
    // Negative limits become their absolute values, so −300 reads as 300.
    if (ts && tl && cs && cl) {
        // std::abs of INT_MIN is undefined; such a limit is as good as none.
        auto nonNegative = [](int v) {
            return v == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : std::abs(v);
        };
        rule.Len_t_s = nonNegative(*ts);
        rule.Len_t_l = nonNegative(*tl);
        rule.Len_c_s = nonNegative(*cs);
        rule.Len_c_l = nonNegative(*cl);
    } else {
        // Title 0–200 and body 0–5000 characters.
        rule.Len_t_s = 0;
        rule.Len_t_l = 200;
        rule.Len_c_s = 0;
        rule.Len_c_l = 5000;
    }
    rule.iscut = boolean("iscut");
    rule.ptitle = trim(text("ptitle"));
    rule.pcontent = trim(text("pcontent"));
    rule.puser = trim(text("puser"));
    rule.ppsw = trim(text("ppsw"));
    rule.pfiles = trim(text("pfiles"));
    rule.psurl = trim(text("psurl"));
    rule.prlyno = QStringLiteral("replyno");
    rule.replyfield = trim(text("replyfield"));
    // With no reply field named, replies use the body's parameter name.
    if (rule.replyfield.isEmpty())
        rule.replyfield = rule.pcontent;
    rule.para1 = trim(text("para1"));
    rule.userlist = trim(text("userlist"));
    rule.accountmod = boolean("accountmod");
    rule.paralist = trim(text("paralist"));
    rule.paralistvalue = trim(text("paralistvalue"));
    rule.FTP = boolean("FTP");
    rule.FTPserver = trim(text("FTPserver"));
    rule.FTPport = ColInt(r, QStringLiteral("FTPport"), 21);
    rule.FTPuser = trim(text("FTPuser"));
    rule.FTPpsw = trim(text("FTPpsw"));
    rule.FTPpasv = ColInt(r, QStringLiteral("FTPpasv"));
    rule.ftpisproxy = ColInt(r, QStringLiteral("ftpisproxy"));
    rule.ftpproxyurl = trim(text("ftpproxyurl"));
    rule.ftpproxyport = ColInt(r, QStringLiteral("ftpproxyport"), 80);
    rule.ftpproxyuser = trim(text("ftpproxyuser"));
    rule.ftpproxypwd = trim(text("ftpproxypwd"));
    rule.charsetcp = ColInt(r, QStringLiteral("codepage"));
    rule.usercodepage = text("usercodepage");
    rule.codepage = codepageOf(rule.charsetcp, rule.usercodepage);
    rule.TransLang = text("TransLang");
    if (const auto o = jsonObject(rule.TransLang)) {
        rule.TransLang_s = jsonText(*o, QStringLiteral("slang"));
        rule.TransLang_d = jsonText(*o, QStringLiteral("dlang"));
    }
    // Wraps the list in commas at both ends: "a\r\nb" becomes ",a,b,", so each name stands between
    // two commas.
    rule.TransParas = QLatin1Char(',')
        + text("TransParas").replace(QStringLiteral("\r\n"), QStringLiteral(",")) + QLatin1Char(',');
    rule.transmod = ColInt(r, QStringLiteral("transmod"));
    rule.pathfile = trim(text("pathfile"));
    rule.Urlfile = trim(text("URLfile"));
    rule.isloginpost = boolean("isloginpost");
    rule.postcookies = text("postcookies");
    rule.postokcode = trim(text("postokcode"));
    rule.postaddurl = text("postaddurl");
    // The referer is kept only for login posting, and empty otherwise.
    rule.postreferer = rule.isloginpost ? trim(text("postreferer")) : QString();
    rule.isubb = boolean("isubb");
    rule.iscrlf = boolean("iscrlf");
    rule.ftpdelay = ColInt(r, QStringLiteral("ftpdelay"));
    rule.configs = text("configs");
    // With JSON configs, the old ymupdir column is ignored. Without them, secretparas, cleanhtml,
    // ftptls and syncookies keep the values TRDataPost{} gave them.
    if (const auto o = jsonObject(rule.configs)) {
        rule.filesubpath = jsonText(*o, QStringLiteral("filesubpath"));
        rule.syncookies = jsonBool(*o, QStringLiteral("syncookies"));
        rule.secretparas = jsonNames(*o, QStringLiteral("secretparas"));
        rule.cleanhtml = jsonSwitchOn(*o, QStringLiteral("cleanhtml"));
        rule.ftptls = jsonSwitchOff(*o, QStringLiteral("ftptls"));
    } else {
        // Maps ymupdir through UploadSubdirTemplate, used only when configs is not a JSON object.
        rule.filesubpath = UploadSubdirTemplate(ColInt(r, QStringLiteral("ymupdir")));
    }
    rule.have = true;
}

void loadplan(DataModule& dm, int id, TRDataPlan& plan)
{
    plan = TRDataPlan{};
    const auto row = selectById(dm, QStringLiteral("plan"), id);
    if (!row) {
        plan.errmsg = QStringLiteral("未找到该方案");
        return;
    }
    const QSqlRecord& r = *row;
    auto text = [&r](const char* col) { return ColText(r, QLatin1String(col)); };
    auto integer = [&r](const char* col, int def = 0) { return ColInt(r, QLatin1String(col), def); };
    auto boolean = [&r](const char* col) { return ColBool(r, QLatin1String(col)); };
    plan.id = integer("id");
    plan.name = trim(text("name"));
    plan.rulecj = integer("rulecj");
    plan.rulemg = integer("rulemg");
    plan.rulepost = integer("rulepost");
    plan.deldownfile = boolean("deldownfile");
    plan.forcepost = boolean("forcepost");
    plan.delerrfile = boolean("delerrfile");
    plan.selfchk = boolean("selfchk");
    plan.chkmode = integer("chkmode", 0);
    plan.prename = trim(text("prename"));
    plan.filepath = trim(text("filepath"));
    plan.postsort = boolean("postsort");
    plan.plandelay = integer("plandelay", 30);
    plan.istime = boolean("istime");
    // A NULL column gives an empty schedule. Otherwise only the block named "autotime" inside the
    // column's text is used.
    plan.autotime = ColIsNull(r, QStringLiteral("autotime"))
        ? QString()
        : trim(ReadNamedBlock(QStringLiteral("autotime"), text("autotime")));
    plan.dayaction = integer("dayaction");
    plan.postnum = integer("postnum");
    plan.keepfilename = boolean("keepfilename");
    plan.samefile = integer("samefile", 1);

    // Default log folder, used when logs gives no path or is not JSON.
    const QString logDir = dm.programDir() + QStringLiteral("log");
    if (const auto o = jsonObject(text("logs"))) {
        plan.log_use = jsonBool(*o, QStringLiteral("use"));
        plan.log_type = jsonInt(*o, QStringLiteral("type"), 0);
        plan.log_path = jsonText(*o, QStringLiteral("path"));
        // An empty path in the JSON also falls back to the program's log folder.
        if (plan.log_path.isEmpty())
            plan.log_path = logDir;
        plan.log_maxsize = jsonInt(*o, QStringLiteral("maxsize"), 100);
        plan.log_cycle = jsonInt(*o, QStringLiteral("cycle"), 2);
        plan.log_datainfo = jsonBool(*o, QStringLiteral("data_info"));
        plan.log_datapost = jsonBool(*o, QStringLiteral("data_post"));
        plan.log_dataresult = jsonBool(*o, QStringLiteral("data_result"));
        plan.log_currfile = jsonText(*o, QStringLiteral("currfile"));
    } else {
        // The data_* switches and currfile keep the values TRDataPlan{} gave them.
        plan.log_use = false;
        plan.log_type = 0;
        plan.log_path = logDir;
        plan.log_maxsize = 100;
        plan.log_cycle = 2;
    }

    plan.configs = text("configs");
    if (const auto o = jsonObject(plan.configs)) {
        plan.filesubpath = jsonText(*o, QStringLiteral("filesubpath"));
        plan.nosaveclist = jsonBool(*o, QStringLiteral("nosaveclist"));
        const int timeout = jsonInt(*o, QStringLiteral("articletimeout"), 600);
        // A negative timeout becomes 600. Zero is kept as it is.
        plan.articletimeout = timeout < 0 ? 600 : timeout;
    } else {
        // Without JSON configs the subfolder comes from ymdir, and nosaveclist and articletimeout
        // keep their TRDataPlan{} values.
        plan.filesubpath = DownloadSubdirTemplate(integer("ymdir"));
    }
    plan.have = true;
}

namespace {

// An option list with more than 13 values was written when a group name or
// the separator could still hold a comma. The other values have fixed forms
// (yes/no numbers and an extension without a comma), so the group is what
// lies before them and the separator is the quoted text after them.
QStringList splitOverlongOptions(const QString& options, QStringList v)
{
    // A yes/no slot: an optional minus and digits (empty included), or true/false in any case.
    static const QString yesNo = QStringLiteral("(-?\\d*|(?i:true|false))");
    // Thirteen captures, anchored at both ends. The group name (4) is lazy and the extension (6)
    // has no comma. Given 1,0,0,a,b,0,jpg,0,0,0,0,",",0,5 (15 pieces when split on commas), it
    // yields 13 values, with the group a,b and the separator ",".
    static const QRegularExpression form(
        QStringLiteral("^%1,%1,%1,(.*?),%1,([^,]*),%1,%1,%1,%1,(\"[^\\n]*\"),%1,(-?\\d*)$").arg(yesNo),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = form.match(options);
    // Text that does not fit the form keeps the plain comma split.
    if (!m.hasMatch())
        return v;
    QStringList out;
    for (int i = 1; i <= 13; ++i)
        out << m.captured(i);
    return out;
}

} // namespace

void DecodeItemOptions(const QString& options, TRParaItem& item)
{
    QStringList v = options.split(QLatin1Char(','));
    // Only lists longer than 13 are re-split. Shorter ones are read as split.
    if (v.size() > 13)
        v = splitOverlongOptions(options, v);
    const qsizetype n = v.size();
    // Fewer than four values leave the item as it was. Fields whose values are missing keep their
    // earlier contents.
    if (n < 4)
        return;
    item.isglobal = ReadBool(v[0]);
    item.isdown = ReadBool(v[1]);
    item.isurl = ReadBool(v[2]);
    item.zlgroup = v[3];
    if (n > 4)
        item.isfake = ReadBool(v[4]);
    if (n > 5)
        item.extname = v[5];
    if (n > 6)
        item.issp = ReadBool(v[6]);
    if (n > 8) {
        item.istrim = ReadBool(v[7]);
        item.isnonull = ReadBool(v[8]);
    }
    if (n > 9)
        item.isdecode = ReadBool(v[9]);
    if (n > 10) {
        // One quote is taken off each end. "0" and "-1" mean no split code.
        QString split = v[10];
        if (split.startsWith(QLatin1Char('"')))
            split.remove(0, 1);
        if (split.endsWith(QLatin1Char('"')))
            split.chop(1);
        item.splitcode = (split == QLatin1String("0") || split == QLatin1String("-1")) ? QString() : split;
    }
    if (n > 11)
        item.noreferer = ReadBool(v[11]);
    if (n > 12) {
        bool ok = false;
        const int len = v[12].trimmed().toInt(&ok);
        // A length that is not a number gives 0.
        item.cutlen = ok ? len : 0;
    }
}

void inititems(TRDataFile& file, const QString& names)
{
    const TRDataCj& cj = file.datacj;
    const bool trimRules = BaseSettings().istrimrule;
    const QStringList pages = SplitLines(cj.pagesname);

    file.userparas.clear();
    // Each name gets its rule and options from the blocks of the same name in the rule_c settings.
    for (const QString& name : SplitLines(names)) {
        TRParaItem item;
        item.title = name;
        // The rule is trimmed only when istrimrule is set, as in loadcj.
        item.rule = ReadNamedBlock(name, cj.userpararule);
        if (trimRules)
            item.rule = trim(item.rule);
        DecodeItemOptions(ReadNamedBlock(name, cj.userparaflag), item);

        // pageindex is the 1-based number of the first page whose item block lists the name,
        // compared trimmed and ignoring case. It stays 0 when no page lists it.
        item.pageindex = 0;
        for (qsizetype p = 0; p < pages.size(); ++p) {
            const QString page = trim(pages[p]);
            // subpageindex records, 1-based, the page whose trimmed name equals spfrompage, as
            // pages are scanned.
            if (page == cj.spfrompage)
                file.subpageindex = static_cast<int>(p + 1);
            bool listed = false;
            for (const QString& line : SplitLines(ReadNamedBlock(page, cj.pagesitem))) {
                if (equalsNoCase(trim(line), name)) {
                    listed = true;
                    break;
                }
            }
            if (listed) {
                item.pageindex = static_cast<int>(p + 1);
                break;
            }
        }
        file.userparas.append(item);
    }

    const TRDataPost& post = file.datapost;
    QStringList paraNames;
    QStringList paraRules;
    QStringList blockNames;
    QStringList blockValues;
    // Parameters come first from the named blocks of paralistvalue, in order. Blocks with a blank
    // name are dropped.
    SplitNamedBlocks(post.paralistvalue, blockNames, blockValues);
    for (qsizetype i = 0; i < blockNames.size() && i < blockValues.size(); ++i) {
        const QString name = trim(blockNames[i]);
        if (name.isEmpty())
            continue;
        paraNames << name;
        paraRules << blockValues[i];
    }
    // The title, body and link parameters are appended only when named in the rule and not already
    // listed. Each gets the matching item reference.
    const std::pair<const QString*, const QString*> defaults[]
        = {{&post.ptitle, &kTitleItem}, {&post.pcontent, &kBodyItem}, {&post.psurl, &kLinkItem}};
    for (const auto& [param, item] : defaults) {
        if (!param->isEmpty() && !paraNames.contains(*param)) {
            paraNames << *param;
            paraRules << dataReference(*item);
        }
    }
    file.postparas.clear();
    for (qsizetype i = 0; i < paraNames.size(); ++i) {
        TRpostpara p;
        p.name = paraNames[i];
        p.rule = paraRules[i];
        // A listed parameter with an empty value also gets its default reference. If ptitle is
        // "subject" with an empty block, its rule becomes "<[标题]>".
        if (p.rule.isEmpty()) {
            if (p.name == post.ptitle)
                p.rule = dataReference(kTitleItem);
            else if (p.name == post.pcontent)
                p.rule = dataReference(kBodyItem);
            else if (p.name == post.psurl)
                p.rule = dataReference(kLinkItem);
        }
        file.postparas.append(p);
    }
}

void loadfile(DataModule& dm, int id, TRDataPlan& plan, TRDataFile& file)
{
    file = TRDataFile{};
    QSqlQuery q = DataModule::query(dm.data());
    // The id is an int, so formatting it into the SQL text cannot change the statement.
    if (!q.exec(QStringLiteral("select * from list where id=%1").arg(id))) {
        file.errmsg = QStringLiteral("读取文章信息发生异常");
        return;
    }
    if (!q.next()) {
        file.errmsg = QStringLiteral("未找到该文章");
        return;
    }
    const QSqlRecord r = q.record();
    // finish() releases the query before loadplan and the rule loaders run their own queries.
    q.finish();
    file.id = ColInt(r, QStringLiteral("id"));
    file.planid = ColInt(r, QStringLiteral("planid"));
    file.cid = ColInt(r, QStringLiteral("cid"));
    file.listlink = trim(ColText(r, QStringLiteral("listlink")));
    file.title = ColText(r, QStringLiteral("title"));
    file.link = trim(ColText(r, QStringLiteral("link")));
    file.litpic = trim(ColText(r, QStringLiteral("litpic")));
    file.listparas = trim(ColText(r, QStringLiteral("paras")));
    const QString stamp = ColText(r, QStringLiteral("posttime"));
    // Reads posttime with milliseconds first, then ISO text. If neither parses, the current time
    // is used.
    QDateTime when = QDateTime::fromString(stamp, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (!when.isValid())
        when = QDateTime::fromString(stamp, Qt::ISODate);
    file.posttime = when.isValid() ? when : Now();
    file.errflag = static_cast<ArticleError>(ColInt(r, QStringLiteral("errflag")));
    // The list-page title and time start as copies of the stored ones.
    file.listtitle = file.title;
    file.posttime2 = file.posttime;
    // −1 until inititems finds the spfrompage page.
    file.subpageindex = -1;

    // The plan is loaded into the caller's struct. A faulty plan stops here with its message
    // copied onto the article.
    loadplan(dm, file.planid, plan);
    if (chkplandata(plan) > 0) {
        file.errmsg = plan.errmsg;
        return;
    }
    loadfilerules(dm, plan, file);
}

void loadfilerules(DataModule& dm, const TRDataPlan& plan, TRDataFile& file)
{
    // Cleared first so that any early return leaves the article unusable.
    file.have = false;
    // Rules load and check in the order rule_c, rule_key, rule_post. The first failure stops the
    // chain, and its message becomes the article's.
    loadcj(dm, plan.rulecj, file.datacj);
    if (chkcj(file.datacj, plan.name) > 0) {
        file.errmsg = file.datacj.errmsg;
        return;
    }
    loadkey(dm, plan.rulemg, file.datakey);
    if (chkkey(file.datakey, plan.name) > 0) {
        file.errmsg = file.datakey.errmsg;
        return;
    }
    loadpost(dm, plan.rulepost, file.datapost);
    if (chkpost(file.datapost, plan.name) > 0) {
        file.errmsg = file.datapost.errmsg;
        return;
    }

    QStringList blockNames;
    QStringList blockValues;
    SplitNamedBlocks(file.datacj.pagesitem, blockNames, blockValues);
    QStringList names;
    // Every name listed in any page's item block, trimmed, with blank lines dropped.
    for (const QString& line : SplitLines(trim(blockValues.join(QStringLiteral("\r\n"))))) {
        const QString name = trim(line);
        if (!name.isEmpty())
            names << name;
    }
    // Title, thumbnail and link are always present as items, added after the page items when no
    // page lists them.
    for (const QString& extra : {kTitleItem, kThumbItem, kLinkItem}) {
        if (!names.contains(extra))
            names << extra;
    }
    inititems(file, names.join(QStringLiteral("\r\n")));

    // One slot per page plus slot 0 for the list page. Two pages give three slots, and slot 0
    // starts with the article's list link.
    const qsizetype pageSlots = SplitLines(file.datacj.pagesname).size() + 1;
    file.Htmls = QStringList(pageSlots, QString());
    file.HtmlsLink = QStringList(pageSlots, QString());
    file.HtmlsLink[0] = file.listlink;
    file.have = true;
}

void loadbase(DataModule& dm, TRDATABASE& base)
{
    base = TRDATABASE{};
    QSqlQuery q = DataModule::query(dm.base());
    // Only the first row of `base` is read. No row or a failed query leaves have false.
    if (!q.exec(QStringLiteral("select * from base limit 1")) || !q.next()) {
        base.errmsg = QStringLiteral("未找到基本设置");
        return;
    }
    const QSqlRecord r = q.record();
    q.finish();
    auto text = [&r](const char* col) { return ColText(r, QLatin1String(col)); };
    auto boolean = [&r](const char* col) { return ColBool(r, QLatin1String(col)); };
    base.lockpwd = text("lockpwd");
    base.Trojancode = text("Trojancode");
    base.userAgent = text("userAgent");
    base.delaytime = ColInt(r, QStringLiteral("delaytime"), 30);
    // trymax counts tries: a stored 3 gives 4, and NULL gives 2.
    base.trymax = ColIsNull(r, QStringLiteral("trymax")) ? 2 : ColInt(r, QStringLiteral("trymax")) + 1;
    base.isproxy = ColInt(r, QStringLiteral("isproxy"));
    base.proxyURL = text("proxyURL");
    base.proxyport = ColInt(r, QStringLiteral("proxyport"));
    base.proxyuser = text("proxyuser");
    base.proxypwd = text("proxypwd");
    base.proxyget = boolean("proxyget");
    base.recplansel = text("recplansel");
    base.isloginrun = boolean("isloginrun");
    base.ismini = boolean("ismini");
    base.isauto = boolean("isauto");
    base.autoupdate = boolean("autoupdate");
    base.reccj = ColInt(r, QStringLiteral("reccj"));
    base.recmg = ColInt(r, QStringLiteral("recmg"));
    base.recpost = ColInt(r, QStringLiteral("recpost"));
    base.recplan = ColInt(r, QStringLiteral("recplan"));
    base.readtimeout = ColInt(r, QStringLiteral("readtimeout"), 60);
    base.transrule = text("transrule");
    // Empty translation rules fall back to the built-in defaults.
    if (base.transrule.isEmpty())
        base.transrule = TRDATABASE::defaultTransrule();
    base.transrule2 = text("transrule2");
    if (base.transrule2.isEmpty())
        base.transrule2 = TRDATABASE::defaultTransrule2();
    base.transruleyd = text("transruleyd");
    if (base.transruleyd.isEmpty())
        base.transruleyd = TRDATABASE::defaultTransruleyd();
    base.istrimrule = boolean("istrimrule");
    base.acceptlan = text("acceptlan");
    base.allowbadcert = boolean("allowbadcert");
    base.totaltimeout = ColInt(r, QStringLiteral("totaltimeout"), 0);
    base.maxdownsize = ColInt(r, QStringLiteral("maxdownsize"), 0);
    // Both plan lists are comma-delimited on both sides, such as ",3,7,". autoplan starts empty
    // here.
    base.autoplan = QStringLiteral(",");

    // Stored booleans may be 1, -1 or "True"; read them rather than match one form in SQL.
    base.allautoplan = QStringLiteral(",");
    QSqlQuery plans = DataModule::query(dm.base());
    // Plans come in id order. If the query fails, allautoplan stays "," and the base still counts
    // as loaded.
    if (plans.exec(QStringLiteral("select id, istime from plan order by id"))) {
        while (plans.next()) {
            if (ReadBool(plans.value(1).toString()))
                base.allautoplan += plans.value(0).toString() + QLatin1Char(',');
        }
    }
    base.have = true;
}

// The lock is on when the lock password is not blank after trimming.
void initconfig(DataModule& dm, const TRDATABASE& base, TRdataconfig& config)
{
    config.islock = !trim(base.lockpwd).isEmpty();
    config.inipathname = dm.programDir() + QStringLiteral("Quorvix.ini");
    config.programdir = dm.programDir();
    config.postsucceed = 0;
}

// Codes: 1 when no plan row was found, 2 when rulecj is 0, 3 when rulemg or rulepost is 0. Callers
// only test for a value above 0.
int chkplandata(TRDataPlan& plan)
{
    if (!plan.have) {
        plan.errmsg = QStringLiteral("未找到选中的方案（") + plan.name + QStringLiteral("）！");
        return 1;
    }
    // A rule id of 0 means none is chosen. The checks run in order, and only the first fault is
    // reported.
    if (plan.rulecj == 0) {
        plan.errmsg = QStringLiteral("方案（") + plan.name + QStringLiteral("）的“采集规则”未设置，请修改！");
        return 2;
    }
    if (plan.rulemg == 0) {
        plan.errmsg = QStringLiteral("方案（") + plan.name + QStringLiteral("）的“中间规则”未设置，请修改！");
        return 3;
    }
    if (plan.rulepost == 0) {
        plan.errmsg = QStringLiteral("方案（") + plan.name + QStringLiteral("）的“发布规则”未设置，请修改！");
        return 3;
    }
    return 0;
}

namespace {

// The check of page n (1-based) of N; 0, 1 and 2 are usable.
int checkPage(TRDataCj& rule, const QStringList& pages, int n)
{
    // Codes: 0 when the page has items and a next-page rule; 1 for items only on the last page; 2
    // for a next-page rule only on an earlier page. Faults: 3 for neither, 4 for items only before
    // the last page, 5 for a next-page rule only on the last page, 6 for a page number out of
    // range or a blank page name.
    const int count = static_cast<int>(pages.size());
    if (n < 1 || n > count || trim(pages[n - 1]).isEmpty()) {
        rule.errmsg = QStringLiteral("检查采集页设置过程出现异常");
        return 6;
    }
    const QString page = trim(pages[n - 1]);
    const QString fileid = QStringLiteral("<%fileid%>");
    const bool hasItems = !trim(ReadNamedBlock(page, rule.pagesitem)).isEmpty();
    const QString nextRule = trim(ReadNamedBlock(page, rule.pagesrule));
    const QString nextUrl = trim(ReadNamedBlock(page, rule.pagesurl));
    // A next-page rule counts only when it contains <%fileid%> (any case), and its URL is either
    // empty or contains it too.
    const bool hasNext = !nextRule.isEmpty() && ContainsNoCase(nextRule, fileid)
        && (nextUrl.isEmpty() || ContainsNoCase(nextUrl, fileid));
    if (hasItems && hasNext)
        return 0;
    if (hasItems) {
        if (n == count)
            return 1;
        rule.errmsg = QStringLiteral("第%1层采集页无下级页面规则").arg(n);
        return 4;
    }
    if (hasNext) {
        if (n < count)
            return 2;
        rule.errmsg = QStringLiteral("第%1层采集页无下属数据项").arg(n);
        return 5;
    }
    rule.errmsg = QStringLiteral("第%1层采集页无下属数据项无下级页面规则").arg(n);
    return 3;
}

} // namespace

// Pages are checked from the last to the first, and the first fault stops the loop with its
// message in errmsg. No pages at all passes.
bool chkpages(TRDataCj& rule)
{
    const QStringList pages = SplitLines(rule.pagesname);
    for (int n = static_cast<int>(pages.size()); n >= 1; --n) {
        if (checkPage(rule, pages, n) > 2)
            return false;
    }
    return true;
}

// Code 1 when the rule_c row was not loaded. Then 2, 3 or 4 for the first empty field among list
// URL, list title rule and page names, and 5 for a page fault.
int chkcj(TRDataCj& rule, const QString& planName)
{
    if (!rule.have) {
        rule.errmsg = QStringLiteral("未找到方案 ") + planName + QStringLiteral(" 所选择的采集规则！");
        return 1;
    }
    int code = 0;
    if (rule.Urllist.isEmpty()) {
        rule.errmsg
            = QStringLiteral("采集规则（") + rule.name + QStringLiteral("）的“列表网址”未填，请修改！");
        code = 2;
    } else if (rule.RLlisttitle.isEmpty()) {
        rule.errmsg
            = QStringLiteral("采集规则（") + rule.name + QStringLiteral("）的“列表分析规则”未填，请修改！");
        code = 3;
    } else if (rule.pagesname.isEmpty()) {
        rule.errmsg
            = QStringLiteral("采集规则（") + rule.name + QStringLiteral("）的采集页面未设置，请修改！");
        code = 4;
    }
    // The pages are checked whatever the result so far; their fault wins.
    if (!chkpages(rule))
        return 5;
    return code;
}

// Only checks that the rule_key row was loaded.
int chkkey(TRDataKey& rule, const QString& planName)
{
    if (!rule.have) {
        rule.errmsg = QStringLiteral("未找到方案 ") + planName + QStringLiteral(" 所选择的中间规则！");
        return 1;
    }
    return 0;
}

// Checks in order: the row was loaded, the post URL is set, the title parameter is named, and the
// reply URL is set when replying is on. The codes run 1 to 4.
int chkpost(TRDataPost& rule, const QString& planName)
{
    if (!rule.have) {
        rule.errmsg = QStringLiteral("未找到方案 ") + planName + QStringLiteral(" 所选择的发布规则！");
        return 1;
    }
    if (rule.URLpost.isEmpty()) {
        rule.errmsg
            = QStringLiteral("发布规则（") + rule.name + QStringLiteral("）的“发布网址”未设置，请修改！");
        return 2;
    }
    if (rule.ptitle.isEmpty()) {
        rule.errmsg
            = QStringLiteral("发布规则（") + rule.name + QStringLiteral("）的“标题参数名”未设置，请修改！");
        return 3;
    }
    if (rule.isreply && rule.URLreply.isEmpty()) {
        rule.errmsg
            = QStringLiteral("发布规则（") + rule.name + QStringLiteral("）的“回复网址”未设置，请修改！");
        return 4;
    }
    return 0;
}

bool chkplan(DataModule& dm, int planId, int messageMode)
{
    // Mode 0 shows a message box. Any other mode writes a purple warning to the info pane. The
    // report returns false so each failed check can return it directly.
    auto report = [messageMode](const QString& message) {
        if (messageMode == 0)
            Ui().showMessage(message);
        else
            WritePane(Pane::Info, QStringLiteral(" \r\n警告：") + message, PaneColor::Purple);
        return false;
    };
    // Runs the same load-and-check chain as loadfile and loadfilerules, into local structs that
    // are discarded. Only the first fault is reported.
    TRDataPlan plan;
    loadplan(dm, planId, plan);
    if (chkplandata(plan) > 0)
        return report(plan.errmsg);
    TRDataCj cj;
    loadcj(dm, plan.rulecj, cj);
    if (chkcj(cj, plan.name) > 0)
        return report(cj.errmsg);
    TRDataKey key;
    loadkey(dm, plan.rulemg, key);
    if (chkkey(key, plan.name) > 0)
        return report(key.errmsg);
    TRDataPost post;
    loadpost(dm, plan.rulepost, post);
    if (chkpost(post, plan.name) > 0)
        return report(post.errmsg);
    return true;
}

} // namespace qx
