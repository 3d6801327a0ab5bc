/*
 * Reads every user table of an Access file, doing all libmdb work in a forked child under CPU,
 * file-size, core and (outside sanitizer builds) address-space limits, so a damaged file can only
 * crash or stall the child. The child binds each column to a buffer, turns rows into QVariants and
 * writes the tables to a pipe in a small tagged binary format. The parent reads that under a
 * wall-clock deadline and a size cap, kills the child when either is crossed, and judges its exit
 * status. The constructor parses the reply with Reader, which fails for good on any overrun, and
 * keeps tables by lower-cased name for readTable.
 */
#include "core/mdbsource.h"

#include <QFile>
#include <QFileInfo>

#include <mdbtools.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// The sanitizers reserve terabytes of address space for their shadow memory:
// an address-space limit would stop the child before it starts.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QX_MDB_NO_ADDRESS_LIMIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QX_MDB_NO_ADDRESS_LIMIT 1
#endif
#endif

namespace qx {
namespace {

// Per column; a configuration's longest texts (rule patterns) are far below.
constexpr size_t kBindSize = 256 * 1024;

// Text and booleans come from the bound text even when the value is empty, so an empty text stays
// ""; other types give a null value then. A string that fills the buffer to its last byte may have
// been cut: with 262144-byte buffers, a 262143-byte text gives len + 1 == kBindSize and sets
// `tooLong`. OLE values are read whole on their own and are exempt.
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
        // The date is taken as the raw stored double from the page buffer, not from the bound
        // text.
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
        // Raw bytes are copied from the page buffer, since bound text would not keep them.
        return QByteArray(
            reinterpret_cast<const char*>(mdb->pg_buf) + col->cur_value_start, col->cur_value_len);
    default: // money and decimal numbers keep their exact text
        return QString::fromUtf8(bound, static_cast<qsizetype>(len));
    }
}

// --- what the child reads -------------------------------------------------------

std::optional<OldTable> readMdbTable(MdbHandle* mdb, MdbCatalogEntry* entry)
{
    // Gives nullopt when the table or its columns cannot be read or any value was too long, so a
    // table is sent either whole or as unreadable, never with some rows missing.
    MdbTableDef* table = mdb_read_table(entry);
    if (!table)
        return std::nullopt;
    std::optional<OldTable> out;
    if (mdb_read_columns(table)) {
        OldTable t;
        const unsigned count = table->num_cols;
        // One buffer of kBindSize per column: a table of 40 columns holds 10 MiB while it is read.
        // libmdb numbers columns from 1 in mdb_bind_column.
        std::vector<std::vector<char>> bound(count, std::vector<char>(kBindSize, '\0'));
        for (unsigned c = 0; c < count; ++c) {
            auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, c));
            t.columns << QString::fromUtf8(col->name);
            mdb_bind_column(table, static_cast<int>(c + 1), bound[c].data(), nullptr);
        }
        mdb_rewind_table(table);
        bool tooLong = false;
        // Fetching stops at the first value that may have been cut; the rows gathered so far are
        // discarded by the check below.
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

// --- the reply: a format with nothing in it but what a table holds ------------------

const QByteArray kMagic = QByteArrayLiteral("QXMDB1");
// Each value is preceded by one of these bytes; Reader switches on the same enum, so both sides
// always agree.
enum Tag : quint8 { Null = 0, Bool, Int, Double, Text, Date, NoDate, Bytes };

// Numbers are written in host byte order; both ends of the pipe are the same program on the same
// machine after fork. Byte strings carry a 32-bit length first.
class Writer {
public:
    void u8(quint8 v) { m_out.append(static_cast<char>(v)); }
    void u32(quint32 v) { raw(&v, sizeof v); }
    void i64(qint64 v) { raw(&v, sizeof v); }
    void f64(double v) { raw(&v, sizeof v); }
    void bytes(const QByteArray& b)
    {
        u32(static_cast<quint32>(b.size()));
        m_out.append(b);
    }
    void text(const QString& t) { bytes(t.toUtf8()); }
    // Dates are sent as Julian day plus milliseconds since midnight, so noon is 43200000. An
    // invalid date is sent as NoDate so it comes back as an invalid QDateTime instead of a null
    // value; strings, money and decimal text fall to the default.
    void value(const QVariant& v)
    {
        switch (v.typeId()) {
        case QMetaType::UnknownType:
            u8(Null);
            break;
        case QMetaType::Bool:
            u8(Bool);
            u8(v.toBool() ? 1 : 0);
            break;
        case QMetaType::LongLong:
            u8(Int);
            i64(v.toLongLong());
            break;
        case QMetaType::Double:
            u8(Double);
            f64(v.toDouble());
            break;
        case QMetaType::QDateTime: {
            const QDateTime d = v.toDateTime();
            if (!d.isValid()) {
                u8(NoDate);
                break;
            }
            u8(Date);
            i64(d.date().toJulianDay());
            u32(static_cast<quint32>(d.time().msecsSinceStartOfDay()));
            break;
        }
        case QMetaType::QByteArray:
            u8(Bytes);
            bytes(v.toByteArray());
            break;
        default:
            u8(Text);
            text(v.toString());
            break;
        }
    }
    const QByteArray& data() const { return m_out; }

private:
    void raw(const void* p, size_t n)
    {
        m_out.append(static_cast<const char*>(p), static_cast<qsizetype>(n));
    }
    QByteArray m_out;
};

