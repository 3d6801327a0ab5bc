#pragma once

// The plan editor "方案设定" (menu entry "制订方案"): the catalogue tree of plans on the left, the
// selected plan on four tabs on the right (rules and limits, local files,
// timetable, run log).
//
// The form is frm_plan.ui; this class holds the behaviour. The selected
// plan's row is read into memory (core/planrecord.h), the controls edit it,
// and "应用", "确定" or leaving the plan in the tree run the checks and write
// it back; "取消" drops what was not written.
//
// Usage: TFrm_plan::create(dm, parent, editors) (nothing when the catalogue
// cannot be read, after telling the user), then open(). The window deletes
// itself when closed. The buttons beside the rule drop-downs open the rule
// editors the window was given. User-interface thread only.

#include "core/catalogue.h"

#include <QDialog>

#include <QSet>
#include <QVariantMap>
#include <functional>
#include <map>

#include <functional>
#include <memory>

class QComboBox;
class QTabWidget;

namespace Ui {
class TFrm_plan;
}

namespace qx {

class CatalogueTree;
class DataModule;

class TFrm_plan final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrm_plan)

public:
    using RuleEditorFactory = std::function<QDialog*(DataModule&, QWidget*)>;
    // The editor the button beside the drop-down of each kind opens; without
    // one the button stays disabled.
    using RuleEditors = std::map<CatalogueKind, RuleEditorFactory>;

    static TFrm_plan* create(DataModule& dm, QWidget* parent = nullptr, RuleEditors editors = {});
    ~TFrm_plan() override;

    CatalogueTree* tree() const { return m_tree; }
    QTabWidget* tabs() const;
    int currentPlanId() const { return m_id; }
    // Whether the shown plan got another collection rule while the window
    // was open: "确定" then deletes that plan's unpublished articles.
    bool ruleChanged() const { return m_cjChanged.contains(m_id); }
    // "new:<id>," for plans created or copied, "old:<id>," for plans renamed
    // or deleted while the window was open.
    QString changedPlans() const { return m_changed; }

    void Btn_newClick();
    void Btn_okClick();
    void Btn_cancelClick();
    void Btn_applyClick();
    // "试运行": stores the shown plan and opens the trial window on it.
    void Btn_trialClick();
    // The checks and the save of the shown plan; false (message shown, the
    // faulty control focused) when a check failed and nothing was written.
    bool finishPlan();
    // The button beside a rule drop-down.
    void openRuleEditor(CatalogueKind kind);
    // "自定义" of the sub-directory buttons.
    void customSubdir();

    void done(int result) override;

private:
    TFrm_plan(DataModule& dm, QWidget* parent, RuleEditors editors);
    bool init();
    void setupControls();
    void fillRuleCombo(CatalogueKind kind);
    QComboBox* ruleCombo(CatalogueKind kind) const;
    static QString ruleColumn(CatalogueKind kind);
    void selectRule(CatalogueKind kind, int id);
    int chosenRule(CatalogueKind kind) const;
    void ruleChosen(CatalogueKind kind);
    void loadPlan(int id);
    void clearPlan();
    void collectFields();
    bool fail(QWidget* field, const QString& message);
    void modified();
    void updateTimeState();
    void prefixEdited(const QString& text);
    void limitsChanged();
    void browseLogPath();
    void openLogFolder();
    void markChanged(const QString& entry);

    std::unique_ptr<Ui::TFrm_plan> m_ui;
    DataModule& m_dm;
    RuleEditors m_editors;
    CatalogueTree* m_tree = nullptr;
    int m_id = 0;
    QVariantMap m_row;
    bool m_loading = false;
    QSet<int> m_cjChanged; // plans given another collection rule
    QString m_changed;
};

} // namespace qx
