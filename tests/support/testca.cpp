#include "support/testca.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace qx::test {

TestCa::TestCa(const QString& folder)
    : m_folder(folder)
{
    QDir().mkpath(folder);
    QFile ext(folder + QStringLiteral("/server.ext"));
    if (!ext.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write ") + ext.fileName();
        return;
    }
    ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n");
    ext.close();
    const QString f = folder + QLatin1Char('/');
    m_ok = openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
               QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
               QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=Quorvix Test CA"),
               QStringLiteral("-keyout"), f + QStringLiteral("ca.key"), QStringLiteral("-out"), caFile()})
        && openssl({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
            QStringLiteral("-nodes"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
            QStringLiteral("-keyout"), keyFile(), QStringLiteral("-out"), f + QStringLiteral("server.csr")})
        && openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
            f + QStringLiteral("server.csr"), QStringLiteral("-CA"), caFile(), QStringLiteral("-CAkey"),
            f + QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"), QStringLiteral("-days"),
            QStringLiteral("2"), QStringLiteral("-extfile"), f + QStringLiteral("server.ext"),
            QStringLiteral("-out"), certFile()});
}

bool TestCa::openssl(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = QStringLiteral("openssl ") + args.join(QLatin1Char(' ')) + QStringLiteral(": ")
            + QString::fromLocal8Bit(p.readAllStandardError());
        return false;
    }
    return true;
}

} // namespace qx::test
