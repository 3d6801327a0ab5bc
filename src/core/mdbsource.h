#pragma once

// The old configuration in a Microsoft Access (.mdb) file, read with
// mdbtools' libmdb.
//
// The library rather than the mdb-export tool: the tool prints dates through
// strftime and gets every date outside 1900..2099 wrong (year 9999 and years
// before 1900 come out as "1900-01-00"), and its CSV loses the difference
// between text and numbers; the library hands over each value with its
// column type, and dates are read from their stored form here. Text comes as
// UTF-8 (Access 2000 and later store UTF-16; Access 97 files are read in the
// Chinese code page, as the old program wrote them).
//
// Values: text columns as QString, whole numbers as qint64, floating point
// as double, Booleans as bool, dates as QDateTime (local, no zone), binary
// columns as QByteArray; NULL as an invalid QVariant. A memo longer than the
// read limit makes readTable fail rather than cut the text.
//
// The file comes from outside and libmdb trusts the offsets it finds in it,
// so it is never parsed in this process: the constructor forks a child that
// reads every user table under memory, processor time and file limits,
// holding none of the parent's descriptors but its end of the pipe, and
// hands them back through a pipe in a small format the parent checks field
// by field. A child that crashes, runs out of time or memory, or sends
// anything malformed leaves the source closed with failure() saying why;
// the parent then refuses the file. Blocks the calling thread for at most
// the time limit.

#include "core/oldconfig.h"

#include <QDateTime>
#include <QHash>

#include <functional>

namespace qx {

class MdbOldConfigSource final : public OldConfigSource {
public:
    explicit MdbOldConfigSource(const QString& file);
    ~MdbOldConfigSource() override;
    MdbOldConfigSource(const MdbOldConfigSource&) = delete;
    MdbOldConfigSource& operator=(const MdbOldConfigSource&) = delete;

    bool isOpen() const override { return m_open; }
    std::optional<OldTable> readTable(const QString& name) override;
    // The user tables of the file, in catalogue order.
    QStringList tables() const { return m_names; }
    // Why the file could not be read, in the user's words ("" when open or
    // when the file is simply no Access database).
    QString failure() const { return m_failure; }

    // An Access date (days since 1899-12-30; the fraction is the time of day,
    // for dates before 1899-12-30 counted forward from midnight) as local
    // date and time.
    static QDateTime DateFromAccess(double days);

    // For tests: the wall-clock limit of the reading child in milliseconds
    // (0: the default), and a function the child runs before it reads (a
    // test makes it crash, hang or allocate without end).
    static void SetLimitsForTests(int wallMs, std::function<void()> childHook);

private:
    bool m_open = false;
    QString m_failure;
    QStringList m_names;
    QHash<QString, std::optional<OldTable>> m_tables; // by lower-case name
};

} // namespace qx
