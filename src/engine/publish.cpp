#include "engine/publish.h"

#include "engine/translation.h"

#include "core/articleerror.h"
#include "core/loaders.h"
#include "core/messages.h"
#include "core/panes.h"
#include "core/processwide.h"
#include "core/trialtrace.h"
#include "engine/processing.h"
#include "engine/publishanswer.h"
#include "engine/translation.h"
#include "net/httpclient.h"
#include "net/transfer.h"
#include "tags/rulepatterns.h"
#include "tags/timemarkers.h"
#include "tags/valuetags.h"
#include "text/clock.h"
#include "text/codepages.h"
#include "text/htmlsanitizer.h"
#include "text/lines.h"
#include "text/pump.h"
#include "text/random.h"
#include "text/redact.h"
#include "text/textutil.h"
#include "text/urlcoding.h"
#include "text/urls.h"
#include "ubb/htmltoubb.h"

#include <QRegularExpression>

namespace qx {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kBrMarker = QStringLiteral("<%br%>");
// What the panes and the run log show instead of a password.
const QString kMaskedSecret = QString::fromUtf16(kSecretMask);

bool sameName(const QString& a, const QString& b)
{
    return !a.isEmpty() && a.size() == b.size() && IndexOfNoCase(a, b) == 0;
}

// The name of a parameter line: the text before its first "=".
QString lineName(const QString& line)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? line : line.left(eq);
}

// An ordered list of name=value lines. Setting a parameter replaces the
// value of its first line or appends one; an empty value removes the line.
void setParam(QStringList& lines, const QString& name, const QString& value)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (sameName(lineName(lines.at(i)), name)) {
            if (value.isEmpty())
                lines.removeAt(i);
            else
                lines[i] = name + QLatin1Char('=') + value;
            return;
        }
    }
    if (!value.isEmpty())
        lines.append(name + QLatin1Char('=') + value);
}

QStringList splitNonEmpty(const QString& text, const QString& separator)
{
    return text.split(separator, Qt::SkipEmptyParts);
}

// The password parameter, the rule's listed secret parameters and every
// parameter whose name looks secret (a site key, a token) hold secrets.
bool isSecretParam(const TRDataPost& rule, const QString& name)
{
    return sameName(rule.ppsw, name) || IsSecretName(name, rule.secretparas);
}

// A secret's value never reaches the sent-code pane (and so the run log and
// the headless output).
void showParam(const TRDataPost& rule, const QString& name, const QString& value)
{
    const bool secret = isSecretParam(rule, name) && !value.isEmpty();
    WritePane(Pane::codeview_post, name + QLatin1Char('=') + (secret ? kMaskedSecret : value));
}

// The query part of the check address as the sent-code pane shows it: one
// pair per line, secrets masked.
QString shownQuery(const TRDataPost& rule, const QString& query)
{
    QStringList pairs = query.split(QLatin1Char('&'));
    for (QString& pair : pairs) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        if (eq > 0 && eq + 1 < pair.size() && isSecretParam(rule, pair.left(eq)))
            pair = pair.left(eq + 1) + kMaskedSecret;
    }
    return pairs.join(kCrLf);
}

// The values a page can have put HTML into. The account's own name and
// password, and other secrets, are the user's text and stay as they are.
bool wantsSanitising(const TRDataPost& rule, const QString& name)
{
    return rule.cleanhtml && !sameName(rule.puser, name) && !isSecretParam(rule, name);
}

// The last text step before a value is shown and encoded. The steps before
// it delete and join text (line breaks, separators, the length cut, UBB),
// and a deletion can rebuild a tag or a "javascript:" address out of the
// pieces around what it removed; nothing runs after this one. UBB text is
// checked as HTML (a forum may allow it) and for its address tags.
QString lastClean(const TRDataPost& rule, const QString& value)
{
    const QString clean = SanitizeHtml(value);
    return rule.isubb ? ubb::DisarmAddresses(clean) : clean;
}

// FormEncode in the rule's code page, refusing text the code page cannot
// hold: a GBK site must not receive "?" in place of a character.
bool encodeStrict(const QString& text, int codePage, QString& out)
{
    const int cp = codePage == 0 ? 65001 : codePage;
    QString s = text;
    if (cp == 936)
        s.replace(QChar(0xA0), QLatin1Char(' '));
    bool ok = false;
    TextToBytes(s, cp, true, &ok);
    if (!ok && !s.isEmpty())
        return false;
    out = FormEncode(s, cp);
    return true;
}

