/*
 * Translates text either locally, between simplified and traditional Chinese, or by posting a form
 * to the Youdao or Google web service and cutting the translation out of the answer. Translate
 * first checks that the code page can encode the text. It then builds the service form as
 * CRLF-separated name=value lines and passes it to serviceRequest, which retries as the base
 * settings allow, pumps messages while it waits and echoes the answer to the code view pane. The
 * service addresses and client key live in one function-local static, which SetTranslationSettings
 * replaces and every request reads. The two cutters undo entity and escape forms and drop "#-0-#"
 * markers.
 */
#include "engine/translation.h"

#include "core/loaders.h"
#include "core/panes.h"
#include "core/processwide.h"
#include "net/httpclient.h"
#include "tags/rulepatterns.h"
#include "text/chinese.h"
#include "text/codepages.h"
#include "text/entities.h"
#include "text/pump.h"
#include "text/urlcoding.h"

namespace qx {

namespace {

// The static is built on the first call. CurrentTranslationSettings hands out a reference to it,
// so a later SetTranslationSettings changes what that reference shows.
TranslationSettings& settingsRef()
{
    static TranslationSettings settings;
    return settings;
}

// Posts the form up to `trymax` times; "" on failure, stop or a blank answer.
QString serviceRequest(const QString& address, const QString& form, int delaySeconds)
{
    const TRDATABASE& base = BaseSettings();
    // A trymax of zero or below still gives one attempt. A trymax of 3 gives up to three posts,
    // each preceded by the delay.
    const int attempts = base.trymax > 0 ? base.trymax : 1;
    QString answer;
    bool ok = false;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (StopRequested())
            return {};
        if (delaySeconds > 0)
            WaitPumping(SecondsToMs(delaySeconds));
        else
            PumpMessages();
        // Stop is checked again after the wait, so a stop requested during the delay sends no
        // request.
        if (StopRequested())
            return {};
        // A service, not a rule: no cookies, UTF-8, the form already encoded.
        HttpRequest request;
        request.address = address;
        request.body = FormBodyOfLines(form);
        // 65001 is the UTF-8 code page. The form body arrives already percent-encoded by
        // Translate.
        request.codePage = 65001;
        request.direct = base.proxyget;
        request.userAgent = base.userAgent;
        const HttpResult result = PostForm(request);
        answer = result.text;
        ok = result.ok();
        if (ok)
            break;
        // The retry notice is written only when another attempt follows, so a final failure writes
        // nothing here.
        if (attempt < attempts)
            WritePane(Pane::Info, QStringLiteral("状态：访问翻译系统失败，尝试重新访问"), PaneColor::Green);
    }
    // Only the last attempt counts. The text of a failed answer is never returned.
    if (!ok)
        return {};
    const QString trimmed = answer.trimmed();
    if (trimmed.isEmpty())
        return {};
    WritePane(Pane::codeview, QStringLiteral("\r\n>>翻译系统反馈信息:"), PaneColor::Blue);
    WritePane(Pane::codeview, trimmed);
    WritePane(Pane::codeview, SeparatorLine(), PaneColor::Green);
    return trimmed;
}

QString replaceRegex(const QString& text, const QString& pattern, const QString& replacement)
{
    return ReplacePattern(text, pattern, replacement, false, false, true);
}

} // namespace

void SetTranslationSettings(const TranslationSettings& settings)
{
    settingsRef() = settings;
}

const TranslationSettings& CurrentTranslationSettings()
{
    return settingsRef();
}

QString YoudaoTypeCode(const QString& source, const QString& target)
{
    // For example, "zh-CN" and "ja" give "ZH-CN2JA", and the dash replacement makes that
    // "ZH_CN2JA".
    QString code = source.toUpper() + QLatin1Char('2') + target.toUpper();
    code.replace(QLatin1Char('-'), QLatin1Char('_'));
    return code;
}

