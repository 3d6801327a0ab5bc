/*
 * The keyword rule editor: the catalogue tree of keyword rules beside tabs for keywords, sensitive
 * words, the synonym table, paragraph shuffling and the watermark. The constructor passes the
 * window's parts to RuleEditorWindow and then wires the widgets. After that the base class drives
 * readRow, showRow, collectRow and writeRow around the in-memory row m_row. Most columns move
 * between row and widgets through bindings(), while imgwz, imgalpha and the random-position flag
 * inside configs are handled by hand. The watermark picture is kept in m_mark and previewed at the
 * opacity set by the alpha slider.
 */
#include "ui/frm_pz_key.h"

#include "core/catalogue.h"
#include "core/datamodule.h"
#include "core/keyrule.h"
#include "core/loaders.h"
#include "text/lines.h"
#include "ui/catalogtree.h"
#include "ui/messagebox.h"
#include "ui/ruleeditor.h"
#include "ui/tagedit.h"
#include "ui_frm_pz_key.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImageReader>
#include <QPainter>
#include <QRadioButton>
#include <QSignalBlocker>

#include <algorithm>

namespace qx {
namespace {

// The memo columns are stored with CRLF line breaks, while QPlainTextEdit works with bare LF.
const QString kCrLf = QStringLiteral("\r\n");

// Ties a help tool button, found by object name, to the UTF-8 title and text of its help dialog.
struct HelpTopic {
    const char* button;
    const char* title;
    const char* text;
};

// setupHelp wires each entry; an entry whose button is not on the form is skipped.
const HelpTopic kHelpTopics[] = {
    {"H_key", "帮助：中间配置-关键词",
        "填写关键词后，只采集标题或正文中含有其中任一关键词的文章；不填则不限制。\r\n"
        "关键词是普通文字，不能使用规则标记。\r\n"
        "每行一个关键词。"},
    {"H_mg", "帮助：中间配置-敏感词",
        "标题含有任一标题敏感词的文章不采集；正文含有任一正文敏感词的文章不发布。\r\n"
        "敏感词是普通文字，不能使用规则标记。\r\n"
        "每行一个敏感词。"},
    {"H_synword", "帮助：中间配置-替换词表",
        "替换词表用来改写数据项的内容，每行一个词条：\r\n"
        "旧词=新词：旧词换成新词；\r\n"
        "旧词=新词1=新词2…=新词N：旧词换成随机选出的一个新词；\r\n"
        "旧词后面只跟一个分隔符：删除旧词。\r\n"
        "词条末尾的空格会被去掉，所以以空格结尾的新词要在后面再写一个分隔符，这个结尾的分隔符不会产生空的选项"
        "。\r\n"
        "分隔符默认是“=”；在“词间分隔符”中填写1到5个字符时，用它代替“=”。"},
    {"H_usenum", "帮助：中间配置-词条使用数",
        "每篇文章从词表中随机抽取多少个词条来使用。\r\n"
        "为0时使用整个词表。"},
    {"H_psort", "帮助：中间配置-段落乱序",
        "把用“<p>”或“<br>”分开的段落打乱顺序。\r\n"
        "强度0到10，0为不使用；少于30个字符的内容不处理。\r\n"
        "乱序在词表替换之后进行。"},
    {"H_mark", "帮助：水印设置",
        "只有采集规则启用了文件下载时，水印才起作用。\r\n"
        "标志图片最好使用GIF或PNG图片。"},
};

// Collapses CRLF first so existing pairs do not become CR CR LF, then expands every LF:
// "a\r\nb\nc" becomes "a\nb\nc" and then "a\r\nb\r\nc".
QString toColumn(const QString& text)
{
    QString t = text;
    t.replace(kCrLf, QStringLiteral("\n"));
    t.replace(QLatin1Char('\n'), kCrLf);
    return t;
}

// Shows the text with LF breaks and replaces it only when it differs, so an equal text emits no
// textChanged and keeps the cursor.
void setMemo(QPlainTextEdit* m, const QString& text)
{
    QString t = text;
    t.replace(kCrLf, QStringLiteral("\n"));
    if (m->toPlainText() != t)
        m->setPlainText(t);
}

} // namespace

// The window is built first and init() runs on it; EditorIfReady gets both the window and the
// result of init().
TFrm_pz_key* TFrm_pz_key::create(DataModule& dm, QWidget* parent)
{
    auto* w = new TFrm_pz_key(dm, parent);
    return EditorIfReady(w, w->init(), parent);
}

TFrm_pz_key::TFrm_pz_key(DataModule& dm, QWidget* parent)
    : RuleEditorWindow(dm, parent)
    , m_ui(std::make_unique<Ui::TFrm_pz_key>())
{
    // setupUi must come first, because setParts, the setup steps and the findChild lookups below
    // need the form's children.
    m_ui->setupUi(this);
    setParts({.kind = CatalogueKind::Key,
        .layoutKey = QStringLiteral("key"),
        .treeHost = m_ui->P_tree,
        .splitter = m_ui->SP_main,
        .treeWidth = 200,
        .name = m_ui->L_name,
        .tabs = m_ui->PC_main,
        .newRule = m_ui->Btn_new,
        .ok = m_ui->Btn_ok,
        .cancel = m_ui->Btn_cancel,
        .apply = m_ui->Btn_apply});
    setupControls();
    setupHelp();
    connectChanges();
}

TFrm_pz_key::~TFrm_pz_key() = default;

// --- controls ------------------------------------------------------------------

void TFrm_pz_key::setupControls()
{
    Ui::TFrm_pz_key& u = *m_ui;
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    u.E_wordsplit->setFont(mono);
    u.PC_main->setCurrentIndex(0);
    u.L_preview->setBackgroundRole(QPalette::Base);
    u.L_preview->setAutoFillBackground(true);

    connect(u.Btn_browse, &QPushButton::clicked, this, [this] {
        // A cancelled dialog keeps the picture; "清除" is the way to drop it.
        const QString path = QFileDialog::getOpenFileName(this, QString(), QString(),
            QStringLiteral("图片 (*.png *.gif *.jpg *.jpeg *.bmp);;所有文件 (*.*)"));
        if (!path.isEmpty())
            chooseMarkFile(path);
    });
    // An empty path makes chooseMarkFile empty the file field and drop the picture.
    connect(u.Btn_clearmark, &QPushButton::clicked, this, [this] { chooseMarkFile(QString()); });
    connect(u.Btn_importword, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(
            this, QString(), QString(), QStringLiteral("文本文件 (*.txt);;所有文件 (*.*)"));
        if (!path.isEmpty())
            importWordTable(path);
    });
    connect(u.Btn_exportword, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, QString(), QStringLiteral("伪原创词表.txt"),
            QStringLiteral("文本文件 (*.txt);;所有文件 (*.*)"));
        if (!path.isEmpty())
            exportWordTable(path);
    });
}