bool translationWanted(const TRDataPost& rule, const QString& name)
{
    return !rule.TransLang_s.isEmpty() && !name.isEmpty()
        && ContainsNoCase(rule.TransParas, QString(QLatin1Char(',') + name + QLatin1Char(',')));
}

// The one place posted values are translated, with the rule's service and
// languages and the collection rule's access delay before each request.
QString translateValue(const TRDataFile& record, const QString& text)
{
    const TRDataPost& rule = record.datapost;
    return Translate(
        rule.transmod, rule.TransLang_s, rule.TransLang_d, text, record.datacj.accessdelay, rule.codepage);
}

// How a form post ended. An empty 2xx answer is an answer (the simulated
// form post with no success text expects exactly that), not a failure.
enum class Sent { Answer, Failed };

// The body a form post sends for its encoded lines. A line without a name (a
// stray "=value" or a blank piece of the site's reply instruction) is not sent.
QString formBody(const QStringList& lines)
{
    QStringList named;
    for (const QString& line : lines) {
        if (!TrimControl(lineName(line)).isEmpty())
            named.append(line);
    }
    return FormBodyOfLines(named.join(kCrLf));
}

Sent sendForm(TRDataFile& record, const QString& address, const QStringList& lines, const QString& referer,
    bool compressAndCache, QString& answer)
{
    TRDataPost& rule = record.datapost;
    answer.clear();
    HttpRequest request = HttpRequest::fromRule(rule, address, referer);
    request.body = formBody(lines);
    request.compress = compressAndCache && record.datacj.Compresspage;
    request.cache = compressAndCache && record.datacj.cachecontrol;
    const HttpResult result = PostForm(request);
    rule.postcookies = result.cookies;
    if (result.ok()) {
        answer = result.text;
        return Sent::Answer;
    }
    if (result.status >= 200 && result.status < 400 && result.error == HttpError::NoContent)
        return Sent::Answer;
    return Sent::Failed;
}

// What both posting operations build before they send.
struct PostBuild {
    QStringList lines; // name=value, unencoded
    QString accountLine; // the userlist line the post uses, "" when none
};

// Steps common to both posting operations before the parameters are listed:
// the account and the uploaded-file list.
PostBuild beginParameterList(TRDataFile& record)
{
    const TRDataPost& rule = record.datapost;
    PostBuild build;
    WorkStep(QStringLiteral("文章发布开始"));
    if (!rule.puser.isEmpty() && !rule.ppsw.isEmpty() && !rule.userlist.isEmpty()) {
        const QStringList accounts = SplitLines(rule.userlist);
        bool anyUsable = false;
        for (const QString& a : accounts)
            anyUsable = anyUsable || !TrimControl(a).isEmpty();
        while (anyUsable) {
            const QString line = accounts.at(RandomBelow(int(accounts.size())));
            if (TrimControl(line).isEmpty())
                continue;
            build.accountLine = line;
            const QStringList parts = splitNonEmpty(line, QStringLiteral("="));
            if (!parts.isEmpty())
                setParam(build.lines, rule.puser, parts.at(0));
            if (parts.size() == 2)
                setParam(build.lines, rule.ppsw, parts.at(1));
            break;
        }
    }
    if (!rule.pfiles.isEmpty())
        setParam(build.lines, rule.pfiles, record.upfiles);
    return build;
}

