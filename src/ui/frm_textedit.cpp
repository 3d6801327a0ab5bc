/*
 * Runs the marker text editor in the mode it is given. The constructor sets the header and the
 * visible marker buttons for each mode and wires each button to insert a marker at the cursor or
 * replace the whole text. For list addresses, it keeps a preview of the resulting addresses
 * updated on every edit. The field holds LF line breaks: toField converts incoming text, and
 * text() converts back to CR LF. Btn_okClick checks marker use, except for replacement texts, then
 * either accepts or selects the faulty span.
 */
#include "ui/frm_textedit.h"

#include "tags/listcounters.h"
#include "tags/rulepatterns.h"
#include "text/textutil.h"
#include "ui/messagebox.h"
#include "ui/windowsize.h"
#include "ui_frm_textedit.h"

#include <QFontDatabase>
#include <QMenu>
#include <QTextCursor>

namespace qx {
namespace {

// The limit passed to PreviewListAddresses with each preview.
constexpr int kPreviewMax = 50;

// Replaces CR LF first, then a lone CR: "a\r\nb\rc" becomes "a\nb\nc". In the other order, each CR
// LF would become two line breaks.
QString toField(const QString& text)
{
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(u'\r', u'\n');
    return out;
}

} // namespace

TFrm_textedit::TFrm_textedit(QWidget* parent, TextEditMode mode, const QString& text)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TFrm_textedit>())
    , m_mode(mode)
{
    ui->setupUi(this);
    ui->mem_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    ui->mem_preview->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    QList<QToolButton*> shown;
    switch (m_mode) {
    case TextEditMode::TidyFind:
        ui->lbl_header->setText(
            QStringLiteral("请在下栏输入将被替换的内容，点击工具栏按钮可以插入对应功能标记"));
        shown = {ui->btn_para, ui->btn_var, ui->btn_crlf, ui->btn_blank, ui->btn_sep, ui->btn_random,
            ui->btn_listdata, ui->btn_time, ui->btn_randompos, ui->btn_noeq, ui->btn_null};
        break;
    case TextEditMode::TidyReplace:
        ui->lbl_header->setText(
            QStringLiteral("请在下栏输入用于替换的新内容，点击工具栏按钮可以插入对应功能标记"));
        shown = {ui->btn_item1, ui->btn_random, ui->btn_listdata, ui->btn_time};
        break;
    case TextEditMode::ListAddress:
        ui->lbl_header->setText(
            QStringLiteral("请在下栏输入列表网址，选中网址的增减变量后点“步进”按钮设置自动步进参数"));
        shown = {ui->btn_step, ui->btn_subloop, ui->btn_time};
        break;
    }
    // The bar keeps the mode's buttons in the mode's order.
    for (QToolButton* button : ui->bar->findChildren<QToolButton*>()) {
        button->setVisible(shown.contains(button));
        ui->lay_bar->removeWidget(button);
    }
    for (int i = 0; i < shown.size(); ++i)
        ui->lay_bar->insertWidget(i, shown[i]);

    // The menu offers 参数2 to 参数9. With MenuButtonPopup the button itself still inserts
    // <%itemdata1%>, and its arrow opens the menu.
    auto* items = new QMenu(ui->btn_item1);
    for (int n = 2; n <= 9; ++n) {
        items->addAction(QStringLiteral("参数%1").arg(n), this,
            [this, n] { insertAtCursor(QStringLiteral("<%itemdata%1%>").arg(n)); });
    }
    ui->btn_item1->setMenu(items);
    ui->btn_item1->setPopupMode(QToolButton::MenuButtonPopup);

    auto* listData = new QMenu(ui->btn_listdata);
    // Each pair is the menu caption and the name given to BuildMarker; they differ only for 文章标题,
    // whose marker uses 标题.
    const std::pair<const char16_t*, const char16_t*> listItems[] = {
        {u"列表网址", u"列表网址"},
        {u"文章标题", u"标题"},
        {u"文章网址", u"文章网址"},
        {u"缩略图", u"缩略图"},
        {u"附加信息1", u"附加信息1"},
        {u"附加信息2", u"附加信息2"},
        {u"附加信息3", u"附加信息3"},
    };
    for (const auto& [caption, name] : listItems) {
        const QString marker = BuildMarker(MarkerKind::Data, QString::fromUtf16(name));
        listData->addAction(QString::fromUtf16(caption), this, [this, marker] { insertAtCursor(marker); });
    }
    ui->btn_listdata->setMenu(listData);
    // With InstantPopup a click only opens the menu; the button inserts nothing itself.
    ui->btn_listdata->setPopupMode(QToolButton::InstantPopup);

    connect(ui->btn_para, &QToolButton::clicked, this, &TFrm_textedit::Btn_paraClick);
    connect(ui->btn_item1, &QToolButton::clicked, this,
        [this] { insertAtCursor(QStringLiteral("<%itemdata1%>")); });
    connect(ui->btn_var, &QToolButton::clicked, this, [this] { insertAtCursor(QStringLiteral("<%var%>")); });
    connect(
        ui->btn_crlf, &QToolButton::clicked, this, [this] { insertAtCursor(QStringLiteral("<%crlf%>")); });
    connect(
        ui->btn_blank, &QToolButton::clicked, this, [this] { insertAtCursor(QStringLiteral("<%blank%>")); });
    connect(ui->btn_sep, &QToolButton::clicked, this, [this] { insertAtCursor(QStringLiteral("#-0-#")); });
    connect(ui->btn_random, &QToolButton::clicked, this, &TFrm_textedit::Btn_randomClick);
    connect(ui->btn_time, &QToolButton::clicked, this, &TFrm_textedit::Btn_timeClick);
    connect(ui->btn_randompos, &QToolButton::clicked, this, &TFrm_textedit::Btn_randomposClick);
    connect(ui->btn_noeq, &QToolButton::clicked, this, &TFrm_textedit::Btn_noeqClick);
    connect(ui->btn_null, &QToolButton::clicked, this, &TFrm_textedit::Btn_nullClick);
    connect(ui->btn_step, &QToolButton::clicked, this, &TFrm_textedit::Btn_stepClick);
    connect(ui->btn_subloop, &QToolButton::clicked, this, &TFrm_textedit::Btn_subloopClick);
    connect(ui->btn_ok, &QPushButton::clicked, this, &TFrm_textedit::Btn_okClick);
    connect(ui->btn_cancel, &QPushButton::clicked, this, &QDialog::reject);

    // For list addresses the field is kept short and the preview takes the spare height.
    // textChanged is connected before setPlainText, so the first preview is filled at once.
    if (m_mode == TextEditMode::ListAddress) {
        ui->mem_text->setFixedHeight(72);
        ui->lay_main->setStretchFactor(ui->grp_preview, 1);
        connect(ui->mem_text, &QPlainTextEdit::textChanged, this, &TFrm_textedit::updatePreview);
        ui->mem_text->setPlainText(text.isEmpty() ? QStringLiteral("http://") : toField(text));
        ui->mem_text->selectAll();
    } else {
        ui->grp_preview->hide();
        ui->mem_text->setPlainText(toField(text));
        ui->mem_text->moveCursor(QTextCursor::End);
    }
    ui->mem_text->setFocus();
    KeepWindowSize(this, QStringLiteral("textedit"));
}

