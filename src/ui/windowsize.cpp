/*
 * Keeps a window's size across runs in the ini's "show" section under a given name, and keeps a
 * window inside the free area of its screen. KeepWindowSize reads <name>Width and <name>Height
 * once, then installs a SizeKeeper, owned by the window, whose event filter writes the size back
 * each time the window hides. KeepOnScreen first shrinks a frame larger than the area, then shifts
 * it inside.
 */
#include "ui/windowsize.h"

#include "core/inifile.h"
#include "core/loaders.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace qx {
namespace {

const QString kSection = QStringLiteral("show");

// Owned by the window as its QObject child, so it is deleted with the window.
class SizeKeeper final : public QObject {
public:
    SizeKeeper(QWidget* window, const QString& name)
        : QObject(window)
        , m_name(name)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only the parent's hide counts; every hide writes the size again, and nothing is written
        // without an ini path.
        if (event->type() == QEvent::Hide && watched == parent()) {
            const QString path = ProcessState().inipathname;
            if (!path.isEmpty()) {
                const QSize size = static_cast<QWidget*>(watched)->size();
                IniFile ini(path);
                ini.writeInteger(kSection, m_name + QStringLiteral("Width"), size.width());
                ini.writeInteger(kSection, m_name + QStringLiteral("Height"), size.height());
            }
        }
        // Returning false lets the hide event still reach the window.
        return false;
    }

private:
    QString m_name;
};

} // namespace

void KeepWindowSize(QWidget* window, const QString& name)
{
    const QString path = ProcessState().inipathname;
    if (!path.isEmpty()) {
        const IniFile ini(path);
        QSize size(ini.readInteger(kSection, name + QStringLiteral("Width"), 0),
            ini.readInteger(kSection, name + QStringLiteral("Height"), 0));
        // A size from a larger screen, or a damaged value, is not taken.
        const QScreen* screen = QGuiApplication::primaryScreen();
        // Without a primary screen, sizes up to 4096×4096 are accepted.
        const QSize room = screen ? screen->availableSize() : QSize(4096, 4096);
        if (size.width() > 0 && size.height() > 0 && size.width() <= room.width()
            && size.height() <= room.height())
            window->resize(size.expandedTo(window->minimumSizeHint()));
    }
    window->installEventFilter(new SizeKeeper(window, name));
}

// Moves (and if need be shrinks) the window so that its frame lies in the
// free area of its screen.
void KeepOnScreen(QWidget* window)
{
    const QScreen* screen = window->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QRect frame = window->frameGeometry();
    // The frame minus the client size: a 1010×740 frame around a 1000×710 window gives 10×30,
    // which is taken off the area so the whole frame fits.
    const QSize decoration = frame.size() - window->size();
    if (frame.width() > area.width() || frame.height() > area.height()) {
        window->resize((area.size() - decoration).expandedTo(window->minimumSize()));
        frame = window->frameGeometry();
    }
    QPoint shift;
    // The right edge is checked first and the left edge may override it, so when the window is
    // still too wide its left edge wins; for example, an area right of 1919 and a frame right of
    // 2019 give a shift of -100.
    if (frame.right() > area.right())
        shift.rx() = area.right() - frame.right();
    if (frame.left() + shift.x() < area.left())
        shift.rx() = area.left() - frame.left();
    if (frame.bottom() > area.bottom())
        shift.ry() = area.bottom() - frame.bottom();
    // As with the sides, the top overrides the bottom, keeping the title bar reachable.
    if (frame.top() + shift.y() < area.top())
        shift.ry() = area.top() - frame.top();
    if (!shift.isNull())
        window->move(window->pos() + shift);
}

} // namespace qx