// Per-parameter processing: translation, cleaning, UBB, line breaks, length
// rules, separators, the last cleaning, display and encoding. `encoded` receives the wire lines.
// `encodeFailure` is the message written when a value cannot be encoded.
bool processParameters(
    TRDataFile& record, const QStringList& lines, const QString& encodeFailure, QStringList& encoded)
{
    TRDataPost& rule = record.datapost;
    WritePane(Pane::codeview_post, QStringLiteral(">>发布参数项："), PaneColor::Green);
    if (record.trial)
        record.trial->form = TrialForm{};
    for (const QString& line : lines) {
        const QString name = lineName(line);
        if (name.isEmpty())
            continue;
        QString value = line.mid(name.size() + 1);
        if (translationWanted(rule, name) && !sameName(rule.ptitle, name)) {
            value = translateValue(record, value);
            if (sameName(rule.pcontent, name)) {
                WriteEmptyLine(Pane::codeview_fx);
                WritePane(Pane::codeview_fx, QStringLiteral(">>正文翻译结果："), PaneColor::Blue);
                WritePane(Pane::codeview_fx, value);
            }
        }
        // Cleaned first too, so that UBB and the length rules see the markup
        // that is kept.
        const bool sanitise = wantsSanitising(rule, name);
        if (sanitise)
            value = SanitizeHtml(value);
        if (rule.isubb)
            value = TrimControl(ubb::Convert(value));
        if (!rule.iscrlf)
            value.remove(kCrLf);
        if (sameName(rule.ptitle, name)) {
            if (!CheckLengthRule(name, value, rule.Len_t_s, rule.Len_t_l, rule.iscut))
                return false;
        } else if (sameName(rule.pcontent, name)) {
            if (!CheckLengthRule(name, value, rule.Len_c_s, rule.Len_c_l, rule.iscut))
                return false;
        }
        value = RemoveSeparators(value);
        if (sanitise)
            value = lastClean(rule, value);
        showParam(rule, name, value);
        if (record.trial) {
            const bool secret = isSecretParam(rule, name) && !value.isEmpty();
            record.trial->form.fields.append({name, secret ? kMaskedSecret : value, secret});
        }
        QString encName;
        QString encValue;
        if (!encodeStrict(name, rule.codepage, encName) || !encodeStrict(value, rule.codepage, encValue)) {
            WriteInfo(encodeFailure, PaneColor::Red);
            return false;
        }
        encoded.append(encName + QLatin1Char('=') + encValue);
    }
    WriteEmptyLine(Pane::codeview_post);
    WritePane(Pane::codeview_result, QStringLiteral(">>发布返回信息："), PaneColor::Green);
    if (!rule.isloginpost) {
        rule.postcookies.clear();
        rule.syncookies = false;
    }
    return true;
}

// A trial ends the post here: what would be sent is noted, nothing is sent,
// and the article counts as published.
bool noteTrialForm(TRDataFile& record, const QStringList& encoded, const QStringList& replies)
{
    TrialForm& form = record.trial->form;
    form.built = true;
    form.address = record.datapost.URLpost;
    form.codePage = record.datapost.codepage == 0 ? 65001 : record.datapost.codepage;
    form.bytes = formBody(encoded).toUtf8().size();
    for (const QString& reply : replies)
        form.replies.append(QString(reply).replace(kBrMarker, kCrLf));
    WorkState(QStringLiteral("试运行：发布参数已生成，未发送"));
    return true;
}

void appendPostParas(const TRDataFile& record, QStringList& lines)
{
    for (const TRpostpara& para : record.postparas)
        lines.append(para.name + QLatin1Char('=') + para.value);
}

// Removes every whole line equal to `account` (ASCII letter case ignored).
// Whole lines, not text: cutting the account's text wherever it occurs would
// maul a longer account that contains it ("a=1" inside "ba=1") and miss the
// last line, which has no line break after it.
QString withoutAccount(const QString& userlist, const QString& account)
{
    QStringList kept;
    const QString wanted = TrimControl(account);
    for (const QString& line : SplitLines(userlist)) {
        if (!sameName(TrimControl(line), wanted))
            kept.append(line);
    }
    return TrimControl(kept.join(kCrLf));
}

} // namespace

