#pragma once

// The five message panes every stage writes to, as a model shared by the
// main window (which shows each pane in a text widget) and the headless
// runner (which prints each line as it is written).
//
// Usage: the program keeps one PaneModel for its whole run (Panes()); stages
// call WritePane/WriteEmptyLine/ClearPanes. Only the user-interface thread
// writes; worker threads hand their lines over through queued signals first.
// A pane shows at most its line limit; the work record, the sent code and the
// returned information also keep what the run log has not taken yet, up to
// kMaxBuffer characters. So memory stays bounded however long the program
// runs.

#include <QMetaMethod>
#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <vector>

namespace qx {

enum class Pane { Info, codeview, codeview_fx, codeview_post, codeview_result };
inline constexpr int kPaneCount = 5;

enum class PaneColor { Black, Blue, Green, Purple, Red, Teal };

// Panes cleared together: the three page panes (fetched code, analysis and
// sent code) that each list page or article starts afresh, or every pane.
enum class PaneGroup { Pages, All };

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
    // Empties what the pane (or group) shows; the log buffers keep their lines.
    void clear(Pane pane);
    void clear(PaneGroup group);

    // The lines the pane shows, oldest first (a copy: for views and tests).
    std::vector<PaneLine> lines(Pane pane) const;
    QString text(Pane pane) const;

    // Log hand-off, read and reset by the run log writer: the lines written
    // since the last take, each ended by CR LF. Each buffer keeps at most
    // kMaxBuffer characters (the newest) when nobody drains it.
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
    // A pane's characters live in one text, every line followed by CR LF, so
    // that writing a line copies it once and takes no reference to the
    // caller's string, and the log buffer is simply the text's tail.
    // Positions index `chars`; everything before the first shown line and
    // before `loggedTo` is dead and is cut away now and then.
    struct Span {
        qsizetype at;
        qsizetype size;
        PaneColor color;
    };
    struct Store {
        QString chars; // sized ahead; the first `used` characters are text
        qsizetype used = 0;
        std::deque<Span> shown;
        qsizetype loggedTo = 0; // first character the run log has not taken
        std::size_t limit = 0;
        bool buffered = false; // the run log reads this pane
        QStringView view(qsizetype at, qsizetype size) const { return {chars.constData() + at, size}; }
    };

    void connectNotify(const QMetaMethod& signal) override;
    static void appendLine(Store& store, const QChar* from, const QChar* to, PaneColor color);
    void appendSplit(Pane pane, Store& store, const QString& text, PaneColor color);
    int trimShown(Pane pane, Store& store); // lines cut from the top
    static void capBuffer(Store& store);
    static void compact(Store& store);
    QString takeBuffer(Pane pane);

    Store m_stores[kPaneCount];
    bool m_lineHeard = false; // lineAppended has had a receiver
    bool m_trimHeard = false; // linesTrimmed has had a receiver
    bool m_warningSeen = false;
    bool m_errorSeen = false;
};

// The program's panes. Stages write through these helpers.
PaneModel& Panes();
void WritePane(Pane pane, const QString& text, PaneColor color = PaneColor::Black);
void WriteEmptyLine(Pane pane);
void ClearPanes(PaneGroup group);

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
