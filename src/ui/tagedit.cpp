/*
 * Thin wrappers that each open one modal window through ExecModal on the stack and turn a cancel
 * into an empty result, plus BuildMarker, which maps a marker kind to its name and passes it with
 * the parameter to MakeMarker. Nothing is kept between calls.
 */
#include "ui/tagedit.h"

#include "tags/rulepatterns.h"
#include "ui/frm_cookie.h"
#include "ui/frm_input.h"
#include "ui/frm_paraedit.h"
#include "ui/frm_textedit.h"
#include "ui/modaldriver.h"

namespace qx {

QString BuildMarker(MarkerKind kind, const QString& parameter)
{
    // Every enumerator sets a name; the empty default remains only for a value outside the enum.
    const char16_t* name = u"";
    switch (kind) {
    case MarkerKind::Data:
        name = u"data";
        break;
    case MarkerKind::Time:
        name = u"time";
        break;
    case MarkerKind::NoEq:
        name = u"noeq";
        break;
    case MarkerKind::Random:
        name = u"random";
        break;
    case MarkerKind::RandomPos:
        name = u"randompos";
        break;
    case MarkerKind::Step:
        name = u"step";
        break;
    case MarkerKind::StepLoop:
        name = u"steploop";
        break;
    }
    return MakeMarker(parameter, QString::fromUtf16(name));
}

QString AskInput(QWidget* parent, int mode, const QString& prompt, const QStringList& list)
{
    Tfrm_input window(parent, mode, prompt, list);
    // A cancel and an empty accepted value both give an empty text, so callers cannot tell them
    // apart.
    if (ExecModal(window) != QDialog::Accepted)
        return {};
    return window.value();
}

std::optional<QString> EditRuleText(QWidget* parent, TextEditMode mode, const QString& text)
{
    TFrm_textedit window(parent, mode, text);
    if (ExecModal(window) != QDialog::Accepted)
        return std::nullopt;
    return window.text();
}

std::optional<QString> EditParamValue(QWidget* parent, const QString& value)
{
    TFrm_paraedit window(parent, value);
    if (ExecModal(window) != QDialog::Accepted)
        return std::nullopt;
    return window.value();
}

std::optional<QString> BrowseCookies(
    QWidget* parent, const QString& startUrl, const QString& ownerKind, const QStringList& siteAddresses)
{
    TFrm_cookie window(parent, startUrl, ownerKind, siteAddresses);
    // "确定" with no cookies taken counts as a cancel.
    if (ExecModal(window) != QDialog::Accepted || !window.hasCookies())
        return std::nullopt;
    return window.cookieText();
}

} // namespace qx