bool CheckDuplicate(TRDataFile& record)
{
    TRDataPost& rule = record.datapost;
    WorkStep(QStringLiteral("检查文章重复"));
    QString check = TrimControl(rule.URLchk);
    if (check.isEmpty() || sameName(check, QStringLiteral("http://")))
        return true;

    check = ReplaceText(check, u"&amp;", u"&", true);
    const int codePage = rule.codepage;
    const QString encodedTitle = FormEncode(record.title, codePage);
    WritePane(Pane::codeview_post, QStringLiteral(">>检查参数项："), PaneColor::Green);
    QString body;
    if (check.contains(QLatin1Char('?'))) {
        body = QueryPart(check);
        WritePane(Pane::codeview_post, ReplaceText(shownQuery(rule, body), u"<%title%>", record.title, true));
        body = EncodeQuery(ReplaceText(body, u"<%title%>", encodedTitle, true), codePage);
    }
    const QString address = ReplaceText(check, u"<%title%>", encodedTitle, true);
    WriteEmptyLine(Pane::codeview_post);
    WritePane(Pane::codeview_result, QStringLiteral(">>检查返回信息："), PaneColor::Green);
    if (!rule.isloginpost) {
        rule.postcookies.clear();
        rule.syncookies = false;
    }

    const int attempts = qMax(1, BaseSettings().trymax);
    const QString trojan = BaseSettings().Trojancode;
    QString answer;
    // A hijacked reply (the base setting's signature) is asked again, six
    // rounds at most.
    for (int round = 0; round < 6; ++round) {
        answer.clear();
        for (int attempt = 1; attempt <= attempts; ++attempt) {
            if (StopRequested())
                return false;
            HttpRequest request = HttpRequest::fromRule(rule, address);
            request.body = FormBodyOfLines(body);
            const HttpResult result = PostForm(request);
            rule.postcookies = result.cookies;
            if (result.ok()) {
                answer = result.text;
                break;
            }
            if (attempt < attempts)
                WorkStep(QStringLiteral("重试检查文章重复"), PaneColor::Green);
        }
        answer = answer.trimmed();
        if (answer.isEmpty() || trojan.isEmpty() || !ContainsNoCase(answer, trojan))
            break;
    }

    if (answer.isEmpty()) {
        if (StopRequested())
            return false;
        WorkError(QStringLiteral("访问检查网址无返回值"));
        WorkHint(QStringLiteral("1.请检查发布规则-基本设置中的检查网址填写是否正确，网址是否有效"));
        record.errflag = ArticleError::CheckFailed;
        return false;
    }
    WritePane(Pane::codeview_result, answer + kCrLf);
    const CheckAnswer verdict = ReadCheckAnswer(answer);
    if (verdict == CheckAnswer::Duplicate) {
        WorkState(QStringLiteral("目标网站已有该文章"), PaneColor::Green);
        record.errflag = ArticleError::Duplicate;
        return false;
    }
    if (verdict == CheckAnswer::NotDuplicate) {
        WorkState(QStringLiteral("文章没有重复"));
        return true;
    }
    WorkError(QStringLiteral("访问检查网址返回值无效"));
    WorkHint(QStringLiteral("1.请查看信息栏-返回信息窗以了解具体原因"));
    WorkHint(QStringLiteral("2.请检查发布规则-基本设置中的检查网址填写是否正确"));
    record.errflag = ArticleError::CheckFailed;
    return false;
}

void PreparePostParas(TRDataFile& record)
{
    for (TRParaItem& item : record.userparas) {
        if (!item.isurl || !ContainsNoCase(item.value, kContentSeparator))
            continue;
        const QString sep = QString::fromUtf16(kContentSeparator);
        const QString joined = sep + (item.splitcode.isEmpty() ? kCrLf : item.splitcode);
        item.value = ReplaceText(item.value, sep, joined, true);
    }
    static const QRegularExpression leftReference(QStringLiteral("<\\[[\\s\\S]*?\\]>"));
    static const QRegularExpression leftMarker(QStringLiteral("<%[\\s\\S]*?%>"));
    const QDateTime now = Now();
    for (TRpostpara& para : record.postparas) {
        if (para.rule.isEmpty()) {
            para.value.clear();
            continue;
        }
        // The data values come from pages: they go in after the rule's own
        // markers are expanded and stripped, so that none of their text is
        // taken for a marker.
        para.value = ExpandReferencesLast(
            para.rule, ListReferenceValues(record, QStringLiteral("para")), [&now](const QString& text) {
                QString value = ExpandRandomMarkers(ExpandTimeMarkers(text, now));
                value.remove(leftReference);
                value.remove(leftMarker);
                return value;
            });
    }
}

