/*
 * Turns the raw values of an article's data items into the values to post, and checks the title.
 * ProcessTitleItem builds the title from its rule or from the list title, and
 * TranslateTitleAndCheck translates and checks the title it stored. ProcessDataItems passes every
 * other item through one chain: decoding, tidy group, link correction, synonym spinning, body
 * filters, trimming and cutting. Each step's result goes to the analysis pane and, in a trial, to
 * the trace. A rejection writes its error and returns at once. The file record is the shared
 * state: values are written back into its items and into `title`, `listtitle`, `litpic` and
 * `link`.
 */
#include "engine/processing.h"

#include "core/articleerror.h"
#include "core/messages.h"
#include "core/panes.h"
#include "core/processwide.h"
#include "core/trialtrace.h"
#include "engine/synonyms.h"
#include "engine/translation.h"
#include "tags/rulepatterns.h"
#include "tags/tidyrules.h"
#include "tags/timemarkers.h"
#include "tags/valuetags.h"
#include "text/clock.h"
#include "text/entities.h"
#include "text/pump.h"
#include "text/textutil.h"
#include "text/urls.h"

#include <QRegularExpression>

namespace qx {

namespace {

// Items are recognised by these exact titles. The title item is handled only by ProcessTitleItem,
// the body item gets the content filters, and the thumbnail and link items are copied to `litpic`
// and `link`.
const QString kTitleItem = QStringLiteral("标题");
const QString kBodyItem = QStringLiteral("正文");
const QString kThumbItem = QStringLiteral("缩略图");
const QString kLinkItem = QStringLiteral("文章网址");
// The separator between the values of a global item ("#-0-#"), and the mark each pagination page
// adds in AppendPageValues.
const QString kSep = QString::fromUtf16(kContentSeparator);
const QString kPageMark = QString::fromUtf16(kPaginationMark);

void analysis(const QString& text, PaneColor color = PaneColor::Black)
{
    WritePane(Pane::codeview_fx, text, color);
}

// A header line and the value under it in the analysis pane.
void analysisValue(const QString& header, const QString& value)
{
    analysis(header, PaneColor::Blue);
    analysis(value);
}

// A processing step's result: under its heading in the analysis pane and,
// in a trial, in the trace under the item and the step.
void stepValue(const TRDataFile& file, const QString& item, const QString& step, const QString& value)
{
    analysisValue(
        QStringLiteral(">>") + item + QStringLiteral("数据项") + step + QStringLiteral("："), value);
    if (file.trial)
        file.trial->value(item, step, value);
}

// A filter that rejected the article: said in the work record and noted in a trial.
void filtered(const TRDataFile& file, const QString& why)
{
    WorkState(why, PaneColor::Green);
    if (file.trial)
        file.trial->filters.append(why);
}

// The separator handed to SynonymReplace defaults to "=" when the processing rule has none.
QString effectiveSeparator(const TRDataKey& key)
{
    return key.wordsplit.isEmpty() ? QStringLiteral("=") : key.wordsplit;
}

// Spinning needs a synonym list or a positive `psortlevel`, and the item must also have `isfake`
// set.
bool spinWanted(const TRDataKey& key)
{
    return !key.synword.isEmpty() || key.psortlevel > 0;
}

QString spin(const TRDataKey& key, const QString& value)
{
    return SynonymReplace(value, key.synword, effectiveSeparator(key), key.psortlevel);
}

// An out-of-range page index gives an empty base address for link correction.
QString pageAddress(const TRDataFile& file, int pageIndex)
{
    return pageIndex >= 0 && pageIndex < file.HtmlsLink.size() ? file.HtmlsLink.at(pageIndex) : QString();
}

struct TidyRule {
    QString find;
    QString replacement;
};

// The group's block split into its rules; empty when the group is unnamed,
// missing or blank.
QList<TidyRule> readTidyGroup(const QString& groups, const QString& groupName)
{
    QList<TidyRule> rules;
    if (TrimControl(groupName).isEmpty())
        return rules;
    QString block = ReadNamedBlock(groupName, groups);
    if (TrimControl(block).isEmpty())
        return rules;
    // Line breaks are held as <%br%> while the block is cut, and every <%br%> is turned back into
    // CRLF afterwards, so a literal <%br%> written in a rule also becomes a line break.
    block.replace(QStringLiteral("\r\n"), QStringLiteral("<%br%>"));
    const QStringList pieces = block.split(QStringLiteral("<%~%>"), Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        // Only the first <%=%> splits a piece; its 5 characters are skipped, and any later <%=%>
        // stays in the replacement. "a<%=%>b<%~%>c" gives the single rule a → b, because "c" has
        // no <%=%>.
        const qsizetype at = piece.indexOf(QStringLiteral("<%=%>"));
        if (at < 0)
            continue;
        TidyRule rule;
        rule.find = ReplaceText(piece.left(at), u"<%br%>", u"\r\n", true);
        rule.replacement = ReplaceText(piece.mid(at + 5), u"<%br%>", u"\r\n", true);
        rules.append(rule);
    }
    return rules;
}

void writeTitleLengthError(bool blank)
{
    if (blank) {
        WorkError(QStringLiteral("标题无内容"));
        WorkHint(QStringLiteral("请检查并修改采集配置-数据项设置中标题数据项的采集规则或关联整理组"));
    } else {
        WorkError(QStringLiteral("标题字数大于或小于发布设置"));
        WorkHint(QStringLiteral("1.请检查发布规则-基本设置中的标题字数范围设置"));
        WorkHint(QStringLiteral("2.请参考信息栏-分析数据窗内容检查采集规则-"
                                "数据项设置中的标题数据项采集规则以及它的关联整理组"));
    }
}

void writeNotNullError(const QString& name)
{
    WorkError(QStringLiteral("有不允许空值的数据项 [") + name + QStringLiteral("] 整理结果为空"));
}

// Lines of a keyword or word list that take part in a search.
QStringList searchLines(const QString& list)
{
    QStringList lines;
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    const QStringList all = list.split(lineBreak);
    for (const QString& line : all) {
        // Lines are kept untrimmed, so spaces around a keyword are part of what is searched; only
        // blank lines are dropped.
        if (!line.trimmed().isEmpty())
            lines.append(line);
    }
    return lines;
}

} // namespace

// A rule holding <%content%> is matched against `Htmls[pageindex]`, and a global item joins every
// match's first group with the separator. Any other rule is a fixed value with its <%...%> markers
// removed. An empty rule, an out-of-range page or an empty page give "".
QString ItemValueFromRule(const TRDataFile& file, const TRParaItem& item)
{
    if (item.rule.isEmpty())
        return {};
    if (ContainsNoCase(item.rule, u"<%content%>")) {
        const QString page = item.pageindex >= 0 && item.pageindex < file.Htmls.size()
            ? file.Htmls.at(item.pageindex)
            : QString();
        if (page.isEmpty())
            return {};
        const QString pattern = MakeContentPattern(item.rule);
        return item.isglobal ? MatchAllFirstGroups(pattern, page, kSep, true)
                             : MatchFirstGroup(pattern, page, true);
    }
    return ReplacePattern(item.rule, QStringLiteral("<\\%[\\s\\S]*?\\%>"), QString(), false, true, true);
}

QString ApplyTidyGroup(
    const QString& groups, const QString& value, const QString& groupName, const TRDataFile& record)
{
    // Applies the group's rules in their order, each on the previous result; this overload hands
    // the record to ApplyTidyRule, while the one below passes nullptr.
    QString result = value;
    for (const TidyRule& rule : readTidyGroup(groups, groupName))
        result = ApplyTidyRule(result, rule.find, rule.replacement, &record);
    return result;
}

QString ApplyTidyGroup(const QString& groups, const QString& value, const QString& groupName)
{
    QString result = value;
    for (const TidyRule& rule : readTidyGroup(groups, groupName))
        result = ApplyTidyRule(result, rule.find, rule.replacement, nullptr);
    return result;
}

QString CorrectLinks(const TRDataFile& file, const QString& value, int pageIndex, bool asList)
{
    // The base is the address of the item's page. In list mode the separators become CRLF, so the
    // result is one address per line instead of the joined form; otherwise the links inside the
    // HTML are made absolute.
    const QString base = pageAddress(file, pageIndex);
    QString result = value;
    if (asList) {
        result = ReplaceText(result, kContentSeparator, u"\r\n", true);
        AbsoluteLinkList(base, file.datacj.ljxzlw, result);
    } else {
        AbsoluteLinksInHtml(base, result, file.datacj.urlattr, file.datacj.ljxzlw);
    }
    return result;
}

bool KeywordTest(const QString& keywords, const QString& value)
{
    // An empty or blank keyword list lets every value through; otherwise finding one line is
    // enough, with letter case ignored.
    const QStringList lines = searchLines(keywords);
    if (lines.isEmpty())
        return true;
    for (const QString& line : lines) {
        if (ContainsNoCase(value, line))
            return true;
    }
    return false;
}

bool SensitiveWordTest(const QString& words, const QString& value, QString* found)
{
    // Stops at the first listed word found and reports it through `found`; an empty list finds
    // nothing.
    for (const QString& line : searchLines(words)) {
        if (ContainsNoCase(value, line)) {
            if (found)
                *found = line;
            return true;
        }
    }
    return false;
}

bool CheckLengthRule(const QString& parameter, QString& value, int minLen, int maxLen, bool iscut)
{
    // The lower bound counts the trimmed length and the upper bound the untrimmed one. With
    // `iscut`, a long value is truncated rather than rejected: minLen 5, maxLen 10 and "
    // abcdefghijkl" (14 characters) pass and become "  abcdefgh". On false, `value` is left
    // unchanged.
    const qsizetype trimmedLength = value.trimmed().size();
    // A blank parameter is never posted: it is what an unreachable
    // translation service or an emptied item leaves behind.
    const bool blank = trimmedLength == 0;
    const bool tooShort = trimmedLength < minLen;
    const bool tooLong = !iscut && value.size() > maxLen;
    if (blank || tooShort || tooLong) {
        if (blank) {
            WorkError(parameter + QStringLiteral("无内容"));
            WorkHint(QStringLiteral("请检查并修改采集配置-数据项设置中参数") + parameter
                + QStringLiteral("所对应数据项的采集规则或关联整理组"));
        } else {
            WorkError(parameter
                + (iscut ? QStringLiteral("的字数小于发布设置")
                         : QStringLiteral("的字数大于或小于发布设置")));
            WorkHint(
                QStringLiteral("1.请检查发布规则-基本设置中的") + parameter + QStringLiteral("字数范围设置"));
            WorkHint(QStringLiteral("2.请参考信息栏-分析数据窗内容检查采集配置-数据项设置中参数") + parameter
                + QStringLiteral("所对应数据项的采集规则或关联整理组"));
        }
        return false;
    }
    if (iscut && maxLen >= 0 && value.size() > maxLen)
        value.truncate(maxLen);
    return true;
}

QString TrimItemValues(const QString& value)
{
    // Each separated value is trimmed on its own and the blank ones dropped: " a #-0-#  #-0-# b"
    // becomes "a#-0-#b".
    if (!value.contains(kSep))
        return FullTrim(value);
    QStringList kept;
    const QStringList pieces = value.split(kSep, Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        const QString trimmed = FullTrim(piece);
        if (!trimmed.isEmpty())
            kept.append(trimmed);
    }
    return kept.join(kSep);
}

int ProcessTitleItem(TRDataFile& file)
{
    // The first item titled as the title item is used. A missing keyword or a length outside the
    // range gives kItemRejected, and a sensitive word gives kItemRejectedByFilter. On success, the
    // value becomes both `title` and `listtitle`.
    const TRParaItem* item = nullptr;
    for (const TRParaItem& candidate : file.userparas) {
        if (candidate.title == kTitleItem) {
            item = &candidate;
            break;
        }
    }
    if (!item) {
        WorkError(QStringLiteral("缺少标题数据项"));
        return kItemRejected;
    }

    QString value;
    // A blank rule falls back to the list title, which then goes through the same steps as a
    // collected one.
    if (!item->rule.trimmed().isEmpty()) {
        WorkState(QStringLiteral("更新文章标题"));
        value = ItemValueFromRule(file, *item);
        analysis(QStringLiteral(">>标题数据项分析值"), PaneColor::Blue);
        if (file.trial)
            file.trial->value(kTitleItem, QStringLiteral("分析值"), value);
        if (IsBlank(value))
            analysis(QStringLiteral("结果为空值或无匹配，请检查数据项采集规则"), PaneColor::Green);
        else
            analysis(value);
    } else {
        value = file.listtitle;
        WorkState(QStringLiteral("沿用列表标题"));
        if (file.trial)
            file.trial->value(kTitleItem, QStringLiteral("列表标题"), value);
    }

    // A blank value skips every step and reaches the length check as it is.
    if (!value.trimmed().isEmpty()) {
        if (item->isdecode)
            value = DecodeEscapes(value);
        value = ApplyTidyGroup(file.datacj.zhengliitem, value, item->zlgroup, file);
        stepValue(file, kTitleItem, QStringLiteral("整理值"), value);
        // Decoded a second time, for escapes in the tidy group's output.
        if (item->isdecode)
            value = DecodeEscapes(value);
        value = CorrectLinks(file, value, item->pageindex, false);
        stepValue(file, kTitleItem, QStringLiteral("修正值"), value);
        if (item->isfake && spinWanted(file.datakey)) {
            value = spin(file.datakey, value);
            stepValue(file, kTitleItem, QStringLiteral("伪原创值"), value);
        }
        // The filters run only while the value is not blank after link correction and spinning.
        if (!value.trimmed().isEmpty()) {
            if (!KeywordTest(file.datakey.key_title, value)) {
                filtered(file, QStringLiteral("标题无关键词"));
                return kItemRejected;
            }
            QString word;
            if (SensitiveWordTest(file.datakey.mg_title, value, &word)) {
                filtered(file, QStringLiteral("标题有敏感词 “") + word + QStringLiteral("”"));
                return kItemRejectedByFilter;
            }
        }
        if (item->istrim) {
            value = FullTrim(value);
            if (value.contains(kSep))
                value = ReplacePattern(
                    value, QStringLiteral("[\\s\u3000]*#-0-#[\\s\u3000]*"), kSep, false, true, true);
        }
        value = RemoveSeparators(value);
        if (item->cutlen > 0) {
            value = value.left(item->cutlen);
            stepValue(file, kTitleItem, QStringLiteral("截取值"), value);
        }
    }

    const TRDataPost& post = file.datapost;
    // With `iscut` no range is checked here; the blank and too-short checks for that case are in
    // TranslateTitleAndCheck. Otherwise the untrimmed length must lie in [Len_t_s, Len_t_l]: with
    // 5 to 30, a 4-character title is rejected.
    if (!post.iscut) {
        const bool blank = value.trimmed().isEmpty();
        if (blank || value.size() < post.Len_t_s || value.size() > post.Len_t_l) {
            writeTitleLengthError(blank);
            return kItemRejected;
        }
    }
    file.title = value;
    file.listtitle = value;
    return kItemAccepted;
}

bool TranslateTitleAndCheck(TRDataFile& file)
{
    const TRDataPost& post = file.datapost;
    QString title = file.title;
    // The title parameter is looked up wrapped in commas, so "t" matches in ",t,body," but not
    // inside ",tt,".
    if (!post.TransLang_s.isEmpty()
        && ContainsNoCase(
            post.TransParas, QString(QStringLiteral(",") + post.ptitle + QStringLiteral(",")))) {
        title = Translate(
            post.transmod, post.TransLang_s, post.TransLang_d, title, file.datacj.accessdelay, post.codepage);
        WriteEmptyLine(Pane::codeview_fx);
        analysis(QStringLiteral(">>标题翻译结果："), PaneColor::Blue);
        analysis(title);
        WriteEmptyLine(Pane::codeview_fx);
        const qsizetype trimmed = title.trimmed().size();
        // A blank translation passes this range test and is caught by the blank check below, with
        // its own message.
        if (!post.iscut && trimmed > 0 && (trimmed < post.Len_t_s || title.size() > post.Len_t_l)) {
            WorkError(QStringLiteral("翻译后的标题字数大于或小于发布设置"));
            WorkHint(QStringLiteral(
                "请检查发布规则-基本设置中的标题字数范围设置或查看信息栏-采集源码了解翻译信息"));
            file.errflag = ArticleError::TitleRejected;
            return false;
        }
    }
    // Stored before the two checks below, so a title they reject is still in the record.
    file.title = title;

    const qsizetype trimmed = title.trimmed().size();
    // A blank title is rejected whatever the range says: an article is never
    // posted without one (a failed translation leaves it blank).
    if (trimmed == 0) {
        WorkError(QStringLiteral("标题无内容"));
        WorkHint(QStringLiteral("请检查并修改采集配置-数据项设置中标题数据项的采集规则或关联整理组"));
        file.errflag = ArticleError::TitleRejected;
        return false;
    }
    if (post.iscut && trimmed < post.Len_t_s) {
        WorkError(QStringLiteral("标题字数小于发布设置"));
        WorkHint(
            QStringLiteral("1.请检查发布规则-基本设置中的标题字数范围设置或查看信息栏-采集源码了解翻译信息"));
        WorkHint(QStringLiteral("2.请查看信息栏-分析数据了解标题采集情况，以确认采集配置标题数据项设置正确"));
        WorkHint(QStringLiteral("3.请查看信息栏-发送代码了解标题参数情况，以确认发布配置标题参数设置正确"));
        file.errflag = ArticleError::TitleRejected;
        return false;
    }
    return true;
}

int ProcessDataItems(TRDataFile& file)
{
    // Items are handled in `userparas` order, and the first rejection returns at once, so the
    // items after it keep their values as they came, page marks included. A rejected item stores
    // the value it had reached.
    for (TRParaItem& item : file.userparas) {
        if (StopRequested())
            return kItemRejected;
        // A turn for the window between items, not a delay.
        PumpMessages();

        QString value = item.value;
        // Page marks are stripped from every item before the title item is skipped, so the title
        // item loses them too.
        value.remove(kPageMark);
        item.value = value;
        if (item.title == kTitleItem)
            continue;

        const QString& name = item.title;
        analysis(QStringLiteral(">>") + name + QStringLiteral("数据项分析值："), PaneColor::Blue);
        if (file.trial)
            file.trial->value(name, QStringLiteral("分析值"), value);
        // An item without a rule is shown even when blank; the no-match hint is only for a rule
        // that found nothing.
        if (!IsBlank(value) || item.rule.isEmpty())
            analysis(value);
        else
            analysis(QStringLiteral("结果为空值或无匹配，请检查数据项采集规则"), PaneColor::Green);

        if (item.isdecode && !IsBlank(value))
            value = DecodeEscapes(value);
        // The tidy group runs on blank values too; decoding before it only runs on a value that is
        // not blank.
        value = ApplyTidyGroup(file.datacj.zhengliitem, value, item.zlgroup, file);
        stepValue(file, name, QStringLiteral("整理值"), value);
        // `isnonull` is tested twice: here on the tidied value, and again after trimming, which
        // can empty a value made only of separators and spaces.
        if (value.isEmpty() && item.isnonull) {
            writeNotNullError(name);
            item.value = value;
            return kItemRejected;
        }

        if (!IsBlank(value)) {
            if (item.isdecode)
                value = DecodeEscapes(value);
            // With `isurl` the value is treated as a list of addresses and comes back one per
            // line; other items have the links inside their HTML corrected.
            value = CorrectLinks(file, value, item.pageindex, item.isurl);
            stepValue(file, name, QStringLiteral("修正值"), value);
            if (item.isfake && !IsBlank(value) && spinWanted(file.datakey)) {
                value = spin(file.datakey, value);
                stepValue(file, name, QStringLiteral("伪原创值"), value);
            }
            if (name == kBodyItem && !IsBlank(value)) {
                if (!KeywordTest(file.datakey.key_content, value)) {
                    filtered(file, QStringLiteral("正文数据项无关键词"));
                    item.value = value;
                    return kItemRejectedByFilter;
                }
                QString word;
                if (SensitiveWordTest(file.datakey.mg_content, value, &word)) {
                    filtered(file, QStringLiteral("正文数据项有敏感词 “") + word + QStringLiteral("”"));
                    item.value = value;
                    return kItemRejectedByFilter;
                }
            }
            if (item.istrim)
                value = TrimItemValues(value);
            if (value.isEmpty() && item.isnonull) {
                writeNotNullError(name);
                item.value = value;
                return kItemRejected;
            }
            if (item.cutlen > 0) {
                value = value.left(item.cutlen);
                stepValue(file, name, QStringLiteral("截取值"), value);
            }
        }

        item.value = value;
        if (name == kThumbItem)
            file.litpic = value;
        else if (name == kLinkItem)
            file.link = value;
    }
    WorkState(QStringLiteral("数据项分析完成"));
    return kItemAccepted;
}

} // namespace qx
