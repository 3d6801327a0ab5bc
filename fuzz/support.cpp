#include "support.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

namespace qx::fuzz {

void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "qx_fuzz";
    static char* argv[] = {name, nullptr};
    static const std::unique_ptr<QCoreApplication> app = [] {
        return QCoreApplication::instance() ? nullptr : std::make_unique<QCoreApplication>(argc, argv);
    }();
}

QList<QByteArray> Fields(const uint8_t* data, size_t size, int count)
{
    const QByteArray all = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QList<QByteArray> out;
    qsizetype from = 0;
    while (out.size() < count - 1) {
        const qsizetype nul = all.indexOf('\0', from);
        if (nul < 0)
            break;
        out.append(all.mid(from, nul - from));
        from = nul + 1;
    }
    out.append(from <= all.size() ? all.mid(from) : QByteArray());
    while (out.size() < count)
        out.append(QByteArray());
    // mid() of raw data may share the caller's buffer, which libFuzzer frees
    // after the call: detach so that nothing outlives it by accident.
    for (QByteArray& f : out)
        f.detach();
    return out;
}

QString Text(const QByteArray& field)
{
    return QString::fromUtf8(field);
}

QString ScratchFolder()
{
    static QTemporaryDir dir;
    return dir.path();
}

} // namespace qx::fuzz