bool PostArticle(TRDataFile& record)
{
    TRDataPost& rule = record.datapost;
    PostBuild build = beginParameterList(record);
    appendPostParas(record, build.lines);
    QStringList encoded;
    if (!processParameters(record, build.lines, QStringLiteral("状态：发布参数编码转换失败"), encoded)) {
        record.errflag = ArticleError::Post;
        return false;
    }

    if (record.trial)
        return noteTrialForm(record, encoded, {});
    QString answer;
    if (sendForm(record, rule.URLpost, encoded, rule.postreferer, true, answer) == Sent::Failed) {
        // Every operation sets the stop request when it ends, so "the run is
        // over" and "a stop was requested" are the same test here: either
        // way the failure only confirms the stop and is not reported.
        if (StopRequested())
            return false;
        WorkError(QStringLiteral("未接收到有效返回信息，请检查网络连接"));
        WorkHint(QStringLiteral("1.请确认发布接口文件已经正确上传"));
        WorkHint(
            QStringLiteral("2.请确认网站程序版本与接口文件版本一致且网站程序未做其他修改，包括插件、补丁等"));
        WorkHint(QStringLiteral("3.请确认发布规则-基本设置中的发布网址填写正确，能正常访问"));
        WorkHint(QStringLiteral("4.请在系统-基本设置窗口设置适当的访问网络超时时间"));
        record.errflag = ArticleError::Post;
        return false;
    }
    WritePane(Pane::codeview_result, answer + kCrLf);

    bool ok = false;
    if (!rule.isloginpost) {
        if (IsPostAcknowledged(answer)) {
            ok = true;
        } else if (rule.postokcode.isEmpty()) {
            WorkError(QStringLiteral("未返回标准成功代码，发布失败"));
            WorkHint(QStringLiteral("请查看信息栏-返回信息窗内容获取更多信息"));
        } else if (answer.contains(rule.postokcode)) {
            ok = true;
        } else {
            WorkError(QStringLiteral("返回代码未包含成功特征码，发布失败"));
            WorkHint(QStringLiteral("1.请查看信息栏-返回信息窗内容获取更多信息"));
            WorkHint(QStringLiteral("2.请检查发布规则-模拟发布中的发布成功特征码设置"));
        }
    } else {
        if (rule.postokcode.isEmpty() ? answer.isEmpty() : ContainsNoCase(answer, rule.postokcode)) {
            ok = true;
        } else {
            WriteInfo(rule.postokcode.isEmpty()
                    ? QStringLiteral("错误：返回代码非空值，与成功特征码不符，发布失败")
                    : QStringLiteral("错误：返回代码未包含成功特征码，发布失败"),
                PaneColor::Red);
            WorkHint(QStringLiteral("1.如果是使用接口发布，请检查是否错误的开启了发布规则-模拟发布功能"));
            WorkHint(QStringLiteral("2.请对照信息栏-返回信息窗检查发布规则-模拟发布中的发布成功特征码设置"));
        }
    }
    if (!ok) {
        record.errflag = ArticleError::Post;
        return false;
    }
    WorkState(QStringLiteral("文章发布完成"));
    return true;
}