TFrm_textedit::~TFrm_textedit() = default;

QString TFrm_textedit::text() const
{
    return ui->mem_text->toPlainText().replace(u'\n', QStringLiteral("\r\n"));
}

QPlainTextEdit* TFrm_textedit::textField() const
{
    return ui->mem_text;
}

QString TFrm_textedit::previewText() const
{
    return ui->mem_preview->toPlainText();
}

void TFrm_textedit::insertAtCursor(const QString& marker)
{
    // An empty marker is ignored and leaves the text and focus as they are.
    if (marker.isEmpty())
        return;
    ui->mem_text->insertPlainText(marker);
    ui->mem_text->setFocus();
}

void TFrm_textedit::replaceAll(const QString& text)
{
    // Unlike insertAtCursor, this replaces the whole text; an empty text is ignored.
    if (text.isEmpty())
        return;
    ui->mem_text->setPlainText(text);
    ui->mem_text->moveCursor(QTextCursor::End);
    ui->mem_text->setFocus();
}

void TFrm_textedit::Btn_paraClick()
{
    const QString current = ui->mem_text->toPlainText();
    // Inserts the first number from 1 to 9 not yet in the text, matched without case; a bare
    // <%itemdata%> counts as 1. Example: a text with <%itemdata%> and <%itemdata2%> gets
    // <%itemdata3%>.
    for (int n = 1; n <= 9; ++n) {
        const QString marker = QStringLiteral("<%itemdata%1%>").arg(n);
        const bool used
            = ContainsNoCase(current, marker) || (n == 1 && ContainsNoCase(current, u"<%itemdata%>"));
        if (!used) {
            insertAtCursor(marker);
            return;
        }
    }
    MessageBox::information(this, QStringLiteral("不能插入更多参数标记"));
}

