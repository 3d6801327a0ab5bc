#include "core/articlelist.h"

#include "core/datamodule.h"
#include "core/listindex.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <algorithm>

namespace qx {

namespace {

// `paras` can be large and the windows never show it.
const QString kColumns = QStringLiteral("id,title,link,planid,chkflag,errflag,actionflag,postflag,posttime");

QString escapeLike(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// SQLite's lower() folds A to Z only; the keyword is folded the same way so
// that both sides agree on every other character.
QString foldAscii(const QString& text)
{
    QString out = text;
    for (QChar& c : out)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    return out;
}

// Flags are integers in rows this program wrote; text ("True") is read too.
bool readFlag(const QVariant& v)
{
    if (v.typeId() == QMetaType::LongLong)
        return v.toLongLong() != 0;
    return ReadBool(v.toString());
}

ListRow readRow(const QSqlQuery& r)
{
    ListRow row;
    row.id = r.value(0).toLongLong();
    row.title = r.value(1).toString();
    row.link = r.value(2).toString();
    row.planid = r.value(3).toLongLong();
    row.chkflag = readFlag(r.value(4));
    row.errflag = r.value(5).toInt();
    row.actionflag = readFlag(r.value(6));
    row.postflag = readFlag(r.value(7));
    row.posttime = r.value(8).toString();
    return row;
}

class Transaction final {
public:
    explicit Transaction(QSqlDatabase db)
        : m_db(std::move(db))
        , m_open(m_db.transaction())
    {
    }
    ~Transaction()
    {
        if (m_open)
            m_db.rollback();
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    bool open() const { return m_open; }
    bool commit()
    {
        if (!m_open)
            return false;
        m_open = false;
        if (m_db.commit())
            return true;
        m_db.rollback();
        return false;
    }

private:
    QSqlDatabase m_db;
    bool m_open;
};

} // namespace

ArticlePager::ArticlePager(QSqlDatabase db, ListKind kind)
    : m_db(std::move(db))
    , m_kind(kind)
{
}

void ArticlePager::setFilter(const ListFilter& filter)
{
    m_filter = filter;
    m_page = 1;
    m_search = Search::Unknown;
}

bool ArticlePager::indexed() const
{
    if (!m_indexed)
        m_indexed = HasListIndexes(m_db);
    return *m_indexed;
}

// A title containing the keyword holds, after the trigram index's own case
// folding (which folds every letter that has case, a superset of the ASCII
// folding the search applies), every trigram of the keyword; a keyword of one
// or two characters starts at least one indexed trigram, since each title is
// indexed with two characters appended. So the index yields every row that
// can match, and the LIKE condition that follows keeps exactly those that do.
void ArticlePager::prepareSearch() const
{
    if (m_search != Search::Unknown)
        return;
    m_match.clear();
    m_exact = false;
    m_search = Search::Scan;
    if (m_filter.keyword.isEmpty()) {
        m_search = Search::None;
        return;
    }
    if (m_kind != ListKind::Published || !indexed())
        return;
    const QList<uint> chars = foldAscii(m_filter.keyword).toUcs4();
    if (chars.contains(0u))
        return;
    auto quoted = [](const QList<uint>& text) -> QString {
        QString t = QString::fromUcs4(reinterpret_cast<const char32_t*>(text.constData()), text.size());
        return QLatin1Char('"') + t.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    };
    if (chars.size() >= 3) {
        QStringList trigrams;
        for (qsizetype i = 0; i + 3 <= chars.size(); ++i) {
            const QString t = quoted(chars.mid(i, 3));
            if (!trigrams.contains(t))
                trigrams << t;
        }
        m_match = trigrams.join(QLatin1Char(' '));
        m_search = Search::Index;
        return;
    }
    // The trigrams that start with a short keyword are found by range in the
    // index's term list. The range compares stored (folded) terms, so a
    // keyword holding a letter with case outside ASCII is searched by scanning.
    for (const uint c : chars)
        if (c >= 0x80 && (QChar::toLower(char32_t(c)) != c || QChar::toUpper(char32_t(c)) != c))
            return;
    // Each term is found by a seek in the term list (one row of the
    // per-occurrence vocabulary, whatever the term's count); all terms have
    // three characters, so the next one is at least this one with its last
    // character raised by one (past the surrogates).
    QList<uint> high = chars;
    while (high.size() < 3)
        high << 0x10FFFFu;
    auto text = [](const QList<uint>& cs) {
        return QString::fromUcs4(reinterpret_cast<const char32_t*>(cs.constData()), cs.size());
    };
    QSqlQuery q = DataModule::query(m_db);
    if (!q.prepare(QStringLiteral(
            "with recursive t(term) as ("
            "select (select term from listvocab where term>=:low and term<=:high limit 1) union all "
            "select (select term from listvocab where term>=substr(t.term,1,2)||char(case "
            "unicode(substr(t.term,3))+1 when 55296 then 57344 else unicode(substr(t.term,3))+1 end) "
            "and term<=:high limit 1) from t where length(t.term)=3 and unicode(substr(t.term,3))<1114111) "
            "select term from t where term is not null limit %1")
                       .arg(kMaxShortTerms + 1)))
        return;
    q.bindValue(QStringLiteral(":low"), text(chars));
    q.bindValue(QStringLiteral(":high"), text(high));
    if (!q.exec())
        return;
    QStringList terms;
    while (q.next())
        terms << quoted(q.value(0).toString().toUcs4());
    // Every character of an ideograph keyword is its own folded form and no
    // other character folds to it, so a title indexed under a term that
    // starts with the keyword holds the keyword: the index's answer is exact.
    m_exact = std::all_of(chars.begin(), chars.end(),
        [](uint c) { return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF); });
    // A keyword that so many trigrams start with is common: reading the rows
    // newest first meets a page of matches soon.
    if (terms.size() > kMaxShortTerms)
        return;
    if (terms.isEmpty()) {
        m_search = Search::Nothing;
        return;
    }
    m_match = terms.join(QStringLiteral(" OR "));
    m_search = Search::Index;
}

QString ArticlePager::from() const
{
    return m_search == Search::Index ? QStringLiteral(" from listfts join list on list.id=listfts.rowid")
                                     : QStringLiteral(" from list");
}

QString ArticlePager::key() const
{
    return m_search == Search::Index ? QStringLiteral("listfts.rowid") : QStringLiteral("id");
}

QString ArticlePager::where() const
{
    QString w = QStringLiteral(" where postflag=:postflag");
    if (m_filter.planId)
        w += QStringLiteral(" and planid=:planid");
    if (m_filter.actionflag)
        w += QStringLiteral(" and actionflag=:actionflag");
    if (m_filter.errflag)
        w += QStringLiteral(" and errflag=:errflag");
    if (m_filter.chkOnly)
        w += QStringLiteral(" and chkflag=1");
    if (m_filter.from)
        w += QStringLiteral(" and date(:fromday)<=date(posttime)");
    if (m_filter.to)
        w += QStringLiteral(" and date(:today)>=date(posttime)");
    if (m_search == Search::Index)
        w += QStringLiteral(" and listfts match :match");
    if (!m_filter.keyword.isEmpty() && !(m_search == Search::Index && m_exact))
        w += QStringLiteral(" and lower(title) like :keyword escape '\\'");
    return w;
}

void ArticlePager::bind(QSqlQuery& q) const
{
    q.bindValue(QStringLiteral(":postflag"), m_kind == ListKind::Published ? 1 : 0);
    if (m_filter.planId)
        q.bindValue(QStringLiteral(":planid"), *m_filter.planId);
    if (m_filter.actionflag)
        q.bindValue(QStringLiteral(":actionflag"), *m_filter.actionflag ? 1 : 0);
    if (m_filter.errflag)
        q.bindValue(QStringLiteral(":errflag"), *m_filter.errflag);
    if (m_filter.from)
        q.bindValue(QStringLiteral(":fromday"), m_filter.from->toString(QStringLiteral("yyyy-MM-dd")));
    if (m_filter.to)
        q.bindValue(QStringLiteral(":today"), m_filter.to->toString(QStringLiteral("yyyy-MM-dd")));
    if (m_search == Search::Index)
        q.bindValue(QStringLiteral(":match"), m_match);
    if (!m_filter.keyword.isEmpty() && !(m_search == Search::Index && m_exact))
        q.bindValue(QStringLiteral(":keyword"),
            QString(QLatin1Char('%') + escapeLike(foldAscii(m_filter.keyword)) + QLatin1Char('%')));
}

QString ArticlePager::firstPageStatement() const
{
    prepareSearch();
    return QStringLiteral("select ") + kColumns + from() + where()
        + QStringLiteral(" order by %1 desc limit %2").arg(key()).arg(kPageSize);
}

bool ArticlePager::fetch(Fetch how, qint64 anchor)
{
    m_rows.clear();
    m_lastFetch = how;
    m_lastAnchor = anchor;
    prepareSearch();
    if (m_search == Search::Nothing)
        return true;
    QString sql = QStringLiteral("select ") + kColumns + from() + where();
    const QString k = key();
    switch (how) {
    case Fetch::Newest:
        sql += QStringLiteral(" order by %1 desc limit %2").arg(k).arg(kPageSize);
        break;
    case Fetch::Older:
        sql += QStringLiteral(" and %1<:anchor order by %1 desc limit %2").arg(k).arg(kPageSize);
        break;
    case Fetch::Newer:
        sql += QStringLiteral(" and %1>:anchor order by %1 limit %2").arg(k).arg(kPageSize);
        break;
    case Fetch::Oldest:
        sql += QStringLiteral(" order by %1 limit %2").arg(k).arg(anchor);
        break;
    }
    QSqlQuery q = DataModule::query(m_db);
    if (!q.prepare(sql))
        return false;
    bind(q);
    if (how == Fetch::Older || how == Fetch::Newer)
        q.bindValue(QStringLiteral(":anchor"), anchor);
    if (!q.exec())
        return false;
    while (q.next())
        m_rows.push_back(readRow(q));
    if (how == Fetch::Newer || how == Fetch::Oldest)
        std::reverse(m_rows.begin(), m_rows.end());
    return true;
}

bool ArticlePager::first()
{
    m_page = 1;
    return fetch(Fetch::Newest, 0);
}

bool ArticlePager::previous()
{
    if (m_page <= 2)
        return first();
    --m_page;
    return fetch(Fetch::Newer, m_rows.empty() ? 1 : m_rows.front().id);
}

bool ArticlePager::next()
{
    if (m_rows.empty())
        return refresh();
    const Fetch was = m_lastFetch;
    const qint64 wasAnchor = m_lastAnchor;
    const qint64 smallest = m_rows.back().id;
    if (!fetch(Fetch::Older, smallest))
        return false;
    if (m_rows.empty())
        return fetch(was, wasAnchor);
    ++m_page;
    return true;
}

bool ArticlePager::last()
{
    const std::optional<qint64> n = count();
    if (!n) {
        m_rows.clear();
        return false;
    }
    qint64 rest = *n;
    if (*n > kPageSize) {
        m_page = int((*n + kPageSize - 1) / kPageSize);
        rest = *n % kPageSize;
    }
    if (rest == 0)
        rest = kPageSize;
    if (m_page == 1)
        return first();
    return fetch(Fetch::Oldest, rest);
}

bool ArticlePager::refresh()
{
    return fetch(m_lastFetch, m_lastAnchor);
}

std::optional<qint64> ArticlePager::count() const
{
    prepareSearch();
    if (m_search == Search::Nothing)
        return 0;
    QSqlQuery q = DataModule::query(m_db);
    // Without dates or a keyword the filter names only counted columns.
    const bool counted = !m_filter.from && !m_filter.to && m_filter.keyword.isEmpty() && indexed();
    const QString sql = counted
        ? QString(QStringLiteral("select coalesce(sum(n),0) from listcount") + where())
        : QString(QStringLiteral("select count(*)") + from() + where());
    if (!q.prepare(sql))
        return std::nullopt;
    bind(q);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return q.value(0).toLongLong();
}

QList<std::pair<QString, qint64>> ListPlanChoices(const QSqlDatabase& base)
{
    QList<std::pair<QString, qint64>> plans;
    QSqlQuery q = DataModule::query(base);
    if (!q.exec(QStringLiteral("select id,name from plan order by name asc")))
        return plans;
    while (q.next())
        plans.append({q.value(1).toString(), q.value(0).toLongLong()});
    return plans;
}

int MarkArticles(const QSqlDatabase& data, const QList<qint64>& ids, ListMark mark)
{
    if (ids.isEmpty())
        return 0;
    QString set;
    switch (mark) {
    case ListMark::Processed:
        set = QStringLiteral("actionflag=1");
        break;
    case ListMark::Unprocessed:
        set = QStringLiteral("actionflag=0");
        break;
    case ListMark::Published:
        set = QStringLiteral("postflag=1,actionflag=1");
        break;
    case ListMark::Unpublished:
        set = QStringLiteral("postflag=0,actionflag=0");
        break;
    }
    Transaction tx(data);
    QSqlQuery q = DataModule::query(data);
    if (!q.prepare(QStringLiteral("update list set ") + set + QStringLiteral(" where id=:id")))
        return 0;
    int changed = 0;
    for (qsizetype i = ids.size() - 1; i >= 0; --i) {
        q.bindValue(QStringLiteral(":id"), ids[i]);
        if (q.exec())
            changed += q.numRowsAffected() > 0 ? 1 : 0;
    }
    if (tx.open() && !tx.commit())
        return 0;
    return changed;
}

std::optional<int> DeleteArticles(const QSqlDatabase& data, const QList<qint64>& ids)
{
    if (ids.isEmpty())
        return 0;
    Transaction tx(data);
    if (!tx.open())
        return std::nullopt;
    QSqlQuery q = DataModule::query(data);
    if (!q.prepare(QStringLiteral("delete from list where id=:id")))
        return std::nullopt;
    int deleted = 0;
    for (const qint64 id : ids) {
        q.bindValue(QStringLiteral(":id"), id);
        if (!q.exec())
            return std::nullopt;
        deleted += q.numRowsAffected();
    }
    if (!tx.commit())
        return std::nullopt;
    return deleted;
}

qint64 ClearArticles(const QSqlDatabase& data, ListKind kind, const std::function<bool()>& keepGoing)
{
    QSqlQuery q = DataModule::query(data);
    const bool prepared = q.prepare(QStringLiteral(
        "delete from list where rowid IN (select rowid from list where postflag=:postflag limit 2000)"));
    qint64 total = 0;
    int batch = 0;
    bool failedBefore = false;
    for (;;) {
        if (!prepared)
            break;
        q.bindValue(QStringLiteral(":postflag"), kind == ListKind::Published ? 1 : 0);
        if (q.exec()) {
            batch = q.numRowsAffected();
            total += batch;
            failedBefore = false;
        } else if (failedBefore) {
            // A file that keeps failing (locked, full) would spin here until
            // the window closed; one retry covers a passing lock.
            break;
        } else {
            failedBefore = true;
        }
        if (batch < 1)
            break;
        if (keepGoing && !keepGoing())
            break;
    }
    VacuumArticles(data);
    return total;
}

bool UpdateArticleField(const QSqlDatabase& data, qint64 id, const QString& column, const QVariant& value)
{
    static const QStringList editable{
        QStringLiteral("title"), QStringLiteral("link"), QStringLiteral("actionflag")};
    if (!editable.contains(column))
        return false;
    QSqlQuery q = DataModule::query(data);
    if (!q.prepare(QStringLiteral("update list set %1=:value where id=:id").arg(column)))
        return false;
    q.bindValue(QStringLiteral(":value"), value);
    q.bindValue(QStringLiteral(":id"), id);
    return q.exec();
}

bool VacuumArticles(const QSqlDatabase& data)
{
    QSqlQuery q = DataModule::query(data);
    return q.exec(QStringLiteral("vacuum"));
}

} // namespace qx
