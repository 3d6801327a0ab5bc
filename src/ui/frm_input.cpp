/*
 * Shows a dialog with one input page chosen by a mode from 1 to 7; any other mode becomes 1.
 * value() reads that page back as a single string. In modes 3 and 4 the two counter fields are
 * guarded by eventFilter and checkNumberField. These keep the last whole-number text of each field
 * in m_goodStart and m_goodEnd and restore it when the text is not a whole number. "确定" checks
 * both fields again before accepting. AskPassword runs mode 1 modally with its typing hidden and
 * returns nothing when the dialog is cancelled.
 */
#include "ui/frm_input.h"

#include "ui/messagebox.h"
#include "ui/modaldriver.h"
#include "ui_frm_input.h"

#include <QEvent>
#include <QPushButton>
#include <QRegularExpressionValidator>

namespace qx {
namespace {

// True only for a non-empty run of ASCII digits that also fits a qint64. For example "007" passes,
// while "" and "-3" fail.
bool isWholeNumber(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    bool ok = false;
    // A string of digits only fails here on overflow, so this rejects values above the qint64
    // maximum.
    text.toLongLong(&ok);
    return ok;
}

} // namespace

// A mode outside 1 to 7, such as 0 or 9, is turned into 1 before the page is chosen.
Tfrm_input::Tfrm_input(QWidget* parent, int mode, const QString& prompt, const QStringList& list)
    : QDialog(parent)
    , ui(std::make_unique<Ui::Tfrm_input>())
    , m_mode(mode < 1 || mode > 7 ? 1 : mode)
{
    ui->setupUi(this);
    ui->lbl_prompt->setText(prompt);

    QWidget* page = nullptr;
    switch (m_mode) {
    case 1:
        page = ui->page_line;
        break;
    case 2:
        page = ui->page_memo;
        break;
    case 3:
    case 4:
        page = ui->page_step;
        break;
    case 5:
        page = ui->page_time;
        break;
    case 6:
        page = ui->page_pos;
        break;
    default:
        // Mode 7 and nothing else reaches this branch, because m_mode is already limited to 1 to
        // 7.
        page = ui->page_list;
        break;
    }
    // Only the mode's page stays, so the window takes that page's size.
    for (QWidget* other :
        {ui->page_line, ui->page_memo, ui->page_step, ui->page_time, ui->page_pos, ui->page_list}) {
        if (other != page) {
            // Removing the other pages from the stack, and not only hiding them, keeps their size
            // hints out of the stack's own size.
            ui->stack->removeWidget(other);
            other->hide();
        }
    }
    ui->stack->setCurrentWidget(page);

    // Mode 4 ticks the loop box and locks it, so value() in this mode always begins with "loop,".
    if (m_mode == 4) {
        ui->chk_loop->setChecked(true);
        ui->chk_loop->setEnabled(false);
    }
    // The counter's text keeps its leading zeros (they set the padding width),
    // so the fields stay text fields that take digits only.
    const QRegularExpression digits(QStringLiteral("[0-9]{0,18}"));
    for (QLineEdit* edit : {ui->edt_start, ui->edt_end}) {
        // The validator is parented to its field and goes with it. The event filter lets focus
        // loss on these fields reach eventFilter.
        edit->setValidator(new QRegularExpressionValidator(digits, edit));
        edit->installEventFilter(this);
    }
    // Seeds the last good text with what the form starts with. checkNumberField falls back to "1"
    // if this text is not a whole number.
    m_goodStart = ui->edt_start->text();
    m_goodEnd = ui->edt_end->text();

    // Each button on the time page that has a non-empty "code" property inserts that code. Buttons
    // without the property get no connection.
    for (QPushButton* button : ui->page_time->findChildren<QPushButton*>()) {
        const QString code = button->property("code").toString();
        if (!code.isEmpty())
            connect(button, &QPushButton::clicked, this, [this, code] { insertTimeCode(code); });
    }
    ui->lst_items->addItems(list);
    // Selecting the first row means that accepting without a click still returns an item. With an
    // empty list, value() returns an empty string.
    if (!list.isEmpty())
        ui->lst_items->setCurrentRow(0);

    connect(ui->btn_ok, &QPushButton::clicked, this, &Tfrm_input::Btn_okClick);
    connect(ui->btn_cancel, &QPushButton::clicked, this, &QDialog::reject);

    switch (m_mode) {
    case 1:
        ui->edt_line->setFocus();
        break;
    case 2:
        ui->mem_text->setFocus();
        break;
    case 3:
    case 4:
        ui->edt_start->setFocus();
        ui->edt_start->selectAll();
        break;
    case 5:
        ui->mem_time->setFocus();
        break;
    case 6:
        ui->spn_min->setFocus();
        break;
    default:
        ui->lst_items->setFocus();
        break;
    }
    // Runs after the unused pages are removed, so the window shrinks to the one page left.
    adjustSize();
}

Tfrm_input::~Tfrm_input() = default;

void Tfrm_input::hideTyping()
{
    ui->edt_line->setEchoMode(QLineEdit::Password);
}

std::optional<QString> AskPassword(QWidget* parent, const QString& prompt)
{
    Tfrm_input window(parent, 1, prompt);
    // Switched on before the dialog runs, so no typed character is ever shown.
    window.hideTyping();
    if (ExecModal(window) != QDialog::Accepted)
        return std::nullopt;
    return window.value();
}

QString Tfrm_input::value() const
{
    switch (m_mode) {
    case 1:
        return ui->edt_line->text();
    case 2:
        return ui->mem_text->toPlainText();
    case 3:
    case 4: {
        // The start text is used twice and the step is written as a whole number. For example,
        // loop on, start "001", end "100" and step 1 give "loop,001,100,1,001".
        const QString start = ui->edt_start->text();
        return (ui->chk_loop->isChecked() ? QStringLiteral("loop,") : QStringLiteral("noloop,")) + start
            + u',' + ui->edt_end->text() + u',' + QString::number(qint64(ui->spn_step->value())) + u','
            + start;
    }
    case 5:
        return ui->mem_time->toPlainText();
    case 6: {
        const int a = ui->spn_min->value();
        const int b = ui->spn_max->value();
        // The smaller value always comes first. For example, 5 and 3 give "3-5", and 4 and 4 give
        // "4".
        if (a == b)
            return QString::number(a);
        return QString::number(std::min(a, b)) + u'-' + QString::number(std::max(a, b));
    }
    default: {
        const QListWidgetItem* item = ui->lst_items->currentItem();
        // The result is empty when there is no current item or the current item is not selected.
        return item && item->isSelected() ? item->text() : QString();
    }
    }
}

bool Tfrm_input::checkNumberField(QLineEdit* edit)
{
    // Any field other than edt_start is treated as the end field.
    QString& good = edit == ui->edt_start ? m_goodStart : m_goodEnd;
    if (isWholeNumber(edit->text())) {
        good = edit->text();
        return true;
    }
    // Falls back to "1" when the stored text is itself not a whole number, for example an empty
    // starting text.
    edit->setText(isWholeNumber(good) ? good : QStringLiteral("1"));
    MessageBox::information(this, QStringLiteral("此处必须为数字"));
    return false;
}

bool Tfrm_input::eventFilter(QObject* watched, QEvent* event)
{
    // Leaving with the window's own buttons or another field; a focus change
    // to the message box itself must not check twice.
    if (event->type() == QEvent::FocusOut && (watched == ui->edt_start || watched == ui->edt_end)
        && isVisible()) {
        // The test above limits watched to the two counter fields, so the cast matches their type.
        auto* edit = static_cast<QLineEdit*>(watched);
        // A bad text is restored with a message. A good text only becomes the new last-good value.
        if (!isWholeNumber(edit->text()))
            checkNumberField(edit);
        else
            (edit == ui->edt_start ? m_goodStart : m_goodEnd) = edit->text();
    }
    // The event always continues to the field; the filter never consumes it.
    return QDialog::eventFilter(watched, event);
}

void Tfrm_input::Btn_okClick()
{
    // Enter may press "确定" while a number field still has the focus.
    if ((m_mode == 3 || m_mode == 4) && (!checkNumberField(ui->edt_start) || !checkNumberField(ui->edt_end)))
        return;
    accept();
}

void Tfrm_input::insertTimeCode(const QString& code)
{
    // Inserts at the cursor and gives the focus back to the field, so several codes can be added
    // one after another.
    ui->mem_time->insertPlainText(code);
    ui->mem_time->setFocus();
}

} // namespace qx
