/*
 * Shows the rows of a stored SQL query as a fixed six-column grid. ArticleModel keeps the query
 * text, runs it on the DataModule's data connection, and maps each grid column to a query field by
 * name through columnName() and value(), so the query's own field order does not matter. A flag
 * edit is written with UpdateArticleFlag and followed by a full rerun of the query. The last
 * column has no field; VisitButtonDelegate paints its cells as push buttons.
 */
#include "ui/articlegrid.h"

#include "core/catalogue.h"
#include "core/datamodule.h"

#include <QApplication>
#include <QBrush>
#include <QPainter>
#include <QSqlRecord>

namespace qx {

ArticleModel::ArticleModel(DataModule& dm, QObject* parent)
    : QSqlQueryModel(parent)
    , m_dm(dm)
{
}

void ArticleModel::setWorkQuery(const QString& sql)
{
    // The text is kept so each later refresh() and each flag edit reruns the same query.
    m_sql = sql;
    refresh();
}

void ArticleModel::refresh()
{
    // An empty query empties the model instead of being run on the connection.
    if (m_sql.isEmpty()) {
        clear();
        return;
    }
    setQuery(m_sql, m_dm.data());
}

QString ArticleModel::columnName(int column)
{
    switch (column) {
    case Title:
        return QStringLiteral("title");
    case Post:
        return QStringLiteral("postflag");
    case Sensitive:
        return QStringLiteral("chkflag");
    case Error:
        return QStringLiteral("errflag");
    case Action:
        return QStringLiteral("actionflag");
    default:
        return {};
    }
}

QVariant ArticleModel::value(int row, const QString& column) const
{
    // record(row) would call back into data(): read the query's own column.
    const int field = QSqlQueryModel::record().indexOf(column);
    // A query without the named field gives an empty value rather than reading some other column.
    if (field < 0)
        return {};
    return QSqlQueryModel::data(createIndex(row, field), Qt::EditRole);
}

int ArticleModel::articleId(int row) const
{
    return value(row, QStringLiteral("id")).toInt();
}

QString ArticleModel::link(int row) const
{
    return value(row, QStringLiteral("link")).toString();
}

int ArticleModel::columnCount(const QModelIndex& parent) const
{
    // Six columns whatever the query returns; child indexes get none, as the model is flat.
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ArticleModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int col = index.column();
    if (col == Visit) {
        if (role == Qt::DisplayRole)
            return QStringLiteral("访问原网址");
        if (role == Qt::ToolTipRole)
            return QStringLiteral("点击按钮打开该文章网页");
        return {};
    }
    const QVariant v = value(index.row(), columnName(col));
    // Post and Sensitive show Yes or No from ReadBool of the stored text and turn blue when set;
    // Error shows its stored value.
    const bool yesNo = col == Post || col == Sensitive;
    switch (role) {
    case Qt::DisplayRole:
        if (yesNo)
            return ReadBool(v.toString()) ? QStringLiteral("Yes") : QStringLiteral("No");
        return v;
    case Qt::EditRole:
        // Editors get a bool for the two yes/no columns and for Action; Error is edited as stored.
        if (yesNo || col == Action)
            return ReadBool(v.toString());
        return v;
    case Qt::ForegroundRole:
        if (yesNo && ReadBool(v.toString()))
            return QBrush(Qt::blue);
        return {};
    default:
        return {};
    }
}

QVariant ArticleModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    static const char* const captions[] = {"文章标题", "发送", "敏感", "错误", "处理", "访问原网址"};
    // Captions follow the Column order; a section out of range gets no caption.
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(captions[section]) : QVariant();
}

Qt::ItemFlags ArticleModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QSqlQueryModel::flags(index);
    // Post through Action (columns 1 to 4) can be edited; Title and Visit cannot.
    if (index.isValid() && index.column() >= Post && index.column() <= Action)
        f |= Qt::ItemIsEditable;
    return f;
}

bool ArticleModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || !(flags(index) & Qt::ItemIsEditable))
        return false;
    // A bool from an editor is written as 1 or 0; any other value is written as its int.
    const int v = value.typeId() == QMetaType::Bool ? (value.toBool() ? 1 : 0) : value.toInt();
    // A failed write leaves the grid as it was; after a write the whole query runs again so the
    // grid shows what is stored.
    if (!UpdateArticleFlag(m_dm, articleId(index.row()), columnName(index.column()), v))
        return false;
    refresh();
    return true;
}

void VisitButtonDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionButton button;
    // Drawn one pixel inside the cell with the view's style, and alike for every cell it is given.
    button.rect = option.rect.adjusted(1, 1, -1, -1);
    button.text = QStringLiteral("…");
    button.state = QStyle::State_Enabled | QStyle::State_Raised;
    Q_UNUSED(index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
}

} // namespace qx
