#pragma once

// The rule wizard "规则向导": from a list address (and, if the user wants, one
// article address) the window proposes a collection rule and shows what it
// cuts, step by step, so that the user can correct each rule field before
// anything is stored.
//
// "分析" fetches the list page and a few of its articles through the
// collection stages' own fetches (a default rule record: automatic charset,
// the program's network settings and the source-site rules), then shows the
// proposals of extract/: the list area and entry rules with the first ten
// entries the list stage cuts with them, the list pagination, and for the
// first article (or the given one) its title, body anchors, time, source and
// pagination, with the body highlighted in the page's text. "重新测试" and
// "应用修改" cut again with the rules as edited. "确定" stores the rule (with
// the corrections) into the chosen group and reports its id through
// ruleStored; "取消" stores nothing.
//
// Fetches pump the event queue; "停止" ends them. Closing the window during a
// fetch stops it first. User-interface thread only.

#include "extract/extract.h"

#include <QDialog>
#include <QVariantMap>

#include <memory>

namespace Ui {
class TFrm_wizard;
}

namespace qx {

class DataModule;
struct TRDataCj;

class TFrm_wizard final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrm_wizard)

public:
    explicit TFrm_wizard(DataModule& dm, QWidget* parent = nullptr);
    ~TFrm_wizard() override;

    // The buttons, reachable for tests.
    void Btn_analyseClick();
    void Btn_stopClick();
    void Btn_retestlistClick();
    void Btn_retestarticleClick();
    void Btn_okClick();

    // The rule "确定" would store: the proposals with the fields as shown.
    QVariantMap ruleRow() const;
    // The id of the rule "确定" stored; 0 before.
    int storedRuleId() const { return m_storedId; }
    bool busy() const { return m_busy; }

    void done(int result) override;

signals:
    // "确定" stored a new collection rule.
    void ruleStored(int id);

private:
    void setBusy(bool on);
    void status(const QString& text, bool fault = false);
    void fillGroups();
    void clearProposals();
    // One page through the stages' fetch; false (status set) when it failed or was stopped.
    bool fetchList(TRDataCj& rule, const QString& address, QString& html);
    bool fetchArticle(TRDataCj& rule, const QString& address, QString& html, bool quiet);
    void analyse();
    void showList();
    void showArticle();
    // The list entries the list stage cuts with the rules on screen.
    void cutList();
    // The title and body the rules on screen cut from the article page.
    void cutArticle();
    QString bodyRule() const;

    std::unique_ptr<Ui::TFrm_wizard> m_ui;
    DataModule& m_dm;
    bool m_busy = false;
    bool m_stopped = false;
    int m_pendingDone = -1; // a close asked for during a fetch, done when it ends
    int m_storedId = 0;
    QString m_listAddress; // as the user gave it: the rule's list address
    QString m_listHtml;
    QString m_articleAddress;
    QString m_articleHtml;
    extract::ListProposal m_list;
    extract::ArticleProposal m_article;
};

} // namespace qx
