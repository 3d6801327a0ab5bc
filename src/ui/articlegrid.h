#pragma once

// The article grid of the main window: the rows of the controller's work
// query on the article connection, shown as "文章标题", "发送", "敏感",
// "错误", "处理" and a button column "访问原网址". Only the flag columns can
// be edited; an edit is written at once and the query is run again.

#include <QSqlQueryModel>
#include <QStyledItemDelegate>

namespace qx {

class DataModule;

class ArticleModel final : public QSqlQueryModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ArticleModel)

public:
    enum Column { Title, Post, Sensitive, Error, Action, Visit, ColumnCount };

    ArticleModel(DataModule& dm, QObject* parent = nullptr);

    // Runs `sql` (the work query) on the article connection.
    void setWorkQuery(const QString& sql);
    void refresh();
    QString workQuery() const { return m_sql; }

    int articleId(int row) const;
    QString link(int row) const;

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

private:
    static QString columnName(int column);
    QVariant value(int row, const QString& column) const;

    DataModule& m_dm;
    QString m_sql;
};

// Draws the "访问原网址" cells as buttons.
class VisitButtonDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VisitButtonDelegate)

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace qx