void TFrm_textedit::Btn_randomClick()
{
    insertAtCursor(
        BuildMarker(MarkerKind::Random, AskInput(this, 2, QStringLiteral("请填写随机选取范围："))));
}

void TFrm_textedit::Btn_timeClick()
{
    insertAtCursor(BuildMarker(MarkerKind::Time, AskInput(this, 5, QStringLiteral("请设置时间格式："))));
}

void TFrm_textedit::Btn_randomposClick()
{
    // Only one such marker per text: any "<%p=" in the text, in any case, blocks a second.
    if (ContainsNoCase(ui->mem_text->toPlainText(), u"<%p=")) {
        MessageBox::information(this, QStringLiteral("此标记已存在，不能重复插入"));
        return;
    }
    insertAtCursor(
        BuildMarker(MarkerKind::RandomPos, AskInput(this, 6, QStringLiteral("请设置定位次数范围："))));
}

void TFrm_textedit::Btn_noeqClick()
{
    // NoEq and null markers replace the whole text instead of being inserted.
    replaceAll(BuildMarker(
        MarkerKind::NoEq, AskInput(this, 2, QStringLiteral("当原文不等于以下取值之一时将被替换："))));
}

void TFrm_textedit::Btn_nullClick()
{
    replaceAll(QStringLiteral("<%null%>"));
}

void TFrm_textedit::Btn_stepClick()
{
    insertAtCursor(BuildMarker(MarkerKind::Step, AskInput(this, 3, QStringLiteral("请设置各栏数值："))));
}

void TFrm_textedit::Btn_subloopClick()
{
    // The same one-per-text rule holds, checked with "<%l=".
    if (ContainsNoCase(ui->mem_text->toPlainText(), u"<%l=")) {
        MessageBox::information(this, QStringLiteral("此标记已存在，不能重复插入"));
        return;
    }
    insertAtCursor(BuildMarker(MarkerKind::StepLoop, AskInput(this, 4, QStringLiteral("请设置各栏数值："))));
}

void TFrm_textedit::Btn_okClick()
{
    // Replacement texts are accepted without a marker check.
    if (m_mode == TextEditMode::TidyReplace) {
        accept();
        return;
    }
    const QString current = ui->mem_text->toPlainText();
    // CheckMarkerUse gets 1 for TidyFind and 3 for any other mode that reaches here.
    const TPosMsg fault = CheckMarkerUse(current, m_mode == TextEditMode::TidyFind ? 1 : 3);
    // fault.X of zero or less means no fault.
    if (fault.X <= 0) {
        accept();
        return;
    }
    // On a fault the cursor selects from fault.X - 1 for fault.Y characters, capped at the text's
    // end, and the window stays open. Example: X 5, Y 3 selects the 5th to 7th characters.
    QTextCursor cursor = ui->mem_text->textCursor();
    cursor.setPosition(fault.X - 1);
    cursor.setPosition(std::min<int>(fault.X - 1 + fault.Y, int(current.size())), QTextCursor::KeepAnchor);
    ui->mem_text->setTextCursor(cursor);
    ui->mem_text->setFocus();
    // TidyFind shows a fixed message; other modes append fault.Msg.
    MessageBox::information(this,
        m_mode == TextEditMode::TidyFind ? QStringLiteral("标记使用错误，请修改")
                                         : QStringLiteral("标记使用错误") + fault.Msg);
}

void TFrm_textedit::updatePreview()
{
    // Control characters are trimmed before previewing. CR LF in the result becomes LF for the
    // field, and one trailing break is dropped so the preview has no empty last line.
    QString lines = PreviewListAddresses(TrimControl(ui->mem_text->toPlainText()), kPreviewMax);
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (lines.endsWith(u'\n'))
        lines.chop(1);
    ui->mem_preview->setPlainText(lines);
}

} // namespace qx
