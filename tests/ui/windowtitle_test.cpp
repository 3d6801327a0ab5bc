// The captions as the desktop shows them. The offscreen platform never
// formats a title, so these tests read the title property of the real X
// window; ctest runs them under xvfb-run as their own entry.

#include "ui/application.h"
#include "ui/frm_start.h"
#include "ui/frm_work.h"
#include "ui/messagebox.h"
#include "uifixture.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>

namespace qx {
namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    const auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(qstrlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t out = reply ? reply->atom : 0;
    std::free(reply);
    return out;
}

// The UTF-8 title the window's X window carries (what a window manager draws).
QString xTitle(QWidget* w)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return QStringLiteral("<no X11>");
    xcb_connection_t* c = x11->connection();
    const auto win = static_cast<xcb_window_t>(w->winId());
    const auto cookie = xcb_get_property(c, 0, win, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), 0, 4096);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
    QString out = QStringLiteral("<no title>");
    if (reply && reply->value_len > 0)
        out = QString::fromUtf8(
            static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    std::free(reply);
    return out;
}

// Runs `open` (which shows a modal window) and returns the X titles the
// modal window had when it came up and after `later` ms.
QStringList modalTitles(const std::function<void()>& open, int later = 0)
{
    QStringList titles;
    QTimer::singleShot(50, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            titles << QStringLiteral("<no modal window>");
            return;
        }
        titles << xTitle(modal);
        QTimer::singleShot(later, modal, [&titles, modal] {
            titles << xTitle(modal);
            if (auto* d = qobject_cast<QDialog*>(modal))
                d->done(0);
        });
    });
    open();
    return titles;
}

class WindowTitlesOnX : public test::ProgramFolderTest {
protected:
    void SetUp() override
    {
        test::ProgramFolderTest::SetUp();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "needs a display (xvfb-run)";
    }
};

TEST_F(WindowTitlesOnX, DISABLED_CaptionsReadExactlyAsGiven)
{
    // The windowed program sets the application title first; it must not
    // turn into a suffix of every caption.
    SetApplicationTitle(QStringLiteral("Quorvix3"));
    {
        TFrm_start launcher;
        launcher.show();
        EXPECT_EQ(xTitle(&launcher), QStringLiteral("Quorvix launcher"));
    }

    test::NoStages stages;
    const auto controller = test::StartProgram(*dm, stages);
    TFrm_work w(*dm, Panes(), *controller);
    w.show();
    EXPECT_EQ(xTitle(&w), QStringLiteral("Quorvix3 v3.0.17"));
    w.showPlanName(QStringLiteral("早间新闻"));
    EXPECT_EQ(xTitle(&w), QStringLiteral("早间新闻  -  Quorvix3 v3.0.17"));
    EXPECT_EQ(ApplicationTitle(), QStringLiteral("早间新闻  -  Quorvix3"));
    w.resetTitle();

    struct Case {
        const char* what;
        std::function<void()> open;
        QStringList titles;
        int later;
    };
    const Case cases[] = {
        {"information", [&] { MessageBox::information(&w, QStringLiteral("x")); }, {"提示", "提示"}, 0},
        {"ask", [&] { MessageBox::ask(&w, QStringLiteral("x")); }, {"询问", "询问"}, 0},
        // The timed box counts down in its caption: 3 at first, 2 after a second.
        {"timed", [&] { MessageBox::timedInformation(&w, QStringLiteral("x"), 3000); },
            {"提示  3", "提示  2"}, 1300},
        {"about", [&] { w.showAbout(); }, {"关于 Quorvix", "关于 Quorvix"}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(modalTitles(c.open, c.later), c.titles) << c.what;
}

} // namespace
} // namespace qx
