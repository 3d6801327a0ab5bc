#include "core/mdbsource.h"

#include <QFile>
#include <QFileInfo>

#include <mdbtools.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace qx {
namespace {

// Per column; a configuration's longest texts (rule patterns) are far below.
constexpr size_t kBindSize = 256 * 1024;

MdbHandle* handleOf(void* p)
{
    return static_cast<MdbHandle*>(p);
}

QVariant valueOf(MdbHandle* mdb, MdbColumn* col, const char* bound, bool* tooLong)
{
    const size_t len = std::strlen(bound);
    if (len + 1 >= kBindSize && col->col_type != MDB_OLE)
        *tooLong = true;
    switch (col->col_type) {
    case MDB_BOOL:
        return QVariant(bound[0] == '1');
    case MDB_TEXT:
    case MDB_MEMO:
        return QString::fromUtf8(bound, static_cast<qsizetype>(len));
    default:
        break;
    }
    if (col->cur_value_len == 0)
        return QVariant();
    switch (col->col_type) {
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT:
        return QVariant(QByteArray(bound).toLongLong());
    case MDB_FLOAT:
    case MDB_DOUBLE:
        return QVariant(QByteArray(bound).toDouble());
    case MDB_DATETIME:
        return MdbOldConfigSource::DateFromAccess(mdb_pg_get_double(mdb, col->cur_value_start));
    case MDB_OLE: {
        size_t size = 0;
        void* data = mdb_ole_read_full(mdb, col, &size);
        const QByteArray bytes(static_cast<const char*>(data), static_cast<qsizetype>(data ? size : 0));
        g_free(data);
        return bytes;
    }
    case MDB_BINARY:
    case MDB_REPID:
        return QByteArray(
            reinterpret_cast<const char*>(mdb->pg_buf) + col->cur_value_start, col->cur_value_len);
    default: // money and decimal numbers keep their exact text
        return QString::fromUtf8(bound, static_cast<qsizetype>(len));
    }
}

} // namespace

MdbOldConfigSource::MdbOldConfigSource(const QString& file)
{
    if (!QFileInfo(file).isFile())
        return;
    // Access 97 files carry no encoding of their own; the old program wrote
    // them on Chinese Windows. Newer files are UTF-16 and ignore this.
    if (!qEnvironmentVariableIsSet("MDB_JET3_CHARSET"))
        qputenv("MDB_JET3_CHARSET", "CP936");
    MdbHandle* mdb = mdb_open(QFile::encodeName(file).constData(), MDB_NOFLAGS);
    if (!mdb)
        return;
    if (!mdb_read_catalog(mdb, MDB_TABLE)) {
        mdb_close(mdb);
        return;
    }
    mdb_set_bind_size(mdb, kBindSize);
    m_handle = mdb;
}

MdbOldConfigSource::~MdbOldConfigSource()
{
    if (m_handle)
        mdb_close(handleOf(m_handle));
}

QStringList MdbOldConfigSource::tables() const
{
    QStringList out;
    if (!m_handle)
        return out;
    MdbHandle* mdb = handleOf(m_handle);
    for (guint i = 0; i < mdb->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type == MDB_TABLE && !mdb_is_system_table(entry))
            out << QString::fromUtf8(entry->object_name);
    }
    return out;
}

std::optional<OldTable> MdbOldConfigSource::readTable(const QString& name)
{
    if (!m_handle)
        return std::nullopt;
    MdbHandle* mdb = handleOf(m_handle);
    MdbCatalogEntry* found = nullptr;
    for (guint i = 0; i < mdb->num_catalog && !found; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type == MDB_TABLE
            && QString::fromUtf8(entry->object_name).compare(name, Qt::CaseInsensitive) == 0)
            found = entry;
    }
    if (!found)
        return std::nullopt;
    MdbTableDef* table = mdb_read_table(found);
    if (!table)
        return std::nullopt;
    std::optional<OldTable> out;
    if (mdb_read_columns(table)) {
        OldTable t;
        const unsigned count = table->num_cols;
        std::vector<std::vector<char>> bound(count, std::vector<char>(kBindSize, '\0'));
        for (unsigned c = 0; c < count; ++c) {
            auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, c));
            t.columns << QString::fromUtf8(col->name);
            mdb_bind_column(table, static_cast<int>(c + 1), bound[c].data(), nullptr);
        }
        mdb_rewind_table(table);
        bool tooLong = false;
        while (!tooLong && mdb_fetch_row(table)) {
            QVariantList row;
            for (unsigned c = 0; c < count; ++c)
                row << valueOf(mdb, static_cast<MdbColumn*>(g_ptr_array_index(table->columns, c)),
                    bound[c].data(), &tooLong);
            t.rows << row;
        }
        if (!tooLong)
            out = std::move(t);
    }
    mdb_free_tabledef(table);
    return out;
}

QDateTime MdbOldConfigSource::DateFromAccess(double days)
{
    if (!std::isfinite(days) || std::fabs(days) > 3.0e6)
        return {};
    const double whole = std::trunc(days);
    qint64 ms = std::llround(std::fabs(days - whole) * 86400000.0);
    QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(whole));
    if (ms >= 86400000) {
        ms -= 86400000;
        date = date.addDays(1);
    }
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

} // namespace qx
