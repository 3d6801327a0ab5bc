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
        if (event->type() == QEvent::Hide && watched == parent()) {
            const QString path = ProcessState().inipathname;
            if (!path.isEmpty()) {
                const QSize size = static_cast<QWidget*>(watched)->size();
                IniFile ini(path);
                ini.writeInteger(kSection, m_name + QStringLiteral("Width"), size.width());
                ini.writeInteger(kSection, m_name + QStringLiteral("Height"), size.height());
            }
        }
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
        const QSize room = screen ? screen->availableSize() : QSize(4096, 4096);
        if (size.width() > 0 && size.height() > 0 && size.width() <= room.width()
            && size.height() <= room.height())
            window->resize(size.expandedTo(window->minimumSizeHint()));
    }
    window->installEventFilter(new SizeKeeper(window, name));
}

} // namespace qx
