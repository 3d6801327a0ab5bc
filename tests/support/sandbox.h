#pragma once

// A test that touches files derives from SandboxedTest: it runs in a fresh
// temporary folder of its own, removed afterwards, so nothing reaches the
// user's files and tests do not see each other's databases. It also starts
// and ends with the process-wide state reset (core/processwide.h), so no test
// sees another's settings, stop request, panes or clock. A fixture that
// overrides SetUp or TearDown calls these first or last.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/qtprinters.h"

namespace qx::test {

class SandboxedTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The sandbox folder, with a trailing slash.
    QString dir() const;
    QString path(const QString& relative) const;
    void writeFile(const QString& relative, const QByteArray& bytes) const;
    QByteArray readFile(const QString& relative) const;

private:
    QTemporaryDir m_dir;
};

// The fixture file tests/fixtures/<relative>, read whole; fails the test when missing.
QByteArray fixture(const QString& relative);
QString fixturePath(const QString& relative);

} // namespace qx::test
