/*
 * Keeps the grouped catalogues of plans and rules in the base database. Groups are rows of `glist`
 * tagged with a kind code that is always compared in lower case; members are rows of the kind's
 * own table, linked to their group by `g_id`. Loading first moves members without a valid group
 * into the kind's highest-numbered group, then reads the groups and their members and sorts both
 * by the current locale. Creating, copying, renaming, moving and deleting keep names unique among
 * a kind's members and among its groups, adding a "(n)" suffix when a name is taken. Small helpers
 * also write the remembered selections and product version into `base`, and whitelisted flag
 * columns of `list` in the data database.
 */
#include "core/catalogue.h"

#include "core/datamodule.h"

#include <QCollator>
#include <QHash>
#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

namespace qx {
namespace {

// A column name as an SQL identifier. The names come from the database
// itself, which may be a restored or imported file: a quote in one must end
// nothing.
QString quotedName(const QString& name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\""))
        + QLatin1Char('"');
}

// Turns the UTF-8 string constants (messages, default names, SQL fragments) into QString.
QString lit(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Every statement here is fixed text plus a table name from the kind table
// and integer ids, so nothing the user typed reaches the statement itself.
bool run(DataModule& dm, const QString& sql, const QVariantMap& params = {})
{
    QSqlQuery q = DataModule::query(dm.base());
    if (!q.prepare(sql))
        return false;
    // Each map key k is bound to the placeholder ":k", so callers pass keys without the colon.
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        q.bindValue(QLatin1Char(':') + it.key(), it.value());
    return q.exec();
}

// Nothing comes back when the statement fails, yields no row, or its first column does not convert
// to an int.
std::optional<int> scalarInt(DataModule& dm, const QString& sql, const QVariantMap& params = {})
{
    QSqlQuery q = DataModule::query(dm.base());
    if (!q.prepare(sql))
        return std::nullopt;
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        q.bindValue(QLatin1Char(':') + it.key(), it.value());
    if (!q.exec() || !q.next())
        return std::nullopt;
    bool ok = false;
    const int v = q.value(0).toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

// The kind's groups compare their type in lower case, as the kind code does.
const char* const kGroupsOfKind = "select g_id from glist where lower(g_type)=:kind";

// True only when `gid` names a `glist` row of this kind. A failed count reads as "not a group", so
// callers refuse rather than write.
bool isGroupOfKind(DataModule& dm, CatalogueKind kind, int gid)
{
    const auto n = scalarInt(dm,
        QStringLiteral("select count(*) from glist where g_id=%1 and lower(g_type)=:kind").arg(gid),
        {{QStringLiteral("kind"), KindCode(kind)}});
    return n && *n > 0;
}

} // namespace

// Case does not matter: "CJ" and "cj" both give Cj. Any other code gives nothing.
std::optional<CatalogueKind> KindFromCode(const QString& code)
{
    const QString c = code.toLower();
    if (c == QLatin1String("plan"))
        return CatalogueKind::Plan;
    if (c == QLatin1String("cj"))
        return CatalogueKind::Cj;
    if (c == QLatin1String("key"))
        return CatalogueKind::Key;
    if (c == QLatin1String("post"))
        return CatalogueKind::Post;
    return std::nullopt;
}

// The lower-case code stored in `glist.g_type`; the empty string is reached only for a value
// outside the enumeration.
QString KindCode(CatalogueKind kind)
{
    switch (kind) {
    case CatalogueKind::Plan:
        return QStringLiteral("plan");
    case CatalogueKind::Cj:
        return QStringLiteral("cj");
    case CatalogueKind::Key:
        return QStringLiteral("key");
    case CatalogueKind::Post:
        return QStringLiteral("post");
    }
    return {};
}

// Each kind's member table. The name is placed into statement text, which is why it comes only
// from this fixed switch.
QString MemberTable(CatalogueKind kind)
{
    switch (kind) {
    case CatalogueKind::Plan:
        return QStringLiteral("plan");
    case CatalogueKind::Cj:
        return QStringLiteral("rule_c");
    case CatalogueKind::Key:
        return QStringLiteral("rule_key");
    case CatalogueKind::Post:
        return QStringLiteral("rule_post");
    }
    return {};
}

// The `base` column that remembers the last selected member of each kind.
QString RememberColumn(CatalogueKind kind)
{
    switch (kind) {
    case CatalogueKind::Plan:
        return QStringLiteral("recplan");
    case CatalogueKind::Cj:
        return QStringLiteral("reccj");
    case CatalogueKind::Key:
        return QStringLiteral("recmg");
    case CatalogueKind::Post:
        return QStringLiteral("recpost");
    }
    return {};
}

// Members whose `g_id` is null or names no group of this kind are moved into the kind's group with
// the highest `g_id`. Returns how many rows moved, 0 when there is no such group, and -1 when the
// update fails.
int AdoptOrphans(DataModule& dm, CatalogueKind kind)
{
    const QVariantMap kindParam{{QStringLiteral("kind"), KindCode(kind)}};
    const auto newest
        = scalarInt(dm, QStringLiteral("select max(g_id) from glist where lower(g_type)=:kind"), kindParam);
    if (!newest)
        return 0; // no group of the kind: nothing can adopt
    QSqlQuery q = DataModule::query(dm.base());
    // The subquery text is kGroupsOfKind, so the same `:kind` binding serves both the group filter
    // and this statement.
    if (!q.prepare(QStringLiteral("update %1 set g_id=%2 where g_id is null or g_id not in (%3)")
                       .arg(MemberTable(kind))
                       .arg(*newest)
                       .arg(lit(kGroupsOfKind))))
        return -1;
    q.bindValue(QStringLiteral(":kind"), KindCode(kind));
    if (!q.exec())
        return -1;
    return q.numRowsAffected();
}

// A static collator is kept and rebuilt only when the default locale changes.
bool CatalogueLess(const QString& a, const QString& b)
{
    // One collator per locale: building one costs far more than a compare.
    static QCollator collator;
    if (collator.locale() != QLocale())
        collator = QCollator(QLocale());
    const int r = collator.compare(a, b);
    if (r != 0)
        return r < 0;
    // Strings the locale ranks equal are still ordered by their code units, so two different names
    // never compare equal and the sort result does not depend on input order.
    return a < b; // equal under the locale: keep a stable, total order
}

// Members are sorted inside each group first, then the groups themselves; both use the same locale
// order as CatalogueLess.
void SortCatalogue(QList<CatalogueGroup>& groups)
{
    for (CatalogueGroup& g : groups)
        std::stable_sort(g.members.begin(), g.members.end(),
            [](const CatalogueMember& a, const CatalogueMember& b) { return CatalogueLess(a.name, b.name); });
    std::stable_sort(groups.begin(), groups.end(),
        [](const CatalogueGroup& a, const CatalogueGroup& b) { return CatalogueLess(a.name, b.name); });
}

// `out` is cleared first, and *lastRead, when given, is reset to 0. Orphans are adopted before
// reading, so every member of the kind belongs to a loaded group. A failure at any step leaves
// `out` empty and returns false.
bool LoadCatalogue(DataModule& dm, CatalogueKind kind, QList<CatalogueGroup>& out, int* lastRead)
{
    out.clear();
    if (lastRead)
        *lastRead = 0;
    if (AdoptOrphans(dm, kind) < 0)
        return false;
    QSqlQuery groups = DataModule::query(dm.base());
    if (!groups.prepare(
            QStringLiteral("select g_id, g_name from glist where lower(g_type)=:kind order by g_id")))
        return false;
    groups.bindValue(QStringLiteral(":kind"), KindCode(kind));
    if (!groups.exec())
        return false;
    // Maps each g_id to its position in `out`, so each member row is appended to its group without
    // a search.
    QHash<int, qsizetype> index;
    while (groups.next()) {
        CatalogueGroup g;
        g.gid = groups.value(0).toInt();
        g.name = groups.value(1).toString();
        index.insert(g.gid, out.size());
        out.append(g);
    }
    QSqlQuery members = DataModule::query(dm.base());
    // The inner join returns only members of this kind's groups. Groups without members still
    // appear, because they came from the first query.
    if (!members.prepare(QStringLiteral("select g.g_id, m.id, m.name from glist g join %1 m on m.g_id=g.g_id "
                                        "where lower(g.g_type)=:kind order by g.g_id, m.name")
                             .arg(MemberTable(kind)))) {
        out.clear();
        return false;
    }
    members.bindValue(QStringLiteral(":kind"), KindCode(kind));
    if (!members.exec()) {
        out.clear();
        return false;
    }
    while (members.next()) {
        const auto it = index.constFind(members.value(0).toInt());
        if (it == index.cend())
            continue;
        out[*it].members.append(
            {members.value(1).toInt(), members.value(0).toInt(), members.value(2).toString()});
        // *lastRead ends as the id of the last member row read in SQL order (g_id, then name), not
        // the last one after the locale sort.
        if (lastRead)
            *lastRead = members.value(1).toInt();
    }
    SortCatalogue(out);
    return true;
}

// The join returns only plan groups that hold at least one plan, so empty groups are left out of
// the check tree. Rows come ordered by g_id, so a new group starts whenever the g_id changes.
bool LoadPlanCheckTree(DataModule& dm, QList<CatalogueGroup>& out)
{
    out.clear();
    QSqlQuery q = DataModule::query(dm.base());
    if (!q.prepare(
            QStringLiteral("select g.g_id, g.g_name, p.id, p.name from glist g join plan p on p.g_id=g.g_id "
                           "where lower(g.g_type)='plan' order by g.g_id, p.name"))
        || !q.exec())
        return false;
    while (q.next()) {
        const int gid = q.value(0).toInt();
        if (out.isEmpty() || out.last().gid != gid)
            out.append({gid, q.value(1).toString(), {}});
        out.last().members.append({q.value(2).toInt(), gid, q.value(3).toString()});
    }
    SortCatalogue(out);
    return true;
}

QString NameCheckMessage(NameCheck check)
{
    switch (check) {
    case NameCheck::Ok:
        return {};
    case NameCheck::Empty:
        return lit("名称不能为空");
    case NameCheck::Forbidden:
        return lit("名称不能含有“< > [ ] = / @ %”等符号");
    case NameCheck::Taken:
        return lit("名称不能重复");
    }
    return {};
}

// The name is trimmed before checking: "  " gives Empty and "a/b" gives Forbidden. Only the eight
// characters in `forbidden` are refused.
NameCheck CheckNameText(const QString& name)
{
    const QString t = name.trimmed();
    if (t.isEmpty())
        return NameCheck::Empty;
    static const QString forbidden = QStringLiteral("<>=[]/@%");
    for (const QChar c : t)
        if (forbidden.contains(c))
            return NameCheck::Forbidden;
    return NameCheck::Ok;
}

// Names are compared with SQL '=', across every group of the kind's member table.
bool MemberNameTaken(DataModule& dm, CatalogueKind kind, const QString& name)
{
    const auto n
        = scalarInt(dm, QStringLiteral("select count(*) from %1 where name=:name").arg(MemberTable(kind)),
            {{QStringLiteral("name"), name}});
    // A failed lookup counts as taken: better refuse a name than duplicate one.
    return !n || *n > 0;
}

// Group names only need to be unique among groups of the same kind.
bool GroupNameTaken(DataModule& dm, CatalogueKind kind, const QString& name)
{
    const auto n = scalarInt(dm,
        QStringLiteral("select count(*) from glist where lower(g_type)=:kind and g_name=:name"),
        {{QStringLiteral("kind"), KindCode(kind)}, {QStringLiteral("name"), name}});
    return !n || *n > 0;
}

// Tries the name as given, then "(1)" to "(999)" appended: if "Rule" and "Rule(1)" are taken, the
// result is "Rule(2)". When all of them are taken, "(1000)" is returned without a lookup.
QString FirstFreeName(const QString& name, const std::function<bool(const QString&)>& taken)
{
    if (!taken(name))
        return name;
    for (int i = 1; i <= 999; ++i) {
        const QString candidate = name + QStringLiteral("(%1)").arg(i);
        if (!taken(candidate))
            return candidate;
    }
    return name + QStringLiteral("(1000)");
}

QString UniqueMemberName(DataModule& dm, CatalogueKind kind, const QString& name)
{
    return FirstFreeName(name, [&](const QString& n) { return MemberNameTaken(dm, kind, n); });
}

QString UniqueGroupName(DataModule& dm, CatalogueKind kind, const QString& name)
{
    return FirstFreeName(name, [&](const QString& n) { return GroupNameTaken(dm, kind, n); });
}

std::optional<CatalogueGroup> NewGroup(DataModule& dm, CatalogueKind kind)
{
    // The free name is chosen before the insert, and the new group's g_id comes from lastInsertId.
    const QString name = UniqueGroupName(dm, kind, lit(kDefaultGroupName));
    QSqlQuery q = DataModule::query(dm.base());
    if (!q.prepare(QStringLiteral("insert into glist (g_name, g_type) values (:name, :kind)")))
        return std::nullopt;
    q.bindValue(QStringLiteral(":name"), name);
    q.bindValue(QStringLiteral(":kind"), KindCode(kind));
    if (!q.exec())
        return std::nullopt;
    return CatalogueGroup{q.lastInsertId().toInt(), name, {}};
}

std::optional<CatalogueMember> NewMember(DataModule& dm, CatalogueKind kind, int gid)
{
    // A member is only ever created in a group of its own kind.
    if (!isGroupOfKind(dm, kind, gid))
        return std::nullopt;
    const QString name = UniqueMemberName(dm, kind, lit(kDefaultMemberName));
    QSqlQuery q = DataModule::query(dm.base());
    if (!q.prepare(
            QStringLiteral("insert into %1 (name, g_id) values (:name, %2)").arg(MemberTable(kind)).arg(gid)))
        return std::nullopt;
    q.bindValue(QStringLiteral(":name"), name);
    if (!q.exec())
        return std::nullopt;
    return CatalogueMember{q.lastInsertId().toInt(), gid, name};
}

std::optional<CatalogueMember> CopyMember(
    DataModule& dm, CatalogueKind kind, int id, const QString& sourceText)
{
    const QString table = MemberTable(kind);
    // Every column except `id` (in any letter case) is copied, so the table gives the copy a new
    // id. This includes `g_id`, so the copy lands in the same group as its source.
    const QSqlRecord rec = dm.base().record(table);
    QStringList columns;
    for (int i = 0; i < rec.count(); ++i)
        if (rec.fieldName(i).compare(QLatin1String("id"), Qt::CaseInsensitive) != 0)
            columns << quotedName(rec.fieldName(i));
    if (columns.isEmpty())
        return std::nullopt;
    // Reading the source's `g_id` also confirms that the source row exists before any write.
    const auto gid = scalarInt(dm, QStringLiteral("select g_id from %1 where id=%2").arg(table).arg(id));
    if (!gid)
        return std::nullopt;
    const QString base = sourceText.isEmpty() ? lit(kDefaultMemberName) : sourceText;
    const QString name = UniqueMemberName(dm, kind, base);

    // The copy and its new name land together or not at all.
    QSqlDatabase db = dm.base();
    if (!db.transaction())
        return std::nullopt;
    const QString cols = columns.join(QLatin1Char(','));
    QSqlQuery q = DataModule::query(db);
    // Copying no row (for example, an unknown id) rolls back as a failure, because exactly one row
    // must be inserted.
    if (!q.exec(QStringLiteral("insert into %1 (%2) select %2 from %1 where id=%3").arg(table, cols).arg(id))
        || q.numRowsAffected() != 1) {
        db.rollback();
        return std::nullopt;
    }
    const int newId = q.lastInsertId().toInt();
    QSqlQuery rename = DataModule::query(db);
    if (newId <= 0
        || !rename.prepare(QStringLiteral("update %1 set name=:name where id=%2").arg(table).arg(newId))) {
        db.rollback();
        return std::nullopt;
    }
    rename.bindValue(QStringLiteral(":name"), name);
    if (!rename.exec() || !db.commit()) {
        db.rollback();
        return std::nullopt;
    }
    return CatalogueMember{newId, *gid, name};
}

namespace {

// Order matters: an unchanged trimmed name returns before any check, the text check comes before
// the lookup, and the lookup before the write. `failed` is set only when the write itself was
// tried and failed, so callers can tell a refused name from a write error.
RenameOutcome renameWith(const QString& oldText, const QString& newText,
    const std::function<bool(const QString&)>& taken, const std::function<bool(const QString&)>& store)
{
    RenameOutcome out;
    out.name = newText.trimmed();
    if (out.name == oldText)
        return out;
    out.check = CheckNameText(out.name);
    if (out.check != NameCheck::Ok)
        return out;
    if (taken(out.name)) {
        out.check = NameCheck::Taken;
        return out;
    }
    out.changed = store(out.name);
    out.failed = !out.changed;
    return out;
}

} // namespace

RenameOutcome RenameMember(
    DataModule& dm, CatalogueKind kind, int id, const QString& oldText, const QString& newText)
{
    return renameWith(
        oldText, newText, [&](const QString& n) { return MemberNameTaken(dm, kind, n); },
        [&](const QString& n) {
            return run(dm,
                QStringLiteral("update %1 set name=:name where id=%2").arg(MemberTable(kind)).arg(id),
                {{QStringLiteral("name"), n}});
        });
}

RenameOutcome RenameGroup(
    DataModule& dm, CatalogueKind kind, int gid, const QString& oldText, const QString& newText)
{
    return renameWith(
        oldText, newText, [&](const QString& n) { return GroupNameTaken(dm, kind, n); },
        [&](const QString& n) {
            return run(dm, QStringLiteral("update glist set g_name=:name where g_id=%1").arg(gid),
                {{QStringLiteral("name"), n}});
        });
}

// Returns -1 when the count fails, so that case cannot be mistaken for an empty group.
int GroupMemberCount(DataModule& dm, CatalogueKind kind, int gid)
{
    return scalarInt(
        dm, QStringLiteral("select count(*) from %1 where g_id=%2").arg(MemberTable(kind)).arg(gid))
        .value_or(-1);
}

// Only an empty group is deleted. A failed count gives Failed, not NotEmpty. The delete also
// matches the kind, so a g_id belonging to another kind deletes nothing.
DeleteOutcome DeleteGroup(DataModule& dm, CatalogueKind kind, int gid)
{
    const int members = GroupMemberCount(dm, kind, gid);
    if (members != 0)
        return members > 0 ? DeleteOutcome::NotEmpty : DeleteOutcome::Failed;
    return run(dm, QStringLiteral("delete from glist where g_id=%1 and lower(g_type)=:kind").arg(gid),
               {{QStringLiteral("kind"), KindCode(kind)}})
        ? DeleteOutcome::Deleted
        : DeleteOutcome::Failed;
}

bool DeleteMember(DataModule& dm, CatalogueKind kind, int id)
{
    return run(dm, QStringLiteral("delete from %1 where id=%2").arg(MemberTable(kind)).arg(id));
}

// The target must be a group of the same kind; otherwise nothing is written.
bool MoveMember(DataModule& dm, CatalogueKind kind, int id, int gid)
{
    if (!isGroupOfKind(dm, kind, gid))
        return false;
    return run(
        dm, QStringLiteral("update %1 set g_id=%2 where id=%3").arg(MemberTable(kind)).arg(gid).arg(id));
}

// `base` has no key in this statement, so every row of it is updated.
bool SaveRememberedSelection(DataModule& dm, CatalogueKind kind, int id)
{
    return run(dm, QStringLiteral("update base set %1=%2").arg(RememberColumn(kind)).arg(id));
}

// All four remembered ids and the plan selection text are written in one statement.
bool SaveRememberedSelections(DataModule& dm, const TRDATABASE& base, const QString& recplansel)
{
    return run(dm,
        QStringLiteral("update base set reccj=:reccj,recmg=:recmg,recpost=:recpost,recplan=:recplan,"
                       "recplansel=:recplansel"),
        {{QStringLiteral("reccj"), base.reccj}, {QStringLiteral("recmg"), base.recmg},
            {QStringLiteral("recpost"), base.recpost}, {QStringLiteral("recplan"), base.recplan},
            {QStringLiteral("recplansel"), recplansel}});
}

bool StoreProductVersion(DataModule& dm, int productver)
{
    return run(dm, QStringLiteral("update base set productver=%1").arg(productver));
}

// The flag columns are a fixed whitelist, compared case-insensitively, because UpdateArticleFlag
// places the column name directly into statement text.
bool IsArticleFlagColumn(const QString& column)
{
    static const QStringList flags{QStringLiteral("postflag"), QStringLiteral("chkflag"),
        QStringLiteral("errflag"), QStringLiteral("actionflag")};
    return flags.contains(column.toLower());
}

// Writes to `list` in the data database. Success requires exactly one changed row, so an unknown
// id reports false.
bool UpdateArticleFlag(DataModule& dm, int articleId, const QString& column, int value)
{
    if (!IsArticleFlagColumn(column))
        return false;
    QSqlQuery q = DataModule::query(dm.data());
    if (!q.prepare(QStringLiteral("update list set %1=:v where id=%2").arg(column.toLower()).arg(articleId)))
        return false;
    q.bindValue(QStringLiteral(":v"), value);
    return q.exec() && q.numRowsAffected() == 1;
}

// Every column of the row, keyed by its field name. False when the statement fails or no row has
// this id.
bool ReadMemberColumns(DataModule& dm, CatalogueKind kind, int id, QVariantMap& out)
{
    out.clear();
    QSqlQuery q = DataModule::query(dm.base());
    if (!q.exec(QStringLiteral("select * from %1 where id=%2").arg(MemberTable(kind)).arg(id)) || !q.next())
        return false;
    const QSqlRecord r = q.record();
    for (int i = 0; i < r.count(); ++i)
        out.insert(r.fieldName(i), r.value(i));
    return true;
}

// Only columns that are both editable and present in `cols` are written. Placeholders are numbered
// rather than named after columns, so any column name works: with editable {"name","url"} and only
// "url" in `cols`, the result is "url"=:v0.
bool SaveMemberColumns(
    DataModule& dm, CatalogueKind kind, int id, const QStringList& editable, const QVariantMap& cols)
{
    QStringList sets;
    QVariantList values;
    for (const QString& c : editable) {
        const auto it = cols.constFind(c);
        if (it == cols.cend())
            continue;
        sets << quotedName(c) + QStringLiteral("=:v") + QString::number(values.size());
        values << it.value();
    }
    // With nothing to write, the function reports success without touching the database.
    if (sets.isEmpty())
        return true;
    QSqlQuery q = DataModule::query(dm.base());
    if (!q.prepare(QStringLiteral("update %1 set %2 where id=%3")
                       .arg(MemberTable(kind), sets.join(QLatin1Char(',')))
                       .arg(id)))
        return false;
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(QStringLiteral(":v") + QString::number(i), values[i]);
    return q.exec();
}

} // namespace qx
