/*
 * Proposes a collection rule from a list page address. Btn_analyseClick brackets analyse with the
 * controller's begin and end and with the stop flag cleared. analyse reads the list page, gets a
 * list proposal, reads one article plus a few samples, and gets an article proposal, showing each
 * in editable fields. cutList and cutArticle re-cut the fetched pages with whatever the fields
 * hold now. ruleRow merges those edits back into copies of the proposals, and Btn_okClick checks
 * the row and stores it. m_busy guards every handler, because fetching pumps events, and a done()
 * that arrives mid-fetch waits in m_pendingDone.
 */
#include "ui/frm_wizard.h"

#include "core/catalogue.h"
#include "core/datamodule.h"
#include "core/processwide.h"
#include "core/records.h"
#include "engine/articlestage.h"
#include "engine/controller.h"
#include "engine/liststage.h"
#include "net/transfer.h"
#include "ruletext/proposedrule.h"
#include "ui/frm_work.h"
#include "ui_frm_wizard.h"

#include <QFontDatabase>
#include <QHeaderView>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTextBlock>
#include <QUrl>

namespace qx {

namespace {

// How many entries of the list the table shows.
constexpr int kShownLinks = 10;
// How many more articles of the list are read besides the one shown: they
// tell the site's template from the one page's text.
constexpr int kSampleArticles = 2;

// Joins the body's start and end marks into one rule in bodyRule; ruleRow splits on it again, and
// a title rule must contain it.
const QString kContentMarker = QStringLiteral("<%content%>");

// Marks around the body in the page, kept through the text conversion to
// find the body's span in the page's text. Private-use characters: a page
// that carries them itself only loses the highlight.
constexpr QChar kBodyBegin(0xE000);
constexpr QChar kBodyEnd(0xE001);

// The same parent walk as the trial window; null when the wizard is not under the main window, and
// the controller is then left alone.
TFrm_work* wizardMainWindow(QWidget* widget)
{
    for (QObject* o = widget; o; o = o->parent()) {
        if (auto* main = qobject_cast<TFrm_work*>(o))
            return main;
    }
    return nullptr;
}

// "规则向导：" and the site's host, without the characters a rule name may not hold.
QString wizardRuleName(const QString& listAddress)
{
    // An address with no host gives just "规则向导：".
    QString host = QUrl(listAddress).host();
    host.remove(QRegularExpression(QStringLiteral("[<>=\\[\\]/@%]")));
    return QStringLiteral("规则向导：") + host;
}

// Edit boxes hold LF only, so proposals are shown with CRLF turned into LF; editedField compares
// against this same form.
QString shownField(const QString& value)
{
    QString t = value;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t;
}

// A rule field as the user left it. The proposals are literal pieces of the
// page, line breaks included; an edit box gives "\n" only, so an untouched
// field keeps the proposal's text and an edited one gets the page's own
// line breaks back.
QString editedField(const QString& shown, const QString& proposed, const QString& page)
{
    // An untouched box returns the proposal exactly, CRLF included. If "a\r\nb" is shown as "a\nb"
    // and left alone, the result is "a\r\nb"; if it is edited to "a\nc" on a page that has CRLF,
    // the result is "a\r\nc".
    if (shown == shownField(proposed))
        return proposed;
    QString value = shown;
    if (page.contains(QStringLiteral("\r\n")))
        value.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return value;
}

QString wizardPaginationText(const extract::PaginationProposal& p)
{
    // Only modes 1 and 2 get a description; any other mode reads as no pagination found.
    if (p.mode == 1)
        return QStringLiteral("采集方式：分页链接，共见 %1 个分页，最大分页数 %2")
            .arg(p.pages.size())
            .arg(p.pageLimit);
    if (p.mode == 2)
        return QStringLiteral("逻辑方式：%1（%2 至 %3）").arg(p.addressPattern, p.startNumber, p.endNumber);
    return QStringLiteral("没有发现分页");
}

} // namespace

TFrm_wizard::TFrm_wizard(DataModule& dm, QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::TFrm_wizard>())
    , m_dm(dm)
{
    m_ui->setupUi(this);
    Ui::TFrm_wizard& u = *m_ui;
    // Rule fields hold literal page markup, which is easier to compare in a fixed-width font.
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (QWidget* w : std::initializer_list<QWidget*>{u.M_RLlist, u.M_RLlisttitle, u.E_Urlfile, u.E_listpage,
             u.E_titlerule, u.M_bodystart, u.M_bodyend})
        w->setFont(mono);
    u.TW_links->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    u.TW_links->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    u.TW_links->verticalHeader()->setDefaultSectionSize(u.TW_links->fontMetrics().height() + 6);
    // Enter in the dialog runs the analysis instead of saving.
    u.Btn_analyse->setDefault(true);
    u.Btn_ok->setAutoDefault(false);
    // Two lines tall, so a status that wraps does not resize the dialog.
    u.L_status->setMinimumHeight(u.L_status->fontMetrics().height() * 2);

    connect(u.Btn_analyse, &QPushButton::clicked, this, &TFrm_wizard::Btn_analyseClick);
    connect(u.E_listurl, &QLineEdit::returnPressed, this, &TFrm_wizard::Btn_analyseClick);
    connect(u.Btn_stop, &QPushButton::clicked, this, &TFrm_wizard::Btn_stopClick);
    connect(u.Btn_retestlist, &QPushButton::clicked, this, &TFrm_wizard::Btn_retestlistClick);
    connect(u.Btn_retestarticle, &QPushButton::clicked, this, &TFrm_wizard::Btn_retestarticleClick);
    connect(u.Btn_ok, &QPushButton::clicked, this, &TFrm_wizard::Btn_okClick);
    connect(u.Btn_cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The order matters: setBusy reads m_list.ok and m_articleHtml, which clearProposals resets,
    // so Retest and OK start disabled.
    fillGroups();
    clearProposals();
    setBusy(false);
    status(QStringLiteral("填写列表网址后单击“分析”。"));
}

TFrm_wizard::~TFrm_wizard() = default;

void TFrm_wizard::fillGroups()
{
    // Read only: nothing of the configuration changes before "确定" (the
    // catalogue loader would adopt orphaned rules on the way).
    QList<CatalogueGroup> groups;
    QSqlQuery q(m_dm.base());
    // The group type is compared in lower case. A failed prepare or exec leaves the list empty and
    // falls through to the placeholder.
    if (q.prepare(QStringLiteral("select g_id, g_name from glist where lower(g_type)=:kind"))) {
        q.bindValue(QStringLiteral(":kind"), KindCode(CatalogueKind::Cj));
        if (q.exec())
            while (q.next())
                groups.append({q.value(0).toInt(), q.value(1).toString(), {}});
    }
    SortCatalogue(groups);
    for (const CatalogueGroup& g : groups)
        m_ui->CB_group->addItem(g.name, g.gid);
    if (groups.isEmpty()) // the store makes the group an import would use
        m_ui->CB_group->addItem(QStringLiteral("（新分组）"), 0);
}

void TFrm_wizard::status(const QString& text, bool fault)
{
    m_ui->L_status->setText(text);
    // An empty style sheet drops the fault colour of an earlier message.
    m_ui->L_status->setStyleSheet(fault ? QStringLiteral("color: #c00000;") : QString());
}

void TFrm_wizard::setBusy(bool on)
{
    Ui::TFrm_wizard& u = *m_ui;
    m_busy = on;
    u.Btn_stop->setEnabled(on);
    u.Btn_analyse->setEnabled(!on);
    u.E_listurl->setReadOnly(on);
    u.E_articleurl->setReadOnly(on);
    // Retesting and saving the list need a list proposal, and retesting the article needs a
    // fetched article page.
    u.Btn_retestlist->setEnabled(!on && m_list.ok);
    u.Btn_retestarticle->setEnabled(!on && !m_articleHtml.isEmpty());
    u.Btn_ok->setEnabled(!on && m_list.ok);
    if (on)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void TFrm_wizard::clearProposals()
{
    Ui::TFrm_wizard& u = *m_ui;
    // Both proposals and both pages are reset, so no Retest can cut a page from an earlier
    // analysis.
    m_list = {};
    m_article = {};
    m_listHtml.clear();
    m_articleHtml.clear();
    m_articleAddress.clear();
    for (QPlainTextEdit* m : {u.M_RLlist, u.M_RLlisttitle, u.M_bodystart, u.M_bodyend, u.M_page})
        m->clear();
    for (QLineEdit* e :
        {u.E_Urlfile, u.E_listpage, u.E_title, u.E_titlerule, u.E_time, u.E_source, u.E_pagination})
        e->clear();
    u.TW_links->setRowCount(0);
    u.L_listinfo->clear();
    u.L_articleinfo->clear();
}

void TFrm_wizard::Btn_stopClick()
{
    if (!m_busy)
        return;
    // m_stopped lets the fetch helpers report "已停止" even when the fetch itself ends with another
    // outcome.
    m_stopped = true;
    StopRequest().store(true);
    StopAllTransfers();
}

void TFrm_wizard::done(int result)
{
    // The fetch below pumps events: the window goes once it has returned.
    if (m_busy) {
        // Btn_analyseClick completes the close with this result once analyse has returned; 0 or
        // more marks a pending close.
        m_pendingDone = result;
        Btn_stopClick();
        return;
    }
    QDialog::done(result);
}

bool TFrm_wizard::fetchList(TRDataCj& rule, const QString& address, QString& html)
{
    const FetchOutcome outcome = FetchListPage(rule, address, html);
    // An empty page counts as failure even when the fetch reports success.
    if (outcome == FetchOutcome::Ok && !html.isEmpty())
        return true;
    if (outcome == FetchOutcome::Stopped || m_stopped)
        status(QStringLiteral("已停止。"));
    else
        status(QStringLiteral("无法读取列表页：") + address, true);
    return false;
}

// quiet silences read failures, used for the sample articles, but a stop is still reported.
bool TFrm_wizard::fetchArticle(TRDataCj& rule, const QString& address, QString& html, bool quiet)
{
    const FetchOutcome outcome = FetchWithRetries(rule, address, m_listAddress, html, m_listAddress);
    if (outcome == FetchOutcome::Ok && !html.isEmpty())
        return true;
    if (outcome == FetchOutcome::Stopped || m_stopped)
        status(QStringLiteral("已停止。"));
    else if (!quiet)
        status(QStringLiteral("无法读取文章页：") + address, true);
    return false;
}

void TFrm_wizard::Btn_analyseClick()
{
    if (m_busy)
        return;
    const QString listAddress = m_ui->E_listurl->text().trimmed();
    if (listAddress.isEmpty()) {
        status(QStringLiteral("请填写列表网址。"), true);
        m_ui->E_listurl->setFocus();
        return;
    }
    clearProposals();
    m_listAddress = listAddress;
    // Replaces the name only when it is empty or still a wizard name, so a name the user typed
    // survives a new analysis.
    if (m_ui->E_name->text().trimmed().isEmpty()
        || m_ui->E_name->text().startsWith(QStringLiteral("规则向导：")))
        m_ui->E_name->setText(wizardRuleName(listAddress));

    // While the pages are read the main window's timer starts no plan, as
    // during a rule test.
    TFrm_work* main = wizardMainWindow(this);
    m_stopped = false;
    if (main)
        main->controller().begin();
    // Cleared before, so an earlier stop does not end this analysis at once, and cleared after, so
    // this stop does not end the main window's next plan.
    StopRequest().store(false);
    setBusy(true);
    analyse();
    setBusy(false);
    if (main)
        main->controller().end();
    StopRequest().store(false);
    if (m_pendingDone >= 0) {
        const int result = m_pendingDone;
        m_pendingDone = -1;
        QDialog::done(result);
    }
}

void TFrm_wizard::analyse()
{
    // A default rule: automatic charset, the program's network settings.
    TRDataCj rule;
    status(QStringLiteral("正在读取列表页……"));
    // Every early return below leaves its own status message; setBusy(false) then runs in
    // Btn_analyseClick.
    if (!fetchList(rule, m_listAddress, m_listHtml))
        return;
    m_list = extract::ProposeList(m_listHtml, m_listAddress);
    if (!m_list.ok) {
        status(m_list.reason, true);
        return;
    }
    // m_list.ok is already true here, so the list part can be saved even if the article step
    // fails.
    showList();

    QString address = m_ui->E_articleurl->text().trimmed();
    // With no article address given, the first proposed link is used.
    if (address.isEmpty())
        address = m_list.links.first().address;
    status(QStringLiteral("正在读取文章页：") + address);
    QString html;
    if (!fetchArticle(rule, address, html, false))
        return;
    QList<extract::SamplePage> samples;
    // Reads up to kSampleArticles other links, skipping the chosen article whatever its letter
    // case; only a stop aborts, and an unreadable sample is just left out.
    for (const extract::ListLink& link : m_list.links) {
        if (samples.size() >= kSampleArticles)
            break;
        if (link.address.compare(address, Qt::CaseInsensitive) == 0)
            continue;
        status(QStringLiteral("正在读取其他文章页：") + link.address);
        extract::SamplePage sample{QString(), link.address};
        // A sample that cannot be read only leaves the proposal to fewer pages.
        if (fetchArticle(rule, link.address, sample.html, true))
            samples << sample;
        else if (m_stopped)
            return;
    }
    // Stored only after the samples, so a stop during them leaves m_articleHtml empty and article
    // retesting disabled.
    m_articleAddress = address;
    m_articleHtml = html;
    m_article = extract::ProposeArticle(html, address, samples);
    if (!m_article.ok) {
        // Even without a proposal, the page text is shown so the user can pick body marks by hand.
        m_ui->M_page->setPlainText(extract::HtmlToText(html));
        m_ui->PC_steps->setCurrentWidget(m_ui->T_article);
        status(m_article.reason + QStringLiteral("（列表部分仍可保存）"), true);
        return;
    }
    showArticle();
    status(QStringLiteral("已提出规则：列表 %1 个链接，读了 %2 篇文章。检查各项后单击“确定”保存。")
               .arg(m_list.links.size())
               .arg(1 + samples.size()));
}

void TFrm_wizard::showList()
{
    Ui::TFrm_wizard& u = *m_ui;
    u.M_RLlist->setPlainText(shownField(m_list.areaRule));
    u.M_RLlisttitle->setPlainText(shownField(m_list.linkRule));
    u.E_Urlfile->setText(m_list.fileTemplate);
    u.E_listpage->setText(m_list.pagination.addressTemplate);
    u.E_listpage->setToolTip(m_list.pagination.nextAddress.isEmpty()
            ? QString()
            : QStringLiteral("下一页：") + m_list.pagination.nextAddress);
    u.PC_steps->setCurrentWidget(u.T_list);
    cutList();
}

void TFrm_wizard::cutList()
{
    Ui::TFrm_wizard& u = *m_ui;
    TRDataCj rule;
    // Cut with the fields as they are now, via ruleRow, not with the stored proposal, so Retest
    // checks the user's edits; getall asks for every entry of the area.
    const QVariantMap row = ruleRow();
    rule.RLlist = row.value(QStringLiteral("RLlist")).toString();
    rule.RLlisttitle = row.value(QStringLiteral("RLlisttitle")).toString();
    rule.Urlfile = row.value(QStringLiteral("Urlfile")).toString();
    rule.len_t = row.value(QStringLiteral("len_t")).toInt();
    rule.lentl = row.value(QStringLiteral("lentl")).toInt();
    rule.getall = true;
    const QString area = ListAreaOf(rule, m_listHtml);
    const ListEntries entries
        = area.isEmpty() ? ListEntries() : CutListEntries(rule, TRDataKey(), area, m_listAddress);
    // At most kShownLinks rows: 25 entries fill 10 rows and the label reads "共 25 个链接，下面是前 10 个".
    const int shown = int(std::min<qsizetype>(entries.size(), kShownLinks));
    u.TW_links->setRowCount(shown);
    for (int r = 0; r < shown; ++r) {
        u.TW_links->setItem(r, 0, new QTableWidgetItem(entries.titles.value(r)));
        u.TW_links->setItem(r, 1, new QTableWidgetItem(entries.links.value(r)));
    }
    if (area.isEmpty()) {
        u.L_listinfo->setText(QStringLiteral("列表区域规则在列表页上截不到内容"));
        u.L_listinfo->setStyleSheet(QStringLiteral("color: #c00000;"));
    } else if (entries.size() == 0) {
        u.L_listinfo->setText(QStringLiteral("列表分析规则没有截到链接"));
        u.L_listinfo->setStyleSheet(QStringLiteral("color: #c00000;"));
    } else {
        u.L_listinfo->setText(entries.size() > shown
                ? QStringLiteral("共 %1 个链接，下面是前 %2 个").arg(entries.size()).arg(shown)
                : QStringLiteral("共 %1 个链接").arg(entries.size()));
        u.L_listinfo->setStyleSheet(QString());
    }
}

void TFrm_wizard::showArticle()
{
    Ui::TFrm_wizard& u = *m_ui;
    u.E_titlerule->setText(m_article.titleAnchors.rule());
    u.M_bodystart->setPlainText(shownField(m_article.bodyAnchors.start));
    u.M_bodyend->setPlainText(shownField(m_article.bodyAnchors.end));
    u.E_time->setText(m_article.time.value);
    u.E_source->setText(m_article.source.value);
    u.E_pagination->setText(wizardPaginationText(m_article.pagination));
    u.E_pagination->setToolTip(m_article.pagination.pages.join(QLatin1Char('\n')));
    cutArticle();
}

// Empty when both marks are empty; otherwise start, marker, end, each with the page's own line
// breaks restored.
QString TFrm_wizard::bodyRule() const
{
    const QString start
        = editedField(m_ui->M_bodystart->toPlainText(), m_article.bodyAnchors.start, m_articleHtml);
    const QString end = editedField(m_ui->M_bodyend->toPlainText(), m_article.bodyAnchors.end, m_articleHtml);
    return start.isEmpty() && end.isEmpty() ? QString() : start + kContentMarker + end;
}

void TFrm_wizard::cutArticle()
{
    Ui::TFrm_wizard& u = *m_ui;
    const QString titleRule = u.E_titlerule->text();
    u.E_title->setText(titleRule.isEmpty()
            ? QString()
            : extract::HtmlToText(extract::CutWithRule(titleRule, m_articleHtml)).simplified());

    const QString rule = bodyRule();
    const QString body = rule.isEmpty() ? QString() : extract::CutWithRule(rule, m_articleHtml);
    // The body is found by its first occurrence in the page, which may lie before the span the
    // rule actually cut.
    const qsizetype at = body.isEmpty() ? -1 : m_articleHtml.indexOf(body);
    QString text;
    qsizetype from = -1;
    qsizetype to = -1;
    if (at >= 0) {
        // Private-use marks are put around the body before conversion, so the body's span can be
        // found in the converted text.
        text = extract::HtmlToText(
            m_articleHtml.left(at) + kBodyBegin + body + kBodyEnd + m_articleHtml.mid(at + body.size()));
        from = text.indexOf(kBodyBegin);
        to = text.indexOf(kBodyEnd);
        if (from >= 0 && to > from) {
            // The end mark is removed first, so from stays valid; --to then accounts for the begin
            // mark. For "ab·cd·e" with from=2 and to=5, this gives "abcde" with the span 2 to 4,
            // which is "cd".
            text.remove(to, 1);
            text.remove(from, 1);
            --to;
        } else {
            // If conversion lost or reordered a mark, there is no highlight.
            from = to = -1;
        }
    }
    if (from < 0) {
        // Fallback text, with any marks the page carried itself taken out.
        text = extract::HtmlToText(m_articleHtml);
        text.remove(kBodyBegin);
        text.remove(kBodyEnd);
    }
    u.M_page->setPlainText(text);
    QList<QTextEdit::ExtraSelection> marks;
    if (from >= 0) {
        QTextEdit::ExtraSelection mark;
        mark.format.setBackground(QColor(255, 236, 140));
        mark.cursor = QTextCursor(u.M_page->document());
        // Cursor positions take int; pages longer than INT_MAX characters are not handled.
        mark.cursor.setPosition(int(from));
        mark.cursor.setPosition(int(to), QTextCursor::KeepAnchor);
        marks << mark;
        QTextCursor caret(u.M_page->document());
        caret.setPosition(int(from));
        u.M_page->setTextCursor(caret);
        u.M_page->centerCursor();
    }
    u.M_page->setExtraSelections(marks);

    if (body.isEmpty()) {
        u.L_articleinfo->setText(QStringLiteral("正文标记在这一页截不到内容"));
        u.L_articleinfo->setStyleSheet(QStringLiteral("color: #c00000;"));
    } else {
        QString note = QStringLiteral("正文 %1 字（下面的网页文字中以底色标出）")
                           .arg(extract::HtmlToText(body).simplified().size());
        if (!m_article.tidyRules.isEmpty())
            note += QStringLiteral("；其中的广告、相关阅读等 %1 处杂项由整理组“%2”去掉")
                        .arg(m_article.tidyRules.size())
                        .arg(QString::fromUtf16(extract::kProposedTidyGroup));
        u.L_articleinfo->setText(note);
        u.L_articleinfo->setStyleSheet(QString());
    }
}

void TFrm_wizard::Btn_retestlistClick()
{
    if (m_busy || !m_list.ok)
        return;
    cutList();
}

void TFrm_wizard::Btn_retestarticleClick()
{
    if (m_busy || m_articleHtml.isEmpty())
        return;
    cutArticle();
}

// Copies of the proposals with every edit laid over them. Only the pagination address template
// comes from a box. A body or title rule without the marker gives empty anchors, and the title box
// is taken as typed, without the line-break restoring.
QVariantMap TFrm_wizard::ruleRow() const
{
    const Ui::TFrm_wizard& u = *m_ui;
    extract::ListProposal list = m_list;
    list.areaRule = editedField(u.M_RLlist->toPlainText(), m_list.areaRule, m_listHtml);
    list.linkRule = editedField(u.M_RLlisttitle->toPlainText(), m_list.linkRule, m_listHtml);
    list.fileTemplate = u.E_Urlfile->text().trimmed();
    list.pagination.addressTemplate = u.E_listpage->text().trimmed();
    extract::ArticleProposal article = m_article;
    if (article.ok) {
        const QString body = bodyRule();
        const qsizetype cut = body.indexOf(kContentMarker);
        article.bodyAnchors = cut < 0
            ? extract::Anchors()
            : extract::Anchors{body.left(cut), body.mid(cut + kContentMarker.size())};
        const QString title = u.E_titlerule->text();
        const qsizetype t = title.indexOf(kContentMarker);
        article.titleAnchors = t < 0 ? extract::Anchors()
                                     : extract::Anchors{title.left(t), title.mid(t + kContentMarker.size())};
    }
    QString name = u.E_name->text().trimmed();
    if (name.isEmpty())
        name = wizardRuleName(m_listAddress);
    return ProposedRuleRow(name, m_listAddress, list, article);
}

void TFrm_wizard::Btn_okClick()
{
    if (m_busy)
        return;
    if (!m_list.ok) {
        status(QStringLiteral("请先填写列表网址并单击“分析”。"), true);
        return;
    }
    const QVariantMap row = ruleRow();
    // The link rule must carry <%fileid%>: the check shows the list tab and focuses that field
    // before refusing.
    if (!row.value(QStringLiteral("RLlisttitle")).toString().contains(QStringLiteral("<%fileid%>"))) {
        m_ui->PC_steps->setCurrentWidget(m_ui->T_list);
        m_ui->M_RLlisttitle->setFocus();
        status(QStringLiteral("列表分析规则中必须有<%fileid%>标记。"), true);
        return;
    }
    const QString title = m_ui->E_titlerule->text();
    // An empty title rule is allowed; a non-empty one must carry the content marker.
    if (!title.isEmpty() && !title.contains(kContentMarker)) {
        m_ui->PC_steps->setCurrentWidget(m_ui->T_article);
        m_ui->E_titlerule->setFocus();
        status(QStringLiteral("标题规则中必须有<%content%>标记。"), true);
        return;
    }
    QString error;
    // The group id comes from the combo's data, which is 0 when only the placeholder is listed.
    const std::optional<int> id = StoreProposedRule(m_dm, row, m_ui->CB_group->currentData().toInt(), &error);
    if (!id) {
        status(QStringLiteral("规则未能保存：") + error, true);
        return;
    }
    m_storedId = *id;
    // Emitted before accept(), so receivers get the new id while the dialog is still open.
    emit ruleStored(*id);
    accept();
}

} // namespace qx
