#pragma once

// The collection rule editor "采集配置": the catalogue tree of collection
// rules on the left, the selected rule on eight tabs on the right.
//
// The form is frm_pz_cj.ui; this class holds the behaviour. The selected
// rule's row is read once into memory (core/cjrule.h), every edit changes
// that copy, and "应用", "确定" or leaving the rule in the tree run the checks
// and write it back; "取消" drops what was not written. The structured
// columns (data item, page and tidy-group blocks) are kept in the forms the
// loader and the stages read.
//
// Usage: TFrm_pz_cj::create(dm, parent) (nothing when the catalogue cannot be
// read, after telling the user), then open(). The window deletes itself when
// closed. User-interface thread only.

#include "ui/ruleeditor.h"

#include <QSet>
#include <QVariantMap>

#include <memory>

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPlainTextEdit;
class QTabWidget;
class QToolButton;
class QWidget;

namespace Ui {
class TFrm_pz_cj;
}

namespace qx {

class CatalogueTree;
class DataModule;
struct TRParaItem;
enum class RuleTestKind;

class TFrm_pz_cj final : public RuleEditorWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrm_pz_cj)

public:
    static TFrm_pz_cj* create(DataModule& dm, QWidget* parent = nullptr);
    ~TFrm_pz_cj() override;

    // Whether the rule on screen was changed in a way that stales collected
    // articles: "确定" then offers to delete the unpublished articles of the
    // plans that use a changed rule.
    bool ruleChanged() const { return m_changedRules.contains(m_id); }
    ColumnBindings bindings() const override;

    // Data items, pages and tidy groups.
    // "试运行": stores the rule on screen and opens the trial window on it.
    void Btn_trialClick();
    void Btn_additemClick();
    void Btn_delitemClick();
    bool saveItem();
    void Btn_addpageClick();
    void Btn_delpageClick();
    bool savePage();
    void movePageItem(bool intoPage);
    void Btn_zladdClick();
    void Btn_zldelClick();
    void Btn_zlcopyClick();
    bool saveGroup();
    void addPresetRows(const QString& preset);
    void Btn_zlexportClick();
    void Btn_zlimportClick();
    // Marker insertion into a field: the entries of its menu, by caption.
    QMenu* markerMenu(const QString& field) const;
    void Btn_testcpClick();
    void Btn_loginClick();
    void Btn_autolistClick();
    // "规则向导": a proposed rule, stored by the wizard, shown and its list tested.
    void Btn_wizardClick();
    // Selects the rule `id` in the tree and runs the rule test of the list on it.
    void showAndTestRule(int id);

    // The tidy-group exchange texts ("导出" / "导入").
    QString exportGroupText();
    bool importGroupText(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

    bool readRow(int id, QVariantMap& row) override;
    void showRow() override;
    void clearShown() override;
    bool checkRule() override;
    void collectRow() override;
    bool writeRow() override;
    bool okChecks() override;
    void accepting() override;
    void closing() override;
    QString objectOf(const QWidget* field) const override;

private:
    TFrm_pz_cj(DataModule& dm, QWidget* parent);
    bool init();
    void setupControls();
    void setupMarkerMenus();
    void setupHelp();
    void connectChanges();
    bool checkLeavingField(QWidget* field);
    bool fail(QWidget* field, const QString& message, int start = -1, int length = 0);
    void updateSubpageState();
    void updateCharsetState();
    void dropStaleArticles();

    // Data items.
    void fillItems();
    QStringList itemNames() const;
    void showItem(const QString& name);
    void updateItemOptions();
    bool leaveItem();
    // Saves the item on screen; with `askForPage` an item with a rule that no
    // page collects is refused with a note (otherwise the note is left due).
    bool storeItem(bool askForPage);
    void writeItemNames();
    // Pages.
    QStringList pageNames() const;
    void fillPages(const QString& select = {});
    void showPage(const QString& name);
    QStringList pageItems(const QString& page) const;
    QStringList listedItems() const;
    void fillPageLists();
    void fillSpfrompage();
    bool leavePage();
    // Tidy groups.
    QStringList groupNames() const;
    void fillGroups(const QString& select = {});
    void showGroup(const QString& name);
    bool leaveGroup();
    void fillGroupCombo();

    // A test button ("单击测试本规则"): the test runs on the stored rule, so
    // the rule is saved first.
    void runRuleTest(RuleTestKind kind);

    void insertMarker(QWidget* field, const QString& marker, bool once);
    QString chooseDataMarker(bool logicMode);

    std::unique_ptr<Ui::TFrm_pz_cj> m_ui;
    QString m_curItem; // the item shown, as stored
    QString m_curPage;
    QString m_curGroup;
    bool m_itemDirty = false;
    bool m_pageCheckDue = false; // the item on screen was stored without a page that collects it
    bool m_pageDirty = false;
    bool m_groupDirty = false;
    QSet<int> m_changedRules;
};

} // namespace qx
