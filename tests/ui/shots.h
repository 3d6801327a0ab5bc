#pragma once

// The screenshot gallery: when QX_SHOTS_DIR is set, widget tests save a PNG of
// every window and tab they open, at the size the user would first see, so
// that a person can look at the forms without running the program.
//
// Usage: SaveShot(window, "cj-editor-1-list") after the window is shown and
// laid out; for a tab widget, SaveTabShots(window, tabs, "cj-editor") saves
// one picture per tab. Without QX_SHOTS_DIR both do nothing.

#include <QApplication>
#include <QDir>
#include <QString>
#include <QTabWidget>
#include <QWidget>

namespace qx::test {

inline QString ShotsDir()
{
    return qEnvironmentVariable("QX_SHOTS_DIR");
}

inline bool SaveShot(QWidget* window, const QString& name)
{
    const QString dir = ShotsDir();
    if (dir.isEmpty() || !window)
        return false;
    QDir().mkpath(dir);
    if (!window->isVisible())
        window->show();
    QApplication::processEvents();
    return window->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")), "PNG");
}

inline void SaveTabShots(QWidget* window, QTabWidget* tabs, const QString& prefix)
{
    if (ShotsDir().isEmpty() || !tabs)
        return;
    const int was = tabs->currentIndex();
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        SaveShot(window, QStringLiteral("%1-%2").arg(prefix).arg(i + 1));
    }
    tabs->setCurrentIndex(was);
}

} // namespace qx::test
