#pragma once

// The article list as the two list windows see it: the unpublished or the
// published rows of `list` in data.sdb, filtered, paged 100 rows at a time
// newest first, marked, and deleted.
//
// Pages are found by key, never by position: each page is fetched relative to
// the ids on screen ("id<" the smallest for the next page, "id>" the largest
// for the previous one), so a page costs the same on the first page as on the
// ten-thousandth and only one page of rows is ever held. Everything the user
// types or picks reaches SQL as a bound value.
//
// Usage: ArticlePager pager(dm.data(), ListKind::Unpublished); pager.setFilter(f);
// pager.first(); then rows(); the paging calls return false when the statement
// failed (rows() is then empty). User-interface thread only, like the data
// module whose connection it uses.

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace qx {

enum class ListKind { Unpublished, Published };

struct ListFilter {
    std::optional<qint64> planId;
    std::optional<bool> actionflag; // "待处理" false, "已处理" true
    std::optional<int> errflag;
    bool chkOnly = false; // "敏感文章"
    // Published rows posted between these days (times ignored), both ends in.
    std::optional<QDate> from;
    std::optional<QDate> to;
    // Published rows whose title contains this text; ASCII letters ignore case.
    QString keyword;
};

struct ListRow {
    qint64 id = 0;
    QString title;
    QString link;
    qint64 planid = 0;
    bool chkflag = false;
    int errflag = 0;
    bool actionflag = false;
    bool postflag = false;
    QString posttime;
};

class ArticlePager final {
public:
    static constexpr int kPageSize = 100;

    ArticlePager(QSqlDatabase db, ListKind kind);

    ListKind kind() const { return m_kind; }
    // A new filter starts again at page 1; the next paging call applies it.
    void setFilter(const ListFilter& filter);
    const ListFilter& filter() const { return m_filter; }
    int page() const { return m_page; }
    const std::vector<ListRow>& rows() const { return m_rows; }

    // The newest page.
    bool first();
    // The page of newer rows; from page 2 or 1 this is the first page.
    bool previous();
    // The page of older rows; when there is none the current page is read again.
    bool next();
    // The oldest rows: as many as make the pages counted from the newest end
    // come out even (the count modulo the page size, a full page when none is
    // left over), so that "previous" from there walks the same pages as
    // "next" from the first.
    bool last();
    // Reads the current page again.
    bool refresh();

    // Rows the filter takes; nothing when the count fails.
    std::optional<qint64> count() const;

    // The statement of the newest page, for checking its query plan.
    QString firstPageStatement() const;

private:
    // A keyword of one or two characters whose trigrams number more than
    // this is searched by reading the rows.
    static constexpr int kMaxShortTerms = 256;

    enum class Fetch { Newest, Older, Newer, Oldest };
    // How the title keyword is looked for: no keyword, reading the rows,
    // through the title index, or not at all (the index shows no title can
    // hold it). Decided on the first statement after a new filter.
    enum class Search { Unknown, None, Scan, Index, Nothing };
    bool fetch(Fetch how, qint64 anchor);
    void prepareSearch() const;
    bool indexed() const;
    QString from() const;
    QString key() const;
    QString where() const;
    void bind(class QSqlQuery& q) const;

    QSqlDatabase m_db;
    ListKind m_kind;
    ListFilter m_filter;
    int m_page = 1;
    std::vector<ListRow> m_rows;
    Fetch m_lastFetch = Fetch::Newest;
    qint64 m_lastAnchor = 0;
    mutable Search m_search = Search::Unknown;
    mutable QString m_match; // the index query when m_search is Index
    mutable bool m_exact = false; // the index query alone decides, without LIKE
    mutable std::optional<bool> m_indexed;
};

// The plan chooser's items: every plan of qx.sdb by name, as (name, id).
QList<std::pair<QString, qint64>> ListPlanChoices(const QSqlDatabase& base);

enum class ListMark {
    Processed, // actionflag 1
    Unprocessed, // actionflag 0
    Published, // postflag 1, actionflag 1
    Unpublished, // postflag 0, actionflag 0
};

// Marks the rows with these ids in one transaction, the last id first. A row
// that cannot be written is skipped. Returns how many rows were changed.
int MarkArticles(const QSqlDatabase& data, const QList<qint64>& ids, ListMark mark);

// Deletes the rows with these ids in one transaction: all of them or, when
// any statement fails, none. Returns the number deleted, nothing on failure.
std::optional<int> DeleteArticles(const QSqlDatabase& data, const QList<qint64>& ids);

// Deletes every row of the kind, of every plan, 2000 at a time, each batch
// committed on its own so that the user interface stays live between them.
// After each batch `keepGoing` is asked (it pumps messages and tests the
// stop request); false ends the loop. A failing batch counts as deleting as
// many as the one before it, so a failing first batch ends the loop. Then the
// file is compacted. Returns the number deleted.
qint64 ClearArticles(const QSqlDatabase& data, ListKind kind, const std::function<bool()>& keepGoing);

// Writes one edited column of a row: "title", "link" or "actionflag".
bool UpdateArticleField(const QSqlDatabase& data, qint64 id, const QString& column, const QVariant& value);

// Compacts data.sdb; failures are ignored by the callers.
bool VacuumArticles(const QSqlDatabase& data);

} // namespace qx