namespace {

// The reply loop of posting with replies; `lines` is the post's encoded
// list. False when a reply could not be encoded or sent.
bool sendReplies(TRDataFile& record, QStringList& lines, const QStringList& replies,
    const QString& instruction, const QString& postAccount)
{
    TRDataPost& rule = record.datapost;
    const QStringList parts = ReplyInstructionPairs(instruction);
    if (parts.isEmpty()) {
        WorkHint(QStringLiteral("返回信息无回复指令，不执行回复"));
        return false;
    }
    lines.append(parts);
    lines.append(rule.prlyno + QStringLiteral("=0"));
    rule.userlist = withoutAccount(rule.userlist, postAccount);

    int counter = 0;
    for (const QString& piece : replies) {
        PumpMessages();
        if (StopRequested())
            return false;
        QString text = piece;
        text.replace(kBrMarker, kCrLf);
        if (FullTrim(text).isEmpty())
            continue;
        // Listing the body in `TransParas` is what asks for reply translation;
        // without languages the translation leaves the text as it is.
        if (!rule.pcontent.isEmpty()
            && ContainsNoCase(
                rule.TransParas, QString(QLatin1Char(',') + rule.pcontent + QLatin1Char(',')))) {
            text = translateValue(record, text);
            WriteEmptyLine(Pane::codeview_fx);
            WritePane(Pane::codeview_fx, QStringLiteral(">>正文回复翻译结果："), PaneColor::Blue);
            WritePane(Pane::codeview_fx, text);
            WriteEmptyLine(Pane::codeview_fx);
        }
        if (rule.cleanhtml)
            text = SanitizeHtml(text);
        if (rule.isubb)
            text = TrimControl(ubb::Convert(text));
        if (FullTrim(text).isEmpty())
            continue;

        ++counter;
        const QString number = QString::number(counter);
        setParam(lines, rule.prlyno, number);
        WritePane(Pane::codeview_post, QStringLiteral(">>回复参数项："), PaneColor::Blue);
        WritePane(Pane::codeview_post, rule.prlyno + QLatin1Char('=') + number);
        text = RemoveSeparators(text);
        if (rule.cleanhtml)
            text = lastClean(rule, text);
        WritePane(Pane::codeview_post, rule.pcontent + QLatin1Char('=') + text);

        const qsizetype trimmedLength = TrimControl(text).size();
        const bool tooShort = trimmedLength < rule.Len_c_s;
        const bool tooLong = text.size() > rule.Len_c_l;
        if (rule.iscut && tooShort) {
            WorkState(QStringLiteral("第") + number + QStringLiteral("次回复的正文字数小于发布设置"),
                PaneColor::Green);
            WriteEmptyLine(Pane::codeview_post);
            continue;
        }
        if (!rule.iscut && (tooShort || tooLong)) {
            WorkState(QStringLiteral("第") + number + QStringLiteral("次回复的正文字数大于或小于发布设置"),
                PaneColor::Green);
            WriteEmptyLine(Pane::codeview_post);
            continue;
        }
        if (tooLong) {
            text.truncate(rule.Len_c_l);
            // A cut can end the text inside a tag.
            if (rule.cleanhtml)
                text = lastClean(rule, text);
        }

        if (!rule.accountmod && !rule.puser.isEmpty() && !rule.ppsw.isEmpty() && !rule.userlist.isEmpty()) {
            QStringList remaining;
            for (const QString& line : SplitLines(rule.userlist)) {
                if (!TrimControl(line).isEmpty())
                    remaining.append(line);
            }
            QString account = postAccount;
            if (remaining.size() == 1)
                account = remaining.first();
            else if (remaining.size() > 1)
                account = remaining.at(RandomBelow(int(remaining.size())));
            const QStringList pair = splitNonEmpty(account, QStringLiteral("="));
            if (pair.size() == 2) {
                showParam(rule, rule.puser, pair.at(0));
                showParam(rule, rule.ppsw, pair.at(1));
                QString user;
                QString password;
                QString userName;
                QString passwordName;
                if (!encodeStrict(pair.at(0), rule.codepage, user)
                    || !encodeStrict(pair.at(1), rule.codepage, password)
                    || !encodeStrict(rule.puser, rule.codepage, userName)
                    || !encodeStrict(rule.ppsw, rule.codepage, passwordName)) {
                    WriteInfo(QStringLiteral("发布参数编码转换失败"), PaneColor::Red);
                    return false;
                }
                setParam(lines, userName, user);
                setParam(lines, passwordName, password);
            }
        }

        QString bodyName;
        QString bodyValue;
        if (!encodeStrict(rule.pcontent, rule.codepage, bodyName)
            || !encodeStrict(text, rule.codepage, bodyValue)) {
            WriteInfo(QStringLiteral("回复参数编码转换失败"), PaneColor::Red);
            return false;
        }
        setParam(lines, bodyName, bodyValue);
        WritePane(Pane::codeview_post, instruction);
        WriteEmptyLine(Pane::codeview_post);

        QString answer;
        if (sendForm(record, rule.URLreply, lines, rule.postreferer, false, answer) == Sent::Failed) {
            if (StopRequested())
                return false;
            WorkError(QStringLiteral("未接收到有效返回信息，请检查网络连接"));
            WorkHint(QStringLiteral("1.请确认回复接口文件已经正确上传"));
            WorkHint(QStringLiteral(
                "2.请确认网站程序版本与接口文件版本一致且网站程序未做其他修改，包括插件、补丁等"));
            WorkHint(QStringLiteral("3.请确认发布规则-基本设置中的回复网址填写正确，能正常访问"));
            WorkHint(QStringLiteral("4.请在系统-基本设置中设置适当的访问网络超时时间"));
            return false;
        }
        WritePane(Pane::codeview_result, QStringLiteral(">>回复返回信息："), PaneColor::Green);
        WritePane(Pane::codeview_result, answer);
        if (!IsPostAcknowledged(answer)) {
            if (rule.postokcode.isEmpty())
                WorkWarning(QStringLiteral("未返回标准成功代码，回复失败"));
            else if (!answer.contains(rule.postokcode))
                WorkWarning(QStringLiteral("返回代码未包含成功特征码，回复失败"));
        }
    }
    return true;
}

} // namespace

