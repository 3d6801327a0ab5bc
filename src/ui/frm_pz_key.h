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

#include "ui/ruleeditor.h"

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

class TFrm_pz_key final : public RuleEditorWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrm_pz_key)

public:
    static TFrm_pz_key* create(DataModule& dm, QWidget* parent = nullptr);
    ~TFrm_pz_key() override;
    ColumnBindings bindings() const override;

    // What the file buttons do once their dialog has given a path; the
    // buttons themselves only ask for it.
    void chooseMarkFile(const QString& path); // "浏览.."
    void importWordTable(const QString& path); // "导入词表"
    void exportWordTable(const QString& path); // "导出词表"
    // The preview as shown: the mark picture at the slider's transparency
    // (null when no picture is loaded).
    QPixmap preview() const;

protected:
    bool readRow(int id, QVariantMap& row) override;
    void showRow() override;
    bool checkRule() override { return true; }
    void collectRow() override;
    // Saves the row; false (after telling the user) when it could not be written.
    bool writeRow() override;

private:
    TFrm_pz_key(DataModule& dm, QWidget* parent);
    void setupControls();
    void setupHelp();
    void connectChanges();
    void updateCounter();
    void loadMarkPicture(const QString& path);
    void updatePreview();

    std::unique_ptr<Ui::TFrm_pz_key> m_ui;
    QPixmap m_mark;
};

} // namespace qx
