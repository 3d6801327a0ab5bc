// The program's own hint window: the text it shows and how it is laid out,
// where it goes on the screen, and when it comes and goes under real mouse
// moves.

#include "ui/hintwindow.h"

#include "mouseclicks.h"
#include "shots.h"

#include <QElapsedTimer>
#include <QFontMetrics>
#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <functional>

namespace qx {
namespace {

bool WaitFor(const std::function<bool()>& done, int ms = 15000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(5);
    return done();
}

class HintWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        top.resize(400, 300);
        first = new QPushButton(QStringLiteral("一"), &top);
        first->setGeometry(10, 10, 80, 30);
        first->setToolTip(QStringLiteral("第一行\r\n第二行 & <b>不是粗体</b>\r第三行"));
        second = new QPushButton(QStringLiteral("二"), &top);
        second->setGeometry(100, 10, 80, 30);
        second->setToolTip(QStringLiteral("第二个按钮"));
        rows = new QTableWidget(2, 1, &top);
        rows->setGeometry(10, 100, 300, 150);
        auto* hinted = new QTableWidgetItem(QStringLiteral("有提示的行"));
        hinted->setToolTip(QStringLiteral("这一行的提示"));
        rows->setItem(0, 0, hinted);
        rows->setItem(1, 0, new QTableWidgetItem(QStringLiteral("没有提示的行")));
        ASSERT_TRUE(test::ActivateWithFocus(&top, &top));
        moveTo(&top, QPoint(300, 50));
        hints().hideHint();
    }
    void TearDown() override { hints().hideHint(); }

    static HintController& hints() { return HintController::instance(); }
    void moveTo(QWidget* w, const QPoint& pos) { QTest::mouseMove(top.windowHandle(), w->mapTo(&top, pos)); }
    bool shownFor(QWidget* w)
    {
        return WaitFor([w] { return hints().owner() == w; });
    }

    QWidget top;
    QPushButton* first = nullptr;
    QPushButton* second = nullptr;
    QTableWidget* rows = nullptr;
};

TEST_F(HintWindowTest, ShowsThePlainTextAtOnceBelowTheMouseSizedToIt)
{
    QElapsedTimer sinceMove;
    sinceMove.start();
    moveTo(first, QPoint(40, 15));
    ASSERT_TRUE(shownFor(first));
    HintWindow& hint = hints().window();
    // CR and CR LF break lines; markup and '&' are shown as typed.
    EXPECT_EQ(hint.text(), QStringLiteral("第一行\n第二行 & <b>不是粗体</b>\n第三行"));
    const QFontMetrics fm(QToolTip::font());
    int widest = 0;
    for (const QString& line : hint.text().split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(line));
    EXPECT_NEAR(hint.width(), widest + 6, 1);
    // Three lines of text and the 2 pixels of the border (a line may take a
    // pixel more than the font's line spacing).
    EXPECT_GE(hint.height(), 3 * fm.lineSpacing() + 2);
    EXPECT_LE(hint.height(), 3 * (fm.lineSpacing() + 1) + 2);
    const QPoint cursor = first->mapToGlobal(QPoint(40, 15));
    EXPECT_GT(hint.y(), cursor.y());
    EXPECT_TRUE(hint.screen()->availableGeometry().contains(hint.geometry()));

    // The text is drawn: inside the border, many pixels are far nearer the
    // text colour than the background.
    const QImage image = hint.grab().toImage();
    const int paper = hint.palette().color(QPalette::ToolTipBase).lightness();
    const int ink = hint.palette().color(QPalette::ToolTipText).lightness();
    int inked = 0;
    for (int y = 1; y < image.height() - 1; ++y)
        for (int x = 1; x < image.width() - 1; ++x)
            inked
                += std::abs(QColor(image.pixel(x, y)).lightness() - ink) < std::abs(paper - ink) / 3 ? 1 : 0;
    EXPECT_GT(inked, 100);
    test::SaveShot(&hint, QStringLiteral("hint-window"));

    // A row of an item view shows the row's own hint; a row without one hides it.
    moveTo(rows->viewport(), rows->visualItemRect(rows->item(0, 0)).center());
    ASSERT_TRUE(shownFor(rows->viewport()));
    EXPECT_EQ(hint.text(), QStringLiteral("这一行的提示"));
    moveTo(rows->viewport(), rows->visualItemRect(rows->item(1, 0)).center());
    EXPECT_TRUE(WaitFor([] { return !hints().window().isVisible(); }));
}

TEST_F(HintWindowTest, StaysInsideTheScreenNearItsEdges)
{
    HintWindow& hint = hints().window();
    const QRect area = top.screen()->availableGeometry();
    const QPoint places[] = {area.topLeft(), area.bottomRight(), QPoint(area.right(), area.top() + 5),
        QPoint(area.left() + 5, area.bottom())};
    for (const QPoint& at : places) {
        hint.showText(QStringLiteral("屏幕边上的提示文字"), at);
        EXPECT_TRUE(area.contains(hint.geometry())) << at.x() << "," << at.y();
        // Never over the mouse's hot spot.
        EXPECT_FALSE(hint.geometry().contains(at)) << at.x() << "," << at.y();
    }
    hint.hide();
}

TEST_F(HintWindowTest, GoesAfterFourSecondsOnLeavingOrAClickAndTheNextFollowsAfterHalfASecond)
{
    moveTo(first, QPoint(40, 15));
    ASSERT_TRUE(shownFor(first));
    QElapsedTimer shown;
    shown.start();
    // Still moving over the same button: it stays, then times out.
    moveTo(first, QPoint(45, 16));
    ASSERT_TRUE(WaitFor([] { return hints().owner() == nullptr; }, 20000));
    // Measured from when the test saw the hint, a few polls after it came.
    EXPECT_GE(shown.elapsed(), HintController::kHideMs - 50);
    // A timed-out hint does not come back while the mouse stays on its button...
    moveTo(first, QPoint(42, 17));
    QTest::qWait(200);
    EXPECT_EQ(hints().owner(), nullptr);
    // ...but once it has left and come back.
    moveTo(&top, QPoint(300, 50));
    QTest::qWait(HintController::kFollowMs + 50);
    moveTo(first, QPoint(40, 15));
    ASSERT_TRUE(shownFor(first));

    // Straight on to the next button: the first goes at once, the next
    // follows half a second later.
    QElapsedTimer moved;
    moved.start();
    moveTo(second, QPoint(40, 15));
    EXPECT_NE(hints().owner(), first);
    ASSERT_TRUE(shownFor(second));
    EXPECT_GE(moved.elapsed(), HintController::kFollowMs);
    EXPECT_EQ(hints().window().text(), QStringLiteral("第二个按钮"));

    // Leaving for a place without a hint, and a click, each put it away.
    moveTo(&top, QPoint(300, 50));
    EXPECT_TRUE(WaitFor([] { return hints().owner() == nullptr; }));
    QTest::qWait(HintController::kFollowMs + 50);
    moveTo(first, QPoint(40, 15));
    ASSERT_TRUE(shownFor(first));
    QTest::mouseClick(top.windowHandle(), Qt::LeftButton, {}, first->mapTo(&top, QPoint(40, 15)));
    EXPECT_EQ(hints().owner(), nullptr);
}

} // namespace
} // namespace qx