bool PostArticleWithReplies(TRDataFile& record)
{
    TRDataPost& rule = record.datapost;
    PostBuild build = beginParameterList(record);
    const bool bodyHoldsReplies = rule.replyfield.isEmpty() || sameName(rule.replyfield, rule.pcontent);
    QString body;
    QStringList replies;
    for (const TRpostpara& para : record.postparas) {
        QString value = para.value;
        if (!rule.iscrlf)
            value.remove(kCrLf);
        if (sameName(rule.pcontent, para.name)) {
            if (rule.iscrlf)
                value.replace(kCrLf, kBrMarker);
            if (!bodyHoldsReplies) {
                body = RemoveSeparators(value);
            } else {
                const QStringList pieces = splitNonEmpty(value, QString::fromUtf16(kContentSeparator));
                if (!pieces.isEmpty()) {
                    body = pieces.first();
                    replies = pieces.mid(1);
                }
            }
            build.lines.append(para.name + QLatin1Char('=') + value);
        } else if (sameName(rule.replyfield, para.name)) {
            if (rule.iscrlf)
                value.replace(kCrLf, kBrMarker);
            replies = splitNonEmpty(value, QString::fromUtf16(kContentSeparator));
        } else {
            build.lines.append(para.name + QLatin1Char('=') + value);
        }
    }
    if (rule.iscrlf)
        body.replace(kBrMarker, kCrLf);
    setParam(build.lines, rule.pcontent, body);

    QStringList encoded;
    if (!processParameters(record, build.lines, QStringLiteral("发布参数编码转换失败"), encoded)) {
        record.errflag = ArticleError::PostWithReplies;
        return false;
    }

    if (record.trial)
        return noteTrialForm(record, encoded, replies);
    QString answer;
    if (sendForm(record, rule.URLpost, encoded, rule.postreferer, false, answer) == Sent::Failed) {
        if (StopRequested())
            return false;
        WorkError(QStringLiteral("发布过程出现异常，请检查网络连接"));
        WorkHint(QStringLiteral("1.请确认发布接口文件已经正确上传"));
        WorkHint(
            QStringLiteral("2.请确认网站程序版本与接口文件版本一致且网站程序未做其他修改，包括插件、补丁等"));
        WorkHint(QStringLiteral("3.请确认发布规则-基本设置中的发布网址填写正确，能正常访问"));
        record.errflag = ArticleError::PostWithReplies;
        return false;
    }
    WritePane(Pane::codeview_result, answer + kCrLf);

    if (ContainsNoCase(answer, u"[ok]")) {
        WorkState(QStringLiteral("文章发布完成"));
        return true;
    }
    if (ContainsNoCase(answer, u"[reply]")) {
        if (replies.isEmpty()) {
            WorkState(QStringLiteral("本文无回复项"));
            return true;
        }
        if (!sendReplies(record, encoded, replies, ReplyInstruction(answer), build.accountLine)) {
            if (!StopRequested())
                record.errflag = ArticleError::PostWithReplies;
            return false;
        }
        WorkState(QStringLiteral("文章发布完成"));
        return true;
    }
    WorkError(QStringLiteral("未返回标准回复代码，不能回复"));
    WorkHint(QStringLiteral("请查看信息栏-返回信息窗中的返回代码，了解更多信息"));
    record.errflag = ArticleError::PostWithReplies;
    return false;
}

} // namespace qx
