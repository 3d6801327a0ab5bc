#pragma once

// The five message panes every stage writes to, as a model shared by the
// main window (which shows each pane in a text widget) and the headless
// runner (which prints each line as it is written).
//
// Usage: the program keeps one PaneModel for its whole run (Panes()); stages
// call WritePane/WriteEmptyLine/ClearPanes. Only the user-interface thread
// writes; worker threads hand their lines over through queued signals first.
// The model keeps at most each pane's line limit (plus the line just written),
// so memory stays bounded however long the program runs.

#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>

namespace qx {

enum class Pane { Info, codeview, codeview_fx, codeview_post, codeview_result };
inline constexpr int kPaneCount = 5;

enum class PaneColor { Black, Blue, Green, Purple, Red, Teal };

struct PaneLine {
    QString text;
    PaneColor color = PaneColor::Black;
};

// "=" x 71 and a line break: the separator line of the work record.
QString SeparatorLine();

class PaneModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PaneModel)

public:
    explicit PaneModel(QObject* parent = nullptr);

    static QString paneName(Pane pane); // "Info", "codeview", ...
    static QString tabCaption(Pane pane); // "工作记录", "采集源码", ...
    static int lineLimit(Pane pane);

    void write(Pane pane, const QString& text, PaneColor color);
    void writeEmptyLine(Pane pane);
    // "" clears codeview, codeview_fx and codeview_post; "all" every pane;
    // "info", "codeview", ... that pane; anything else nothing.
    void clear(const QString& name);

    const std::deque<PaneLine>& lines(Pane pane) const;
    QString text(Pane pane) const;

    // Log hand-off, read and reset by the run log writer. Each buffer keeps at
    // most kMaxBuffer characters (the newest) when nobody drains it.
    QString takeInfoBuffer();
    QString takePostBuffer();
    QString takeResultBuffer();
    bool warningSeen() const { return m_warningSeen; }
    bool errorSeen() const { return m_errorSeen; }
    void resetFlags();
    static constexpr qsizetype kMaxBuffer = 4 * 1024 * 1024;

signals:
    // One physical line appended (`text` holds no line break).
    void lineAppended(qx::Pane pane, const QString& text, qx::PaneColor color);
    // `count` lines removed from the top of the pane.
    void linesTrimmed(qx::Pane pane, int count);
    void paneCleared(qx::Pane pane);

private:
    void clearPane(Pane pane);
    static void appendBuffer(QString& buffer, const QString& text);

    std::deque<PaneLine> m_lines[kPaneCount];
    QString m_infoBuffer;
    QString m_postBuffer;
    QString m_resultBuffer;
    bool m_warningSeen = false;
    bool m_errorSeen = false;
};

// The program's panes. Stages write through these helpers.
PaneModel& Panes();
void WritePane(Pane pane, const QString& text, PaneColor color = PaneColor::Black);
void WriteEmptyLine(Pane pane);
void ClearPanes(const QString& name);

// Prints every line the model receives to a stream as it is written: with
// ANSI colours when `colour` is set, and with the pane's name in front of
// lines that are not the work record. Used by the headless runner.
class PanePrinter final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PanePrinter)

public:
    PanePrinter(PaneModel& model, FILE* out, bool colour, QObject* parent = nullptr);

private:
    void print(Pane pane, const QString& text, PaneColor color);
    FILE* m_out;
    bool m_colour;
};

} // namespace qx
