/*
 * Supports the collection rule editor at three levels: whole `rule_c` rows, the tagged texts
 * stored inside their columns, and the checks run on single fields. Row access goes through the
 * catalogue's generic member column functions, and `CjEditableColumns` limits which columns a save
 * can touch. Plan lookup uses the configuration connection, while the article count and delete use
 * the data connection. The text helpers handle named blocks ("<@n@>…<@/n@>" joined by CR LF), the
 * comma-joined option list of a data item and tidy-group bodies ("<%~%>" between pairs, "<%=%>"
 * inside each).
 */
#include "core/cjrule.h"

#include "core/catalogue.h"
#include "core/datamodule.h"
#include "core/loaders.h"
#include "tags/rulepatterns.h"
#include "text/lines.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

namespace qx {
namespace {

// Joins named blocks and the lines of line lists.
const QString kCrLf = QStringLiteral("\r\n");
// Separates one tidy pair from the next.
const QString kRuleSep = QStringLiteral("<%~%>");
// Separates a pair's find text from its replacement.
const QString kPairSep = QStringLiteral("<%=%>");

// The option list's yes/no encoding; nine of the thirteen values in `EncodeItemOptions` use it.
QString yesNo(bool v)
{
    return v ? QStringLiteral("-1") : QStringLiteral("0");
}

// Scans `text` once and stops at the first character that is in `chars`; an empty `text` gives
// false.
bool containsAnyOf(const QString& text, QStringView chars)
{
    for (const QChar c : text)
        if (chars.contains(c))
            return true;
    return false;
}

} // namespace

// Exact, case-sensitive match with no trimming against each entry of `kFixedItems`.
bool IsFixedItem(const QString& name)
{
    for (const char* fixed : kFixedItems)
        if (name == QString::fromUtf8(fixed))
            return true;
    return false;
}

// Built once on first use. `SaveCjColumns` passes it as the editable list, so a key missing here
// is never written even if the map holds it; a new editor field needs an entry.
const QStringList& CjEditableColumns()
{
    static const QStringList cols = {
        QStringLiteral("Urllist"),
        QStringLiteral("RLlist"),
        QStringLiteral("RLlisttitle"),
        QStringLiteral("Urlfile"),
        QStringLiteral("spfrompage"),
        QStringLiteral("subpagemax"),
        QStringLiteral("subpageflag"),
        QStringLiteral("subpageRL2"),
        QStringLiteral("subpageurl2"),
        QStringLiteral("RLpage"),
        QStringLiteral("RLpageurl"),
        QStringLiteral("URLpage"),
        QStringLiteral("subpagestart"),
        QStringLiteral("subpageend"),
        QStringLiteral("subpagestep"),
        QStringLiteral("subpagecode"),
        QStringLiteral("subpageendcode"),
        QStringLiteral("spcodevalid"),
        QStringLiteral("spendcodevalid"),
        QStringLiteral("len_t"),
        QStringLiteral("lentl"),
        QStringLiteral("urlattr"),
        QStringLiteral("ljxzlw"),
        QStringLiteral("down"),
        QStringLiteral("URLlogin"),
        QStringLiteral("lgcookies"),
        QStringLiteral("filetype"),
        QStringLiteral("filedownurl"),
        QStringLiteral("filedownsign"),
        QStringLiteral("userparaname"),
        QStringLiteral("userpararule"),
        QStringLiteral("userparaflag"),
        QStringLiteral("sort"),
        QStringLiteral("getall"),
        QStringLiteral("getnum"),
        QStringLiteral("pagesname"),
        QStringLiteral("pagesitem"),
        QStringLiteral("pagesrule"),
        QStringLiteral("pagesurl"),
        QStringLiteral("zhengliname"),
        QStringLiteral("zhengliitem"),
        QStringLiteral("Compresspage"),
        QStringLiteral("charset"),
        QStringLiteral("usercodepage"),
        QStringLiteral("cachecontrol"),
        QStringLiteral("accessdelay"),
        QStringLiteral("usegetpost"),
        QStringLiteral("isurlencode"),
        QStringLiteral("usessl"),
        QStringLiteral("listnorefer"),
        QStringLiteral("configs"),
    };
    return cols;
}

bool ReadCjColumns(DataModule& dm, int id, QVariantMap& out)
{
    return ReadMemberColumns(dm, CatalogueKind::Cj, id, out);
}

bool SaveCjColumns(DataModule& dm, int id, const QVariantMap& cols)
{
    return SaveMemberColumns(dm, CatalogueKind::Cj, id, CjEditableColumns(), cols);
}

QList<QPair<int, QString>> PlansUsingCjRule(DataModule& dm, int ruleId)
{
    QList<QPair<int, QString>> plans;
    // Plans live in the configuration connection. A failed prepare or exec returns an empty list,
    // which looks the same as no plans.
    QSqlQuery q = DataModule::query(dm.base());
    if (!q.prepare(QStringLiteral("select id,name from plan where rulecj=:rulecj order by id")))
        return plans;
    q.bindValue(QStringLiteral(":rulecj"), ruleId);
    if (!q.exec())
        return plans;
    while (q.next())
        plans.append({q.value(0).toInt(), q.value(1).toString()});
    return plans;
}

int CountUnpublishedArticles(DataModule& dm, const QList<int>& planIds)
{
    int count = 0;
    // Articles live in the data connection. One prepared statement is run once per plan; a plan
    // whose exec fails adds nothing, and an empty `planIds` gives 0.
    QSqlQuery q = DataModule::query(dm.data());
    if (!q.prepare(QStringLiteral("select count(*) from list where postflag=:postflag and planid=:planid")))
        return 0;
    for (const int plan : planIds) {
        // Both values are bound again before each exec.
        q.bindValue(QStringLiteral(":postflag"), false);
        q.bindValue(QStringLiteral(":planid"), plan);
        if (q.exec() && q.next())
            count += q.value(0).toInt();
    }
    return count;
}

bool DeleteUnpublishedArticles(DataModule& dm, const QList<int>& planIds)
{
    QSqlQuery q = DataModule::query(dm.data());
    if (!q.prepare(QStringLiteral("delete from list where postflag=:postflag and planid=:planid")))
        return false;
    bool ok = true;
    for (const int plan : planIds) {
        q.bindValue(QStringLiteral(":postflag"), false);
        q.bindValue(QStringLiteral(":planid"), plan);
        // `exec` comes first so that an earlier failure never short-circuits the deletes of the
        // remaining plans; `ok` ends false if any one failed.
        ok = q.exec() && ok;
    }
    return ok;
}

// --- named blocks ----------------------------------------------------------------

QString NamedBlock(const QString& name, const QString& value)
{
    // Example: ("标题", "x") gives "<@标题@>x<@/标题@>".
    return QStringLiteral("<@") + name + QStringLiteral("@>") + value + QStringLiteral("<@/") + name
        + QStringLiteral("@>");
}

// Removes every block of `name`. Example: "<@a@>1<@/a@>\r\n<@b@>2<@/b@>" with name "a" gives
// "<@b@>2<@/b@>". An opening tag with no closing tag after it ends the loop, and the rest of the
// text is kept.
QString RemoveNamedBlock(const QString& column, const QString& name)
{
    QString text = column;
    const QString open = QStringLiteral("<@") + name + QStringLiteral("@>");
    const QString close = QStringLiteral("<@/") + name + QStringLiteral("@>");
    qsizetype from = 0;
    while (true) {
        const qsizetype start = text.indexOf(open, from);
        if (start < 0)
            break;
        // The search starts after the opening tag, so a block ends at the first closing tag of
        // that name.
        const qsizetype end = text.indexOf(close, start + open.size());
        if (end < 0)
            break;
        qsizetype stop = end + close.size();
        // The separator after the block goes with it.
        if (text.mid(stop, 2) == kCrLf)
            stop += 2;
        text.remove(start, stop - start);
        // The text after the removed block has shifted left, so the next search restarts at
        // `start`.
        from = start;
    }
    return text.trimmed();
}

QString ReplaceNamedBlock(
    const QString& column, const QString& oldName, const QString& newName, const QString& value)
{
    // Removing `newName` as well means a rename never leaves two blocks of one name. The new block
    // always goes last, so block order changes; for an empty column the result is the block alone.
    QString text = RemoveNamedBlock(column, oldName);
    if (newName != oldName)
        text = RemoveNamedBlock(text, newName);
    return QString(text + kCrLf + NamedBlock(newName, value)).trimmed();
}

QStringList CleanLines(const QString& text)
{
    QStringList out;
    // Keeps the order and any duplicates.
    for (const QString& line : SplitLines(text)) {
        const QString t = line.trimmed();
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

QString FirstFreeNumbered(const QString& prefix, const QStringList& taken)
{
    // Stops because `taken` is finite. Example: prefix "页" with {"页1","页2"} taken gives "页3"; the
    // comparison is exact.
    for (int n = 1;; ++n) {
        const QString name = prefix + QString::number(n);
        if (!taken.contains(name))
            return name;
    }
}

// --- data item options -------------------------------------------------------------

QString EncodeItemOptions(const TRParaItem& item)
{
    // An empty or all-blank group is stored as one space.
    const QString group = item.zlgroup.trimmed().isEmpty() ? QStringLiteral(" ") : item.zlgroup.trimmed();
    // Values are positional and joined with commas, which is why `CheckSplitcode` and
    // `CheckTidyGroupName` refuse commas.
    const QStringList v = {
        yesNo(item.isglobal),
        yesNo(item.isdown),
        yesNo(item.isurl),
        group,
        yesNo(item.isfake),
        item.extname.trimmed(),
        yesNo(item.issp),
        yesNo(item.istrim),
        yesNo(item.isnonull),
        yesNo(item.isdecode),
        QLatin1Char('"') + item.splitcode + QLatin1Char('"'),
        yesNo(item.noreferer),
        QString::number(item.cutlen),
    };
    return v.join(QLatin1Char(','));
}

QString RelinkTidyGroup(const QString& userparaflag, const QStringList& items, const QString& from,
    const QString& to, QStringList* relinked)
{
    // Each replacement works on the column left by the previous one. `ReplaceNamedBlock` moves
    // each relinked block to the end, while unmatched items keep their place.
    QString column = userparaflag;
    for (const QString& name : items) {
        const QString block = ReadNamedBlock(name, column);
        TRParaItem item;
        DecodeItemOptions(block, item);
        // Both sides are trimmed, so an empty `from` matches items that have no group; items with
        // no block are skipped.
        if (block.isEmpty() || item.zlgroup.trimmed() != from.trimmed())
            continue;
        // `to` is trimmed by `EncodeItemOptions`, and an empty `to` is written as one space.
        item.zlgroup = to;
        column = ReplaceNamedBlock(column, name, name, EncodeItemOptions(item));
        if (relinked)
            relinked->append(name);
    }
    return column;
}

QString CheckSplitcode(const QString& splitcode)
{
    return splitcode.contains(QLatin1Char(',')) ? QStringLiteral("指定分隔符不能含有逗号“,”") : QString();
}

QString CheckTidyGroupName(const QString& name)
{
    if (name.contains(QLatin1Char(',')) || name.contains(QStringLiteral("<@"))
        || name.contains(QStringLiteral("@>")))
        return QStringLiteral("整理组名称不能含有逗号“,”和“<@”、“@>”");
    return {};
}

// --- tidy groups -------------------------------------------------------------------

QList<TidyPair> ParseTidyBody(const QString& body)
{
    QList<TidyPair> pairs;
    // Empty pieces are skipped, so the leading and trailing separators cost nothing. Each piece is
    // split at its first "<%=%>", so a replacement may itself hold that text, and pieces without
    // it are dropped. Example: "<%~%>a<%=%>b<%~%>" gives [("a","b")].
    for (const QString& piece : body.split(kRuleSep, Qt::SkipEmptyParts)) {
        const qsizetype at = piece.indexOf(kPairSep);
        if (at < 0)
            continue;
        pairs.append({piece.left(at), piece.mid(at + kPairSep.size())});
    }
    return pairs;
}

QString BuildTidyBody(const QList<TidyPair>& pairs)
{
    // An empty list gives just "<%~%>". A pair counts as a duplicate only when both texts are
    // equal, and the first one is kept.
    QString body = kRuleSep;
    QList<TidyPair> written;
    for (const TidyPair& p : pairs) {
        if (written.contains(p))
            continue;
        written << p;
        body += p.first + kPairSep + p.second + kRuleSep;
    }
    return body;
}

QString TidyBodyToText(const QString& body)
{
    QString text = body;
    // Puts every separator on its own line. Example: "<%~%>a<%=%>b<%~%>" becomes
    // "<%~%>\r\na<%=%>b\r\n<%~%>" after trimming.
    text.replace(kRuleSep, kCrLf + kRuleSep + kCrLf);
    return text.trimmed();
}

QString TidyTextToBody(const QString& text)
{
    // Wrapping in CR LF gives the first and last separators line breaks on both sides too, so the
    // replace turns the example above back into "<%~%>a<%=%>b<%~%>".
    QString body = kCrLf + text + kCrLf;
    body.replace(kCrLf + kRuleSep + kCrLf, kRuleSep, Qt::CaseInsensitive);
    return body;
}

QStringList TidyPresetNames()
{
    // These names must match the keys of `TidyPresetRows`; the combined entry comes first.
    return {
        QStringLiteral("默认整理规则"),
        QStringLiteral("过滤全部Html标记"),
        QStringLiteral("过滤Iframe"),
        QStringLiteral("过滤script脚本"),
        QStringLiteral("过滤select选单"),
        QStringLiteral("过滤输入框1"),
        QStringLiteral("过滤输入框2"),
        QStringLiteral("过滤object对象"),
        QStringLiteral("过滤form表单"),
        QStringLiteral("过滤表格标记"),
        QStringLiteral("过滤层标记"),
        QStringLiteral("过滤所有链接"),
        QStringLiteral("过滤字样式"),
        QStringLiteral("过滤事件脚本"),
        QStringLiteral("过滤表格"),
        QStringLiteral("过滤层"),
    };
}

QStringList TidyPresetRows(const QString& name)
{
    static const QList<QPair<QString, QStringList>> presets = {
        {QStringLiteral("过滤全部Html标记"), {QStringLiteral("<<%var%>>")}},
        {QStringLiteral("过滤Iframe"), {QStringLiteral("<iframe<%var%></iframe>")}},
        {QStringLiteral("过滤script脚本"), {QStringLiteral("<script<%var%></script>")}},
        {QStringLiteral("过滤select选单"), {QStringLiteral("<select<%var%></select>")}},
        {QStringLiteral("过滤输入框1"), {QStringLiteral("<input<%var%>>")}},
        {QStringLiteral("过滤输入框2"), {QStringLiteral("<textarea<%var%></textarea>")}},
        {QStringLiteral("过滤object对象"), {QStringLiteral("<object<%var%></object>")}},
        {QStringLiteral("过滤form表单"), {QStringLiteral("<form<%var%></form>")}},
        {QStringLiteral("过滤表格标记"), {QStringLiteral("<t<%var%>>"), QStringLiteral("</t<%var%>>")}},
        {QStringLiteral("过滤层标记"), {QStringLiteral("<div<%var%>>"), QStringLiteral("</div>")}},
        {QStringLiteral("过滤所有链接"), {QStringLiteral("<a<%var%>>"), QStringLiteral("</a>")}},
        {QStringLiteral("过滤字样式"), {QStringLiteral("<font<%var%>>"), QStringLiteral("</font>")}},
        {QStringLiteral("过滤事件脚本"), {QStringLiteral(" on<%var%>=\"<%var%>\"")}},
        {QStringLiteral("过滤表格"), {QStringLiteral("<table<%var%></table>")}},
        {QStringLiteral("过滤层"), {QStringLiteral("<div<%var%></div>")}},
    };
    // The combined preset gathers twelve of the entries by calling this function again, leaving
    // out 过滤全部Html标记, 过滤表格 and 过滤层. The recursion ends because its own name is not among the
    // parts.
    if (name == QStringLiteral("默认整理规则")) {
        QStringList rows;
        for (const char* part :
            {"过滤Iframe", "过滤script脚本", "过滤select选单", "过滤输入框1", "过滤输入框2", "过滤object对象",
                "过滤form表单", "过滤表格标记", "过滤层标记", "过滤所有链接", "过滤字样式", "过滤事件脚本"})
            rows << TidyPresetRows(QString::fromUtf8(part));
        return rows;
    }
    for (const auto& p : presets)
        if (p.first == name)
            return p.second;
    // An unknown name adds no rows.
    return {};
}

// --- field checks ----------------------------------------------------------------

QString CheckUrlattr(const QString& text, QString& out)
{
    const QStringList lines = CleanLines(text);
    // `out` is set before any check, so the caller gets the tidied text even when the text is
    // refused.
    out = lines.join(kCrLf);
    if (lines.isEmpty())
        return QStringLiteral("HTMl网址标记属性名需要至少一个");
    static const QRegularExpression word(QStringLiteral("^[\\w]+$"));
    for (const QString& line : lines)
        if (!word.match(line).hasMatch())
            return QStringLiteral("属性名只能由英文字母、数字和下划线组成");
    return {};
}

QString FiletypeCharsText()
{
    return QStringLiteral("扩展名不能含有 * \" | < > : / \\ ? = [ ]  @ % . ' ` 等符号");
}

QString ExtCharsText()
{
    return QStringLiteral("扩展名不能含有 * \" | < > : / \\ ? . [ ] = @ % ' 等符号");
}

QString CheckFiletype(const QString& text, QString& out)
{
    out = CleanLines(text).join(kCrLf);
    // Checks the raw text rather than the cleaned lines; an empty text passes.
    if (containsAnyOf(text, u"*\"|<>:/\\?=[]@%.'`"))
        return FiletypeCharsText();
    return {};
}

QString CheckFiledownsign(const QString& text, bool down, QString& out)
{
    const QStringList lines = CleanLines(text);
    out = lines.join(kCrLf);
    // An empty list is refused only while downloading is on.
    if (down && lines.isEmpty())
        return QStringLiteral("启用下载时，HTMl文件标记属性名需要至少一个");
    // The lines are already trimmed, so this catches spaces, tabs, form feeds, vertical tabs or
    // ideographic spaces inside a name.
    static const QRegularExpression noBlank(QStringLiteral("^[^ \\f\\t\\v\u3000]+$"));
    for (const QString& line : lines)
        if (!noBlank.match(line).hasMatch())
            return QStringLiteral("属性名不能有空格");
    return {};
}

QString FirstLineOnly(const QString& text)
{
    const QStringList lines = SplitLines(text);
    // An empty text gives an empty string.
    return lines.isEmpty() ? QString() : lines.first().trimmed();
}

bool HasForbiddenNameChar(const QString& name)
{
    return containsAnyOf(name, u"<>=[]/@%'");
}

bool HasForbiddenExtChar(const QString& ext)
{
    return containsAnyOf(ext, u"*\"|<>:/\\?.=[]@%'");
}

QString CheckPageStructure(
    const QString& pagesname, const QString& pagesitem, const QString& pagesrule, const QString& pagesurl)
{
    // With no page names the check stops before `chkpages` and shows the general message.
    if (SplitLines(pagesname).isEmpty())
        return QStringLiteral("检查采集页设置过程出现异常");
    // A scratch rule with only the four page columns set; `chkpages` reports its failure through
    // `errmsg`.
    TRDataCj rule;
    rule.pagesname = pagesname;
    rule.pagesitem = pagesitem;
    rule.pagesrule = pagesrule;
    rule.pagesurl = pagesurl;
    return chkpages(rule) ? QString() : rule.errmsg;
}

QString ConfigsWithSyncookies(const QString& configs, bool syncookies)
{
    const QJsonDocument doc = QJsonDocument::fromJson(configs.toUtf8());
    // Invalid JSON, an array or an empty text start again from the fallback, but its "" is
    // replaced by the boolean at once. Other keys of an object are kept. Example: "" gives
    // {"syncookies":true}.
    QJsonObject o
        = doc.isObject() ? doc.object() : QJsonObject{{QStringLiteral("syncookies"), QStringLiteral("")}};
    o.insert(QStringLiteral("syncookies"), syncookies);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

} // namespace qx