void TFrm_pz_key::setupHelp()
{
    for (const HelpTopic& t : kHelpTopics) {
        auto* b = findChild<QToolButton*>(QString::fromLatin1(t.button));
        if (!b)
            continue;
        const QString title = QString::fromUtf8(t.title);
        const QString text = QString::fromUtf8(t.text);
        // Title and text are captured by value, so each button keeps its own strings after this
        // loop's locals are gone.
        connect(b, &QToolButton::clicked, this, [title, text] { ShowHelp(title, text); });
    }
}

void TFrm_pz_key::connectChanges()
{
    Ui::TFrm_pz_key& u = *m_ui;
    auto changed = [this] { modified(); };
    for (QPlainTextEdit* m : {u.M_key_title, u.M_key_content, u.M_mg_title, u.M_mg_content, u.M_synword})
        connect(m, &QPlainTextEdit::textChanged, this, changed);
    connect(u.M_synword, &QPlainTextEdit::textChanged, this, &TFrm_pz_key::updateCounter);
    connect(u.E_wordsplit, &QLineEdit::textChanged, this, changed);
    // Trimming on editingFinished sets the text only when it changed, which in turn fires
    // textChanged and marks the rule modified.
    connect(u.E_wordsplit, &QLineEdit::editingFinished, this, [this] {
        const QString t = m_ui->E_wordsplit->text().trimmed();
        if (t != m_ui->E_wordsplit->text())
            m_ui->E_wordsplit->setText(t);
    });
    for (QSpinBox* s : {u.E_usenum, u.E_psortlevel})
        connect(s, &QSpinBox::valueChanged, this, changed);
    for (QDoubleSpinBox* s : {u.E_logow, u.E_logoh})
        connect(s, &QDoubleSpinBox::valueChanged, this, changed);
    for (QCheckBox* c : {u.C_imgmark, u.C_imgwzrandom})
        connect(c, &QCheckBox::toggled, this, changed);
    // The nine position buttons R_wz1 to R_wz9 write imgwz straight into m_row. clicked fires only
    // on user action, not on setChecked, so showRow does not mark the rule changed. With no rule
    // selected (m_id <= 0) a click is ignored.
    for (int i = 1; i <= 9; ++i) {
        auto* r = findChild<QRadioButton*>(QStringLiteral("R_wz%1").arg(i));
        connect(r, &QRadioButton::clicked, this, [this, i] {
            if (m_id <= 0)
                return;
            m_row[QStringLiteral("imgwz")] = i;
            modified();
        });
    }
    // The label and preview always follow the slider, but the row changes only on a user edit of a
    // selected rule.
    connect(u.TB_alpha, &QSlider::valueChanged, this, [this](int v) {
        m_ui->L_alphavalue->setText(QString::number(v));
        updatePreview();
        if (m_loading || m_id <= 0)
            return;
        m_row[QStringLiteral("imgalpha")] = v;
        modified();
    });
    // Each change of the path, typed or set, reloads the picture and refreshes the preview.
    connect(u.E_imgmarkfilename, &QLineEdit::textChanged, this, [this](const QString& path) {
        loadMarkPicture(path);
        modified();
    });
}

