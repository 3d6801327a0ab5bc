#pragma once

// The rule catalogue: groups (table `glist`, one level deep, per kind) and
// their members (plans and the three kinds of rules), as the four editors
// and the main window's plan tree show them.
//
// Usage: every function takes the data module and works on the configuration
// connection; none throws. Functions that change rows report failure through
// their result and leave the tables as they were. Names go into statements
// only as bound parameters; ids only as integers. User-interface thread only.
//
// Also here: the few statements the main window needs for itself (the
// remembered selections, the product build number, the flags of an article
// row), so that the window stays free of SQL.

#include "core/records.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace qx {

class DataModule;

enum class CatalogueKind { Plan, Cj, Key, Post };

// "plan", "cj", "key", "post" (matched in lower case); anything else names no kind.
std::optional<CatalogueKind> KindFromCode(const QString& code);
QString KindCode(CatalogueKind kind);
// `plan`, `rule_c`, `rule_key`, `rule_post`.
QString MemberTable(CatalogueKind kind);
// The `base` column of the remembered selection: `recplan`, `reccj`, `recmg`, `recpost`.
QString RememberColumn(CatalogueKind kind);

struct CatalogueMember {
    int id = 0;
    int gid = 0;
    QString name;
};

struct CatalogueGroup {
    int gid = 0;
    QString name;
    QList<CatalogueMember> members;
};

// Moves every member whose group is not a group of its kind into the group
// with the highest `g_id` of the kind. Returns the number of rows moved (0
// when the kind has no group), -1 when the statement failed.
int AdoptOrphans(DataModule& dm, CatalogueKind kind);

// The editor tree: the kind's groups with their members, orphans adopted
// first, both levels sorted by the locale's text order. False when a
// statement failed (`out` then empty). `lastRead` receives the id of the
// member read last (group id, then name order; 0 when none): the editor
// opens on it when it remembers no selection.
bool LoadCatalogue(DataModule& dm, CatalogueKind kind, QList<CatalogueGroup>& out, int* lastRead = nullptr);
// The main window's plan tree: only plan groups that have plans, no orphans
// adopted, sorted the same way.
bool LoadPlanCheckTree(DataModule& dm, QList<CatalogueGroup>& out);
// Locale-aware order of node texts, as both trees sort.
void SortCatalogue(QList<CatalogueGroup>& groups);
bool CatalogueLess(const QString& a, const QString& b);

// Name rules.
enum class NameCheck { Ok, Empty, Forbidden, Taken };
inline const char* const kDefaultGroupName = "新建分组";
inline const char* const kDefaultMemberName = "新建项";
// The user's message for a refused name ("" for Ok).
QString NameCheckMessage(NameCheck check);
// Empty and forbidden-character checks of a name (trimmed first).
NameCheck CheckNameText(const QString& name);
bool MemberNameTaken(DataModule& dm, CatalogueKind kind, const QString& name);
bool GroupNameTaken(DataModule& dm, CatalogueKind kind, const QString& name);
// The first of name, name(1) … name(999) for which `taken` is false, else name(1000).
QString FirstFreeName(const QString& name, const std::function<bool(const QString&)>& taken);
QString UniqueMemberName(DataModule& dm, CatalogueKind kind, const QString& name);
QString UniqueGroupName(DataModule& dm, CatalogueKind kind, const QString& name);

// New group "新建分组" (made unique) of the kind.
std::optional<CatalogueGroup> NewGroup(DataModule& dm, CatalogueKind kind);
// New member "新建项" (made unique) in group `gid`; every other column takes
// the table's default. Nothing when `gid` is not a group of the kind.
std::optional<CatalogueMember> NewMember(DataModule& dm, CatalogueKind kind, int gid);
// A copy of member `id` with every column but `id`, in the same group, named
// after `sourceText` made unique ("新建项" when that is empty).
std::optional<CatalogueMember> CopyMember(
    DataModule& dm, CatalogueKind kind, int id, const QString& sourceText);

struct RenameOutcome {
    NameCheck check = NameCheck::Ok;
    bool changed = false; // the row now carries `name`
    bool failed = false; // the statement failed
    QString name; // the trimmed new name
};
// Trims `newText`; unchanged text does nothing; refused names change nothing.
RenameOutcome RenameMember(
    DataModule& dm, CatalogueKind kind, int id, const QString& oldText, const QString& newText);
RenameOutcome RenameGroup(
    DataModule& dm, CatalogueKind kind, int gid, const QString& oldText, const QString& newText);

int GroupMemberCount(DataModule& dm, CatalogueKind kind, int gid);
enum class DeleteOutcome { Deleted, NotEmpty, Failed };
inline const char* const kGroupNotEmptyText = "该分组非空，不能删除";
DeleteOutcome DeleteGroup(DataModule& dm, CatalogueKind kind, int gid);
bool DeleteMember(DataModule& dm, CatalogueKind kind, int id);
// Puts member `id` into group `gid` (a group of the same kind).
bool MoveMember(DataModule& dm, CatalogueKind kind, int id, int gid);

// The remembered selection of one kind (an editor closing).
bool SaveRememberedSelection(DataModule& dm, CatalogueKind kind, int id);
// All four remembered selections and the ticked plans (the main window closing).
bool SaveRememberedSelections(DataModule& dm, const TRDATABASE& base, const QString& recplansel);
// `productver` of `base`.
bool StoreProductVersion(DataModule& dm, int productver);

// The editors' raw row access. ReadMemberColumns fills `out` with every column
// of the member's row; SaveMemberColumns writes those of `cols` that are in
// `editable` (a fixed list of the editor's, never text from the row) as bound
// values and leaves every other column alone. False when the row cannot be
// read or written.
bool ReadMemberColumns(DataModule& dm, CatalogueKind kind, int id, QVariantMap& out);
bool SaveMemberColumns(
    DataModule& dm, CatalogueKind kind, int id, const QStringList& editable, const QVariantMap& cols);

// The flag columns of an article row the grid lets the user edit.
bool IsArticleFlagColumn(const QString& column);
bool UpdateArticleFlag(DataModule& dm, int articleId, const QString& column, int value);

} // namespace qx
