#pragma once

// The publishing rule editor "发布配置": the catalogue tree of publishing
// rules on the left, the selected rule on six tabs on the right.
//
// The form is frm_pz_post.ui; this class holds the behaviour. The selected
// rule's row is read once into memory (core/postrule.h), every edit changes
// the controls, and "应用", "确定" or leaving the rule in the tree run the
// checks and write the row back; "取消" drops what was not written. The
// parameter grid has its own "保存", which the rule's save runs too.
//
// Usage: TFrm_pz_post::create(dm, parent) (nothing when the catalogue cannot
// be read, after telling the user), then open(). The window deletes itself
// when closed. User-interface thread only.

#include "ui/ruleeditor.h"

#include <QVariantMap>

#include <atomic>
#include <memory>

class QLineEdit;
class QTabWidget;
class QThread;

namespace Ui {
class TFrm_pz_post;
}

namespace qx {

class CatalogueTree;
class DataModule;

class TFrm_pz_post final : public RuleEditorWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrm_pz_post)

public:
    static TFrm_pz_post* create(DataModule& dm, QWidget* parent = nullptr);
    ~TFrm_pz_post() override;
    ColumnBindings bindings() const override;

    // The parameter grid's "保存"; false when a row was refused.
    bool saveParams();
    // The parameter grid's "导出" and "导入" (rows are appended) through "导入导出".
    void Btn_paraexportClick();
    void Btn_paraimportClick();
    void Btn_testcpClick();
    void Btn_cookiesClick();
    // "测试连接": logs in with the FTP fields on a worker thread and lists the
    // upload folder; pressed again while running, it cancels. The result is
    // shown in a message box and beside the button.
    void Btn_ftptestClick();
    // The translation services' addresses and key (program settings, not
    // rule columns); false with a message when an address is not http(s).
    bool saveServices();
    bool ftpTestRunning() const { return m_ftpThread != nullptr; }

signals:
    void ftpTestFinished(bool ok);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

    bool readRow(int id, QVariantMap& row) override;
    void showRow() override;
    void clearShown() override;
    // A rule nobody touched stays exactly as stored.
    bool hasEdits() const override;
    bool checkRule() override;
    void collectRow() override;
    bool writeRow() override;
    void written() override;
    bool finishWindow() override { return saveServices(); }

private:
    TFrm_pz_post(DataModule& dm, QWidget* parent);
    bool init();
    void setupControls();
    void setupHelp();
    void connectChanges();
    void paramsModified();
    void updateReplyState();
    void updateCodepageState();
    void updateProxyState();
    void fillLanguages(int transmod, const QString& source, const QString& target);
    void updateTransLang();
    int transmod() const;
    bool checkNameField(QLineEdit* field);
    bool checkUserCodepage();

    std::unique_ptr<Ui::TFrm_pz_post> m_ui;
    bool m_servicesDirty = false;
    QThread* m_ftpThread = nullptr;
    std::shared_ptr<std::atomic<bool>> m_ftpCancel;
};

} // namespace qx
