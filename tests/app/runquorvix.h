#pragma once

// The program under test, run without a display, and what it said: the
// launcher the command-line tests share.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace qx::test {

inline const QString kQuorvix = QStringLiteral(QX_PROGRAM_DIR "/quorvix");

struct Outcome {
    int code = -1; // -1: it did not end in a minute, or crashed
    QString out;
    QString err;
};

inline Outcome quorvix(const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    p.setProcessEnvironment(env);
    p.start(kQuorvix, args);
    Outcome o;
    if (!p.waitForFinished(60000))
        return o;
    o.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    o.out = QString::fromUtf8(p.readAllStandardOutput());
    o.err = QString::fromUtf8(p.readAllStandardError());
    return o;
}

} // namespace qx::test