// Reads what a child sent; any field that does not fit what is left of the
// reply, or a tag it does not know, makes it fail for good.
class Reader {
public:
    explicit Reader(const QByteArray& in)
        : m_in(in)
    {
    }
    bool ok() const { return m_ok; }
    bool atEnd() const { return m_at == m_in.size(); }
    quint8 u8()
    {
        quint8 v = 0;
        raw(&v, sizeof v);
        return v;
    }
    quint32 u32()
    {
        quint32 v = 0;
        raw(&v, sizeof v);
        return v;
    }
    qint64 i64()
    {
        qint64 v = 0;
        raw(&v, sizeof v);
        return v;
    }
    double f64()
    {
        double v = 0;
        raw(&v, sizeof v);
        return v;
    }
    QByteArray bytes()
    {
        const quint32 n = u32();
        // The length is checked against what is left before any byte is taken, so a length
        // claiming more than the reply holds fails instead of giving a short array.
        if (!m_ok || n > static_cast<quint64>(m_in.size() - m_at)) {
            m_ok = false;
            return {};
        }
        const QByteArray b = m_in.mid(m_at, n);
        m_at += n;
        return b;
    }
    QString text() { return QString::fromUtf8(bytes()); }
    // A count of items that each take at least `least` bytes.
    quint32 count(qsizetype least)
    {
        const quint32 n = u32();
        // With 100 bytes left and `least` 5, any count above 20 fails, so a corrupt count cannot
        // drive a huge loop or reservation.
        if (m_ok && n > static_cast<quint64>(m_in.size() - m_at) / static_cast<quint64>(least))
            m_ok = false;
        return m_ok ? n : 0;
    }
    QVariant value()
    {
        switch (u8()) {
        case Null:
            return {};
        case Bool:
            return QVariant(u8() != 0);
        case Int:
            return QVariant(i64());
        case Double:
            return QVariant(f64());
        case Text:
            return QVariant(text());
        case Date: {
            const qint64 day = i64();
            const quint32 ms = u32();
            const QDate date = QDate::fromJulianDay(day);
            // Milliseconds must lie in 0–86399999; anything else, or an invalid day, fails the
            // reply.
            if (!date.isValid() || ms >= 86400000u) {
                m_ok = false;
                return {};
            }
            return QDateTime(date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
        }
        case NoDate:
            return QVariant(QDateTime());
        case Bytes:
            return QVariant(bytes());
        default:
            m_ok = false;
            return {};
        }
    }

private:
    void raw(void* p, size_t n)
    {
        if (!m_ok || static_cast<qsizetype>(n) > m_in.size() - m_at) {
            m_ok = false;
            return;
        }
        std::memcpy(p, m_in.constData() + m_at, n);
        m_at += static_cast<qsizetype>(n);
    }
    // Only a reference is kept: the array must outlive the Reader, as the constructor's `reply`
    // does.
    const QByteArray& m_in;
    qsizetype m_at = 0;
    bool m_ok = true;
};

// Every user table of `file`, as the reply says it; only "not opened" when
// libmdb does not take the file.
QByteArray readEverything(const QByteArray& file)
{
    // Layout: magic, an opened byte (0 ends the reply), a table count, then per table its name and
    // a readable byte, and for readable ones the column count, column names, row count and every
    // value row after row with no separator.
    Writer w;
    w.bytes(kMagic);
    MdbHandle* mdb = mdb_open(file.constData(), MDB_NOFLAGS);
    if (!mdb || !mdb_read_catalog(mdb, MDB_TABLE)) {
        if (mdb)
            mdb_close(mdb);
        w.u8(0);
        return w.data();
    }
    // The bind size must equal the buffers allocated in readMdbTable.
    mdb_set_bind_size(mdb, kBindSize);
    w.u8(1);
    std::vector<MdbCatalogEntry*> tables;
    for (guint i = 0; i < mdb->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type == MDB_TABLE && !mdb_is_system_table(entry))
            tables.push_back(entry);
    }
    w.u32(static_cast<quint32>(tables.size()));
    for (MdbCatalogEntry* entry : tables) {
        w.text(QString::fromUtf8(entry->object_name));
        const std::optional<OldTable> t = readMdbTable(mdb, entry);
        w.u8(t ? 1 : 0);
        if (!t)
            continue;
        w.u32(static_cast<quint32>(t->columns.size()));
        for (const QString& c : t->columns)
            w.text(c);
        w.u32(static_cast<quint32>(t->rows.size()));
        for (const QVariantList& row : t->rows)
            for (const QVariant& v : row)
                w.value(v);
    }
    mdb_close(mdb);
    return w.data();
}

