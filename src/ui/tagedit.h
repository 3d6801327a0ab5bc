#pragma once

// The small shared windows that insert tag-language markers into rule texts,
// plus the cookie browser and the help window. Every editor of rules opens
// them through these functions; none keeps state between calls except the
// help window, which stays open and shows the latest topic.
//
// Usage: auto text = EditRuleText(this, TextEditMode::ListAddress, old);
// if (text) store(*text); an empty optional means "取消" (nothing changes).
// All windows but the help window are modal and run on the UI thread.

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace qx {

// The modes of the text editor window "编辑窗": a tidy pair's find text, its
// replacement, or a list address (with the live "部分预览").
enum class TextEditMode { TidyFind = 1, TidyReplace = 2, ListAddress = 3 };

// The kinds of parameterised marker every inserting window builds.
enum class MarkerKind { Data, Time, NoEq, Random, RandomPos, Step, StepLoop };

// The marker of `kind` around the trimmed `parameter`; an empty (or blank)
// parameter gives an empty text, so a cancelled input inserts nothing.
QString BuildMarker(MarkerKind kind, const QString& parameter);

// "编辑窗" for a tidy text or a list address. The edited text when "确定"
// passed the marker check of the mode; nothing on "取消".
std::optional<QString> EditRuleText(QWidget* parent, TextEditMode mode, const QString& text);

// "编辑窗" for a publishing parameter's value. The edited text (its lines,
// each followed by CR LF) when "确定" passed the check; nothing on "取消".
std::optional<QString> EditParamValue(QWidget* parent, const QString& value);

// "输入窗" in `mode` 1..7 with `prompt` (and, for mode 7, the entries to
// choose from). The value the mode returns; empty when cancelled.
QString AskInput(QWidget* parent, int mode, const QString& prompt, const QStringList& list = {});

// "网站浏览窗": opens `startUrl` in an embedded browser (or, without one, a
// field to paste a cookie line). `ownerKind` is "cj" or "post". The cookie
// text ("name=value; name2=value2") when "确定" was pressed; nothing on "取消"
// or when "确定" came before any cookies were taken or pasted.
std::optional<QString> BrowseCookies(QWidget* parent, const QString& startUrl, const QString& ownerKind);

// The "Help" window: created on first use at the top right of the screen,
// not modal, showing the latest `title` and `text` until the user closes it
// or `owner`'s window hides. Without an owner it belongs to the active
// window, if any.
void ShowHelp(QWidget* owner, const QString& title, const QString& text);
void ShowHelp(const QString& title, const QString& text);

} // namespace qx
