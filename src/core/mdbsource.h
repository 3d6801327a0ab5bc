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

#include "core/oldconfig.h"

#include <QDateTime>

namespace qx {

class MdbOldConfigSource final : public OldConfigSource {
public:
    explicit MdbOldConfigSource(const QString& file);
    ~MdbOldConfigSource() override;
    MdbOldConfigSource(const MdbOldConfigSource&) = delete;
    MdbOldConfigSource& operator=(const MdbOldConfigSource&) = delete;

    bool isOpen() const override { return m_handle != nullptr; }
    std::optional<OldTable> readTable(const QString& name) override;
    // The user tables of the file, in catalogue order.
    QStringList tables() const;

    // An Access date (days since 1899-12-30; the fraction is the time of day,
    // for dates before 1899-12-30 counted forward from midnight) as local
    // date and time.
    static QDateTime DateFromAccess(double days);

private:
    void* m_handle = nullptr; // MdbHandle*
};

} // namespace qx