void TFrm_pz_key::updateCounter()
{
    // Counts the synonym entries as SplitLines sees them, so the total matches what the table
    // holds as lines.
    m_ui->L_count->setText(
        QStringLiteral("共计：") + QString::number(SplitLines(m_ui->M_synword->toPlainText()).size()));
}

// --- the watermark picture ------------------------------------------------------

void TFrm_pz_key::chooseMarkFile(const QString& path)
{
    // The field would cut a longer path short, and a cut path names another file.
    if (path.size() > kImgmarkfilenameMax) {
        // The path is refused before any state changes, so the old picture and path stay.
        MessageBox::information(this,
            QStringLiteral("水印标志图片的路径不能超过") + QString::number(kImgmarkfilenameMax)
                + QStringLiteral("个字符，请换一个位置存放该图片"));
        return;
    }
    // A new non-empty picture starts at full opacity; clearing leaves the slider where it was.
    m_mark = QPixmap();
    m_ui->L_preview->clear();
    if (!path.isEmpty())
        m_ui->TB_alpha->setValue(kImgalphaMax);
    m_ui->E_imgmarkfilename->setText(path);
    loadMarkPicture(path);
}

void TFrm_pz_key::loadMarkPicture(const QString& path)
{
    m_mark = QPixmap();
    // A missing file or an unreadable image leaves m_mark null, which empties the preview.
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        QImageReader reader(path);
        const QImage image = reader.read();
        if (!image.isNull())
            m_mark = QPixmap::fromImage(image);
    }
    updatePreview();
}

QPixmap TFrm_pz_key::preview() const
{
    if (m_mark.isNull())
        return {};
    // Draws the mark on a transparent canvas at slider / kImgalphaMax opacity: a slider at half of
    // kImgalphaMax gives 0.5.
    QPixmap out(m_mark.size());
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setOpacity(m_ui->TB_alpha->value() / double(kImgalphaMax));
    p.drawPixmap(0, 0, m_mark);
    p.end();
    return out;
}

void TFrm_pz_key::updatePreview()
{
    const QPixmap shown = preview();
    if (shown.isNull()) {
        m_ui->L_preview->clear();
        return;
    }
    // Scales down, keeping proportions, only when the picture is larger than the label's content
    // area; a smaller picture is shown at its real size.
    const QSize room = m_ui->L_preview->contentsRect().size();
    m_ui->L_preview->setPixmap(shown.width() > room.width() || shown.height() > room.height()
            ? shown.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            : shown);
}

// --- the synonym table file -----------------------------------------------------

void TFrm_pz_key::importWordTable(const QString& path)
{
    QString text;
    // Nothing happens with no rule selected, a path that is not a file, or a failed read.
    if (m_id <= 0 || !QFileInfo(path).isFile() || !ReadWordTable(path, text))
        return;
    // Re-joined with CRLF; setMemo shows it with LF, and the textChanged it raises updates the
    // counter and marks the rule modified.
    setMemo(m_ui->M_synword, SplitLines(text).join(kCrLf));
}

