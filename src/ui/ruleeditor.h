#pragma once

// What the three rule editors (collection, processing, publishing) do the
// same way with their catalogue tree: the rule selected in the tree is loaded,
// the rule on screen is cleared when deleted and relabelled when renamed, the
// tree's "导出..."/"导入..." go through the rule-text window, and leaving the
// rule in the tree (or importing over it) first stores what was typed.
//
// Usage: at the end of the editor's init, fill a RuleEditorParts with the
// editor's own steps and `return ConnectRuleTree(...)`; connect any signal of
// the tree that only this editor handles before it, since the tree may select
// the remembered rule while it is built. Every connection lives as long as
// `window`. User-interface thread only.

#include "core/catalogue.h"

#include <functional>

class QAbstractButton;
class QLabel;
class QWidget;

namespace qx {

class CatalogueTree;
class DataModule;

struct RuleEditorParts {
    QWidget* window = nullptr; // the editor: owner of the connections, parent of messages
    QLabel* name = nullptr; // shows the name of the rule on screen
    QAbstractButton* apply = nullptr; // "应用": disabled once the rule is stored
    std::function<int()> currentId; // the rule on screen (0: none)
    std::function<void(int)> load; // shows rule `id`
    std::function<void()> clear; // shows no rule
    std::function<bool()> finish; // stores the rule on screen; false after telling the user
};

// Where `field` of the editor `window` is, for a message that keeps the user
// in a rule: "位置：规则“rule” › tab › sub-tab › object › caption", where the
// caption is the field's label (or its own text) and `object` names the item,
// page or group the field belongs to, when it does.
QString FieldPlace(
    const QWidget* window, const QString& rule, const QWidget* field, const QString& object = {});

// Clears the editor, connects the tree and builds it on `remembered`; false
// when the catalogue could not be read (CatalogueTree::buildTree).
bool ConnectRuleTree(
    DataModule& dm, CatalogueTree& tree, CatalogueKind kind, int remembered, const RuleEditorParts& parts);

} // namespace qx
