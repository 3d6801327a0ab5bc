#pragma once

// The processing rule editor "中间配置": the catalogue tree of processing
// rules on the left, the selected rule on four tabs on the right (keywords,
// sensitive words, synonym table with paragraph shuffling, watermark).
//
// The form is frm_pz_key.ui; this class holds the behaviour. The selected
// rule's row is read once into memory (core/keyrule.h), every edit changes
// the controls or that copy, and "应用", "确定" or leaving the rule in the tree
// write it back; "取消" drops what was not written.
//
// Usage: TFrm_pz_key::create(dm, parent) (nothing when the catalogue cannot
// be read, after telling the user), then open(). The window deletes itself
// when closed. User-interface thread only.

#include <QDialog>
#include <QPixmap>
#include <QVariantMap>

#include <memory>

class QTabWidget;

namespace Ui {
class TFrm_pz_key;
}

namespace qx {

class CatalogueTree;
class DataModule;

class TFrm_pz_key final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrm_pz_key)

public:
    static TFrm_pz_key* create(DataModule& dm, QWidget* parent = nullptr);
    ~TFrm_pz_key() override;

    CatalogueTree* tree() const { return m_tree; }
    QTabWidget* tabs() const;
    int currentRuleId() const { return m_id; }

    void Btn_newClick();
    void Btn_okClick();
    void Btn_cancelClick();
    void Btn_applyClick();
    // Tidies and saves the selected rule; false (after telling the user)
    // when the row could not be written.
    bool finishRule();

    // What the file buttons do once their dialog has given a path; the
    // buttons themselves only ask for it.
    void chooseMarkFile(const QString& path); // "浏览.."
    void importWordTable(const QString& path); // "导入词表"
    void exportWordTable(const QString& path); // "导出词表"
    // The preview as shown: the mark picture at the slider's transparency
    // (null when no picture is loaded).
    QPixmap preview() const;

    void done(int result) override;

private:
    TFrm_pz_key(DataModule& dm, QWidget* parent);
    bool init();
    void setupControls();
    void setupHelp();
    void connectChanges();
    void loadRule(int id);
    void clearRule();
    void collectFields();
    void modified();
    void updateCounter();
    void loadMarkPicture(const QString& path);
    void updatePreview();

    std::unique_ptr<Ui::TFrm_pz_key> m_ui;
    DataModule& m_dm;
    CatalogueTree* m_tree = nullptr;
    int m_id = 0;
    QVariantMap m_row;
    QPixmap m_mark;
    bool m_loading = false;
};

} // namespace qx
