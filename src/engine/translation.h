#pragma once

// Translation of posted parameters: locally between simplified and
// traditional Chinese (character by character, no network), or through the
// Youdao or Google web translation service.
//
// Usage: Translate(platform, source, target, text, delay, codePage). The
// service addresses and the Youdao client identifier are settings
// (SetTranslationSettings); tests point them at local servers. The requests
// use the base settings' `trymax`, `proxyget` and `transruleyd`.
//
// Failure: an unreachable service, a stop request or an answer from which
// nothing can be cut gives an empty translation (the length rules then
// reject a title or body); a text that cannot be encoded in the code page
// comes back untranslated with "状态：翻译失败".
//
// Thread contract: user-interface thread only; waits pump messages.

#include <QString>

namespace qx {

// Values of `transmod`.
inline constexpr int kTranslateGoogle = 0;
inline constexpr int kTranslateYoudao = 1;
inline constexpr int kTranslateLocal = 3;

struct TranslationSettings {
    // Full addresses of the two services' endpoints.
    QString youdaoUrl = QStringLiteral("https://fanyi.youdao.com/translate");
    QString googleUrl = QStringLiteral("https://translate.google.com/translate_a/t");
    // The client identifier sent in Youdao's `keyfrom` field.
    QString youdaoKeyfrom = QStringLiteral("qvx3t");

    void setYoudaoUrl(const QString& url) { youdaoUrl = url; }
    void setGoogleUrl(const QString& url) { googleUrl = url; }
    void setYoudaoKeyfrom(const QString& key) { youdaoKeyfrom = key; }
};

void SetTranslationSettings(const TranslationSettings& settings);
const TranslationSettings& CurrentTranslationSettings();

// The text to use for `text` translated from `source` to `target` on the
// platform; `delaySeconds` is waited before every request attempt.
QString Translate(int platform, const QString& source, const QString& target, const QString& text,
    int delaySeconds, int codePage);

// Youdao's type code: "ZH_CN2JA" for "zh-CN" to "ja".
QString YoudaoTypeCode(const QString& source, const QString& target);

// The translated text cut out of a service answer ("" when nothing can be cut).
QString CutYoudaoAnswer(const QString& answer, const QString& transruleyd);
QString CutGoogleAnswer(const QString& answer);

} // namespace qx