void TFrm_pz_key::exportWordTable(const QString& path)
{
    // The file gets the same CRLF breaks as the stored column.
    WriteWordTable(path, toColumn(m_ui->M_synword->toPlainText()));
}

// --- loading and saving ---------------------------------------------------------

bool TFrm_pz_key::readRow(int id, QVariantMap& row)
{
    return ReadKeyColumns(m_dm, id, row);
}

ColumnBindings TFrm_pz_key::bindings() const
{
    const Ui::TFrm_pz_key& u = *m_ui;
    // Each entry pairs a column with its widget; the Bound kind decides how the value is shown and
    // read back, e.g. wordsplit is trimmed.
    return {
        {"key_title", u.M_key_title, Bound::Memo},
        {"key_content", u.M_key_content, Bound::Memo},
        {"mg_title", u.M_mg_title, Bound::Memo},
        {"mg_content", u.M_mg_content, Bound::Memo},
        {"synword", u.M_synword, Bound::Memo},
        {"wordsplit", u.E_wordsplit, Bound::Trimmed},
        {"usenum", u.E_usenum, Bound::Number},
        {"psortlevel", u.E_psortlevel, Bound::Number},
        {"imgmark", u.C_imgmark, Bound::Check},
        {"imgmarkfilename", u.E_imgmarkfilename, Bound::Text},
        {"logow", u.E_logow, Bound::Decimal},
        {"logoh", u.E_logoh, Bound::Decimal},
    };
}

void TFrm_pz_key::showRow()
{
    Ui::TFrm_pz_key& u = *m_ui;
    const QVariantMap& row = m_row;
    auto text = [&row](const char* c) { return row.value(QString::fromLatin1(c)).toString(); };
    auto integer = [&row](const char* c) { return row.value(QString::fromLatin1(c)).toLongLong(); };
    // The bound columns are shown first; the position, alpha and random flag are not bound and
    // follow by hand.
    ShowBoundColumns(bindings(), row);
    updateCounter();
    // MarkPosition turns the stored imgwz into the number of the position button to check.
    const int wz = MarkPosition(static_cast<int>(integer("imgwz")));
    findChild<QRadioButton*>(QStringLiteral("R_wz%1").arg(wz))->setChecked(true);
    u.C_imgwzrandom->setChecked(ConfigsImgwzrandom(text("configs")));
    // Clamped to the slider's range 0..kImgalphaMax, so an out-of-range stored value cannot reach
    // the slider.
    u.TB_alpha->setValue(static_cast<int>(std::clamp<qlonglong>(integer("imgalpha"), 0, kImgalphaMax)));
    // Loaded explicitly so the preview follows the row even when the path field kept its text and
    // sent no textChanged.
    loadMarkPicture(text("imgmarkfilename"));
}

void TFrm_pz_key::collectRow()
{
    Ui::TFrm_pz_key& u = *m_ui;
    // The previous m_loading is restored rather than cleared, so a call made during loading leaves
    // the flag set.
    const bool was = m_loading;
    m_loading = true; // tidying the lists on screen is not an edit
    // Only the title keywords and both sensitive-word lists are tidied; content keywords and the
    // synonym table are collected as typed.
    for (QPlainTextEdit* m : {u.M_key_title, u.M_mg_title, u.M_mg_content})
        setMemo(m, TidyLineList(m->toPlainText()));
    u.E_wordsplit->setText(u.E_wordsplit->text().trimmed());
    m_loading = was;
    CollectBoundColumns(bindings(), m_row);
    // `imgwz` is stored by the position buttons themselves: a rule nobody
    // placed keeps its value (shown as 正中).
    m_row[QStringLiteral("imgalpha")] = u.TB_alpha->value();
    // The random-position flag lives inside the configs text; the rest of that text is kept as it
    // was.
    m_row[QStringLiteral("configs")] = ConfigsWithImgwzrandom(
        m_row.value(QStringLiteral("configs")).toString(), u.C_imgwzrandom->isChecked());
}

bool TFrm_pz_key::writeRow()
{
    // On a failed save the row stays in memory and false is returned after the user is told.
    if (SaveKeyColumns(m_dm, m_id, m_row))
        return true;
    MessageBox::information(this, QStringLiteral("数据保存失败，请确认没有其他应用程序打开数据库！"));
    return false;
}

} // namespace qx
