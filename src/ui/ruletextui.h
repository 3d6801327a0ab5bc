#pragma once

// The rule editors' "导出..." and "导入..." commands of their catalogue tree:
// the rule text of the selected rule in the "导入导出" window, and a pasted
// or opened text imported into the selected group.
//
// Usage: connect the tree's exportRequested to ExportTreeRule and its
// importRequested to ImportTreeRule, after the editor has finished (saved)
// its current rule. An import rebuilds the tree on the imported rule (the
// editor's memberSelected handler loads it) and opens it for renaming.
// User-interface thread only.

class QWidget;

namespace qx {

class CatalogueTree;
class DataModule;

void ExportTreeRule(QWidget* parent, DataModule& dm, CatalogueTree& tree);
void ImportTreeRule(QWidget* parent, DataModule& dm, CatalogueTree& tree);

} // namespace qx
