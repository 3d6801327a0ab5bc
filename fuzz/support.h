#pragma once
// What the fuzz targets share: a Qt application object (Qt SQL and the
// message pump want one), the cutting of one input into several fields, and
// a scratch folder for targets that read files.

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace qx::fuzz {

// Creates the process's QCoreApplication on first use.
void EnsureApplication();

// The input cut at NUL bytes into exactly `count` fields (missing fields are
// empty; the last field keeps any further NULs).
QList<QByteArray> Fields(const uint8_t* data, size_t size, int count);

// UTF-8 text of a field (invalid sequences become U+FFFD).
QString Text(const QByteArray& field);

// A folder that lives as long as the process.
QString ScratchFolder();

} // namespace qx::fuzz