QString CutYoudaoAnswer(const QString& answer, const QString& transruleyd)
{
    // The rule pattern's "<%content%>" becomes a lazy capture, and the text is what that capture
    // takes from the trimmed answer. An answer the rule does not match gives an empty result.
    QString pattern = ExpandVarMarker(PrepareRulePattern(transruleyd));
    pattern = ReplaceText(pattern, u"<%content%>", kLazyCapture, true);
    QString text = MatchAllFirstGroups(pattern, answer.trimmed(), QString(), true);
    if (text.isEmpty())
        return text;
    // "&amp;" is decoded first, so "&amp;lt; p" becomes "&lt; p" here and then "<p" at the "&lt;"
    // step below.
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    text.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    // Whitespace and the ideographic space U+3000 are removed inside tag brackets, so "< p >"
    // becomes "<p>".
    text = replaceRegex(text, QStringLiteral("<[\\s\u3000]*"), QStringLiteral("<"));
    text = replaceRegex(text, QStringLiteral("[\\s\u3000]*>"), QStringLiteral(">"));
    text = replaceRegex(text, QStringLiteral("&lt;[\\s\u3000]*"), QStringLiteral("<"));
    text = replaceRegex(text, QStringLiteral("[\\s\u3000]*&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    // This applies to the whole text, not just tags: "a = b" becomes "a=b", and "x / y" becomes
    // "x/y".
    text = replaceRegex(text, QStringLiteral("[\\s\u3000]*/[\\s\u3000]*"), QStringLiteral("/"));
    text = replaceRegex(text, QStringLiteral("[\\s\u3000]*=[\\s\u3000]*"), QStringLiteral("="));
    text = ReplaceText(text, u"\\\"", u"\"", true);
    text = ReplaceText(text, u">>", u">", true);
    text = ReplaceText(text, u"<<", u"<", true);
    return ReplaceText(text, u"#-0-#", u"", true);
}

QString CutGoogleAnswer(const QString& answer)
{
    // The translation is the lazy capture between the first `["` and the next `","` of the answer.
    // No match gives an empty result.
    QString text = MatchAllFirstGroups(QStringLiteral("\\[\"([\\s\\S]*?)\",\""), answer, QString(), false);
    if (text.isEmpty())
        return text;
    // Unicode escapes are decoded before the control escapes below are handled.
    text = DecodeUnicodeEscapes(text);
    // The escapes are matched without regard to case, as patterns are unless
    // said otherwise ("\N" is a line feed as well).
    text = ReplacePattern(text, QStringLiteral("(?<!\\\\)\\\\n"), QStringLiteral("\n"));
    text = ReplacePattern(text, QStringLiteral("(?<!\\\\)\\\\r"), QStringLiteral("\r"));
    text = ReplacePattern(text, QStringLiteral("(?<!\\\\)\\\\t"), QStringLiteral("\t"));
    // Backslash pairs are collapsed last. Because of the look-behinds above, "\\n" first stays as
    // it is and then becomes "\n" written as two plain characters, not a line feed.
    text = ReplaceText(text, u"\\\"", u"\"", true);
    text = ReplaceText(text, u"\\\\", u"\\", true);
    return ReplaceText(text, u"#-0-#", u"", true);
}

QString Translate(int platform, const QString& source, const QString& target, const QString& text,
    int delaySeconds, int codePage)
{
    // A missing language on either side means the text is not translated.
    if (source.isEmpty() || target.isEmpty())
        return text;

    // Only the two Chinese pairs are converted locally. Any other pair returns the text unchanged,
    // with no network access.
    if (platform == kTranslateLocal) {
        if (source == u"zh-CN" && target == u"zh-TW")
            return ToTraditionalChinese(text);
        if (source == u"zh-TW" && target == u"zh-CN")
            return ToSimplifiedChinese(text);
        return text;
    }
    // Platform values other than the three constants, such as 2, return the text unchanged.
    if (platform != kTranslateGoogle && platform != kTranslateYoudao)
        return text;

    // A code page of zero or below means UTF-8.
    const int page = codePage > 0 ? codePage : 65001;
    bool encodable = false;
    // The bytes are thrown away. Only the encodable flag is used, so text the page cannot hold
    // never reaches a service.
    TextToBytes(text, page, true, &encodable);
    if (!encodable) {
        WritePane(Pane::Info, QStringLiteral("状态：翻译失败"), PaneColor::Green);
        return text;
    }
    // Only the text uses the chosen code page. The other form fields are always UTF-8.
    const QString encoded = FormEncode(text, page);
    const TranslationSettings& settings = CurrentTranslationSettings();
    const QString crlf = QStringLiteral("\r\n");

    if (platform == kTranslateYoudao) {
        const QString form = QStringLiteral("type=") + YoudaoTypeCode(source, target) + crlf
            + QStringLiteral("doctype=text") + crlf + QStringLiteral("keyfrom=")
            + FormEncode(settings.youdaoKeyfrom, 65001) + crlf + QStringLiteral("xmlVersion=1.1") + crlf
            + QStringLiteral("i=") + encoded;
        const QString answer = serviceRequest(settings.youdaoUrl, form, delaySeconds);
        // A failed request gives an empty string, not the source text.
        return answer.isEmpty() ? QString() : CutYoudaoAnswer(answer, BaseSettings().transruleyd);
    }

    // The language pair is sent both as "source|target" in langpair and as separate sl and tl
    // fields.
    const QString form = QStringLiteral("client=t") + crlf + QStringLiteral("langpair=")
        + FormEncode(source, 65001) + QLatin1Char('|') + FormEncode(target, 65001) + crlf
        + QStringLiteral("tl=") + FormEncode(target, 65001) + crlf + QStringLiteral("sl=")
        + FormEncode(source, 65001) + crlf + QStringLiteral("q=") + encoded + crlf
        + QStringLiteral("hl=zh-CN") + crlf + QStringLiteral("ie=UTF-8") + crlf + QStringLiteral("oe=UTF-8");
    const QString answer = serviceRequest(settings.googleUrl, form, delaySeconds);
    return answer.isEmpty() ? QString() : CutGoogleAnswer(answer);
}

} // namespace qx