// --- the child ------------------------------------------------------------------------

constexpr int kDefaultWallMs = 30000;
// 20 seconds of CPU, 1 GiB of address space for the child, and 256 MiB of reply at most.
constexpr rlim_t kChildCpuSeconds = 20;
constexpr rlim_t kChildAddressSpace = rlim_t(1) << 30;
constexpr qsizetype kMaxReplyBytes = qsizetype(256) << 20;

// Zero, the start value, selects kDefaultWallMs.
int& wallLimitMs()
{
    static int ms = 0;
    return ms;
}

std::function<void()>& childHook()
{
    static std::function<void()> hook;
    return hook;
}

void limit(int resource, rlim_t value)
{
    const rlimit r{value, value};
    setrlimit(resource, &r);
}

[[noreturn]] void runChild(int out, const QByteArray& file)
{
    // The databases and sockets the parent holds are none of the reader's
    // business: only the pipe stays open (as descriptor 3).
    if (out != 3) {
        // Moving the pipe to descriptor 3 lets close_range(4, …) close everything else. Exit code
        // 4 marks a failed dup2 and 3 a failed write; the parent reports both as exit codes.
        if (::dup2(out, 3) < 0)
            _exit(4);
        out = 3;
    }
    ::close_range(4, ~0U, 0);
    limit(RLIMIT_CPU, kChildCpuSeconds);
    limit(RLIMIT_FSIZE, 0); // it writes no file
    limit(RLIMIT_CORE, 0);
#ifndef QX_MDB_NO_ADDRESS_LIMIT
    limit(RLIMIT_AS, kChildAddressSpace);
#endif
    if (childHook())
        childHook()();
    const QByteArray reply = readEverything(file);
    const char* p = reply.constData();
    qsizetype left = reply.size();
    // write may take part of the buffer or be interrupted; the loop resumes where it stopped.
    while (left > 0) {
        const ssize_t n = ::write(out, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            _exit(3);
        p += n;
        left -= n;
    }
    // No exit handlers, no flushing of buffers the parent owns.
    _exit(0);
}

// A monotonic clock keeps the deadline unaffected by changes to the wall clock.
qint64 monotonicMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

struct ChildReply {
    QByteArray data;
    QString failure; // empty: the child finished and said all
};

ChildReply readInChild(const QByteArray& file)
{
    ChildReply r;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        r.failure = QStringLiteral("无法启动读取进程");
        return r;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        r.failure = QStringLiteral("无法启动读取进程");
        return r;
    }
    if (pid == 0) {
        ::close(fds[0]);
        runChild(fds[1], file);
    }
    ::close(fds[1]);
    // The deadline is fixed once, so the whole read, not each wait, is bounded.
    const int wall = wallLimitMs() > 0 ? wallLimitMs() : kDefaultWallMs;
    const qint64 deadline = monotonicMs() + wall;
    bool timedOut = false;
    bool tooLarge = false;
    char buf[65536];
    for (;;) {
        const qint64 left = deadline - monotonicMs();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        // Each wait lasts at most a second and never past the deadline; a timeout loops back to
        // recheck the time left.
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<qint64>(left, 1000)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 means the child closed its end, normally by exiting.
        if (n <= 0)
            break;
        // The cap is tested before appending, so `data` never grows beyond kMaxReplyBytes.
        if (r.data.size() + n > kMaxReplyBytes) {
            tooLarge = true;
            break;
        }
        r.data.append(buf, n);
    }
    ::close(fds[0]);
    // The child is killed only when the parent stopped reading early; waitpid then reaps it in
    // every case, retrying after interruptions.
    if (timedOut || tooLarge)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    // The order matters: a timeout or oversize is reported as such even though the child then dies
    // by the SIGKILL sent here; otherwise a signal (such as one raised by a limit) comes before a
    // nonzero exit code.
    if (timedOut)
        r.failure = QStringLiteral("读取超过%1秒的时间限制").arg(wall / 1000.0);
    else if (tooLarge)
        r.failure = QStringLiteral("读取结果超过%1 MB").arg(kMaxReplyBytes >> 20);
    else if (WIFSIGNALED(status))
        r.failure = QStringLiteral("读取进程异常终止（信号%1）").arg(WTERMSIG(status));
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        r.failure = QStringLiteral("读取进程出错（退出码%1）").arg(WEXITSTATUS(status));
    return r;
}

} // namespace

