#pragma once

// The program's own hint window, used for every hint of every window.
//
// HintWindow draws plain text (no markup, no '&' accelerators, CR and CR LF
// break lines) in the hint font and hint colours, 2 pixels in from each side,
// and is exactly the text's size plus 6 pixels wide and 2 high (the border and
// the side insets). HintController is installed on the application once: it
// answers Qt's hint requests with that window, shows a hint at once, shows the
// next hint 500 ms after the mouse moved on from a shown one, and hides a hint
// after 4000 ms, when the mouse leaves its widget (or its row), or on a click
// or a key. A hint that timed out comes back only after the mouse has left its
// widget. User-interface thread only.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

namespace qx {

class HintWindow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HintWindow)

public:
    HintWindow();

    // Lays `text` out (wrapped at the screen's width), sizes the window to it
    // and puts it below the mouse at `cursor`, kept inside that screen.
    void showText(const QString& text, const QPoint& cursor);
    QString text() const { return m_text; }
    // The text's own box for `text` in the hint font, wrapped at `maxWidth`.
    static QSize textSize(const QString& text, int maxWidth);
    static QString plainLines(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

class HintController final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HintController)

public:
    static constexpr int kHideMs = 4000;
    static constexpr int kFollowMs = 500;

    // The one controller of the application (created on first use).
    static HintController& instance();
    HintWindow& window() { return m_window; }
    // What is on screen: the widget whose hint shows (nullptr: none).
    QWidget* owner() const { return m_window.isVisible() ? m_owner.data() : nullptr; }
    void hideHint();

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    HintController();
    struct Request {
        QPointer<QWidget> owner;
        QString text;
        QRect area; // in owner coordinates: the hint goes when the mouse leaves it
        QPoint cursor;
    };
    bool helpRequested(QWidget* widget, const QPoint& pos, const QPoint& globalPos);
    void show(const Request& request);

    HintWindow m_window;
    QPointer<QWidget> m_owner;
    QRect m_area;
    QPointer<QWidget> m_expired; // timed out or clicked; silent until the mouse leaves it
    QRect m_expiredArea;
    Request m_pending;
    QTimer m_hideTimer;
    QTimer m_followTimer;
    QElapsedTimer m_sinceLeft; // valid while a hint went away by the mouse moving on
};

} // namespace qx
