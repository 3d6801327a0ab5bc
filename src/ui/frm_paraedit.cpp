/*
 * Edits a parameter value in a plain-text field with a fixed-width font. Line breaks are shown as
 * LF and handed back as CR LF. The data, random and time buttons ask for a marker argument through
 * AskInput in modes 1, 2 and 5. The marker built from it is inserted at the cursor. "确定" runs
 * CheckMarkerUse and either accepts or selects the faulty span and keeps the window open.
 */
#include "ui/frm_paraedit.h"

#include "tags/rulepatterns.h"
#include "ui/messagebox.h"
#include "ui/tagedit.h"
#include "ui/windowsize.h"
#include "ui_frm_paraedit.h"

#include <QFontDatabase>
#include <QTextCursor>

namespace qx {

TFrm_paraedit::TFrm_paraedit(QWidget* parent, const QString& value)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TFrm_paraedit>())
{
    ui->setupUi(this);
    ui->mem_value->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    QString shown = value;
    // CR LF must be replaced first; otherwise each CR LF pair would turn into two line breaks.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(u'\r', u'\n');
    ui->mem_value->setPlainText(shown);
    ui->mem_value->moveCursor(QTextCursor::End);

    connect(ui->btn_data, &QToolButton::clicked, this, [this] {
        insertAtCursor(
            BuildMarker(MarkerKind::Data, AskInput(this, 1, QStringLiteral("请填写采集规则数据项名称："))));
    });
    connect(ui->btn_random, &QToolButton::clicked, this, [this] {
        insertAtCursor(
            BuildMarker(MarkerKind::Random, AskInput(this, 2, QStringLiteral("请填写随机选取范围："))));
    });
    connect(ui->btn_time, &QToolButton::clicked, this, [this] {
        insertAtCursor(BuildMarker(MarkerKind::Time, AskInput(this, 5, QStringLiteral("请设置时间格式："))));
    });
    connect(ui->btn_ok, &QPushButton::clicked, this, &TFrm_paraedit::Btn_okClick);
    connect(ui->btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    KeepWindowSize(this, QStringLiteral("paraedit"));
}

TFrm_paraedit::~TFrm_paraedit() = default;

QString TFrm_paraedit::value() const
{
    // Lines are joined by CR LF with none after the last: the value is posted
    // as it stands, and "3" typed here must go out as "3", as it does when
    // typed into the cell. A break after the last line only ended that line.
    QString text = ui->mem_value->toPlainText();
    // Only one trailing break is dropped. For example, "a\nb\n" becomes "a\r\nb", and "a\n\n"
    // becomes "a\r\n".
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text.replace(u'\n', QStringLiteral("\r\n"));
}

QPlainTextEdit* TFrm_paraedit::valueField() const
{
    return ui->mem_value;
}

void TFrm_paraedit::showEvent(QShowEvent* event)
{
    // The focus is set after the base show, so it lands on the field once the window is visible.
    QDialog::showEvent(event);
    ui->mem_value->setFocus();
}

void TFrm_paraedit::insertAtCursor(const QString& marker)
{
    // An empty marker inserts nothing and leaves the focus where it is.
    if (marker.isEmpty())
        return;
    ui->mem_value->insertPlainText(marker);
    ui->mem_value->setFocus();
}

void TFrm_paraedit::Btn_okClick()
{
    const QString current = ui->mem_value->toPlainText();
    const TPosMsg fault = CheckMarkerUse(current, 2);
    // fault.X is a 1-based start position and fault.Y a length, and X of 0 or less means no fault.
    // For example, X 5 and Y 3 select the 0-based characters 4 to 6. The end is clamped to the
    // text length.
    if (fault.X <= 0) {
        accept();
        return;
    }
    QTextCursor cursor = ui->mem_value->textCursor();
    cursor.setPosition(fault.X - 1);
    cursor.setPosition(std::min<int>(fault.X - 1 + fault.Y, int(current.size())), QTextCursor::KeepAnchor);
    ui->mem_value->setTextCursor(cursor);
    ui->mem_value->setFocus();
    MessageBox::information(this, QStringLiteral("标记使用错误，请修改"));
}

} // namespace qx