MdbOldConfigSource::MdbOldConfigSource(const QString& file)
{
    // Anything but a regular file leaves the source closed with no failure text.
    if (!QFileInfo(file).isFile())
        return;
    // Access 97 files carry no encoding of their own; the old program wrote
    // them on Chinese Windows. Newer files are UTF-16 and ignore this.
    if (!qEnvironmentVariableIsSet("MDB_JET3_CHARSET"))
        qputenv("MDB_JET3_CHARSET", "CP936");
    const ChildReply reply = readInChild(QFile::encodeName(file));
    const QString prefix = QStringLiteral("无法读取数据库文件：");
    if (!reply.failure.isEmpty()) {
        m_failure = prefix + reply.failure;
        return;
    }
    Reader in(reply.data);
    // When the magic does not match, `ours` is false and the opened byte is never read.
    const bool ours = in.bytes() == kMagic;
    const bool opened = ours && in.u8() == 1;
    if (!in.ok() || !ours) {
        m_failure = prefix + QStringLiteral("读取结果无效");
        return;
    }
    // libmdb refused the file: the source stays closed, but without a failure text.
    if (!opened)
        return;
    QStringList names;
    QHash<QString, std::optional<OldTable>> tables;
    // A table takes at least 5 bytes (name length and readable byte), a column name at least 4,
    // and a row at least one tag byte per column.
    const quint32 count = in.count(5);
    for (quint32 i = 0; i < count && in.ok(); ++i) {
        const QString name = in.text();
        std::optional<OldTable> table;
        if (in.u8() == 1) {
            OldTable t;
            const quint32 columns = in.count(4);
            for (quint32 c = 0; c < columns && in.ok(); ++c)
                t.columns << in.text();
            // A row of no columns takes no bytes: bound it by the reply instead.
            const quint32 rows = columns > 0 ? in.count(qsizetype(columns)) : in.u32();
            if (columns == 0 && rows > 0)
                break; // never sent by the child
            for (quint32 r = 0; r < rows && in.ok(); ++r) {
                QVariantList row;
                row.reserve(columns);
                for (quint32 c = 0; c < columns && in.ok(); ++c)
                    row << in.value();
                t.rows << row;
            }
            table = std::move(t);
        }
        names << name;
        // Names differing only in case share one entry, the later replacing the earlier, while
        // `names` keeps both.
        tables.insert(name.toLower(), std::move(table));
    }
    // A single byte left over fails the whole reply; the members are set only after a complete
    // parse, so a failed one leaves the source closed.
    if (!in.ok() || !in.atEnd()) {
        m_failure = prefix + QStringLiteral("读取结果无效");
        return;
    }
    m_names = names;
    m_tables = std::move(tables);
    m_open = true;
}

MdbOldConfigSource::~MdbOldConfigSource() = default;

std::optional<OldTable> MdbOldConfigSource::readTable(const QString& name)
{
    if (!m_open)
        return std::nullopt;
    // An unknown name and a table the child could not read both give nullopt.
    return m_tables.value(name.toLower());
}

// Both settings are process-wide and apply to every later read, not only this object's.
void MdbOldConfigSource::SetLimitsForTests(int wallMs, std::function<void()> childHook_)
{
    wallLimitMs() = wallMs;
    childHook() = std::move(childHook_);
}

// Access counts days from 1899-12-30 with the fraction as time of day, taken as an absolute value:
// -1.25 gives whole -1, so 1899-12-29, and 0.25 of a day, 06:00. Non-finite values and those
// beyond three million days give an invalid QDateTime.
QDateTime MdbOldConfigSource::DateFromAccess(double days)
{
    if (!std::isfinite(days) || std::fabs(days) > 3.0e6)
        return {};
    const double whole = std::trunc(days);
    qint64 ms = std::llround(std::fabs(days - whole) * 86400000.0);
    QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(whole));
    // Rounding can reach a whole day: 0.9999999999 rounds to 86400000 ms, which becomes midnight
    // of the next day.
    if (ms >= 86400000) {
        ms -= 86400000;
        date = date.addDays(1);
    }
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

} // namespace qx
