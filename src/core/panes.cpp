#include "core/panes.h"

#include "text/pump.h"
#include "text/redact.h"

#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace qx {

namespace {
// Called for the top line on every trim; most lines begin with a Chinese
// character, and no white space lies above U+3000.
bool isBlank(QStringView text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        if (u < 0x80)
            return u == u' ' || (u >= u'\t' && u <= u'\r');
        return u <= 0x3000 && c.isSpace();
    });
}
// What write() must know of a line before it stores it.
struct LineScan {
    bool breakOrNul = false; // it splits into several lines, or holds a NUL
    bool at = false; // it holds an "@": an address in it may carry a password
};

// Every line written passes here, so look at four characters at a time for
// any below U+000E or an "@", and check the exact ones only then.
LineScan scanLine(const QString& text)
{
    const auto* p = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    constexpr quint64 ones = 0x0001000100010001ULL;
    constexpr quint64 highs = 0x8000800080008000ULL;
    constexpr quint64 ats = ones * u'@';
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4) {
        quint64 word;
        std::memcpy(&word, p + i, sizeof word);
        const quint64 low = (word - ones * 0x0E) & ~word & highs;
        const quint64 atBits = word ^ ats;
        if ((low | ((atBits - ones) & ~atBits & highs)) != 0)
            break;
    }
    LineScan scan;
    for (; i < n; ++i) {
        const char16_t u = p[i];
        scan.breakOrNul = scan.breakOrNul || u == u'\n' || u == u'\r' || u == 0;
        scan.at = scan.at || u == u'@';
    }
    return scan;
}

} // namespace

QString SeparatorLine()
{
    return QString(71, QLatin1Char('=')) + QStringLiteral("\r\n");
}

PaneModel::PaneModel(QObject* parent)
    : QObject(parent)
{
    for (int i = 0; i < kPaneCount; ++i)
        m_stores[i].limit = static_cast<std::size_t>(lineLimit(static_cast<Pane>(i)));
    for (Pane pane : {Pane::Info, Pane::codeview_post, Pane::codeview_result})
        m_stores[static_cast<int>(pane)].buffered = true;
}

QString PaneModel::paneName(Pane pane)
{
    switch (pane) {
    case Pane::Info:
        return QStringLiteral("Info");
    case Pane::codeview:
        return QStringLiteral("codeview");
    case Pane::codeview_fx:
        return QStringLiteral("codeview_fx");
    case Pane::codeview_post:
        return QStringLiteral("codeview_post");
    case Pane::codeview_result:
        return QStringLiteral("codeview_result");
    }
    return {};
}

QString PaneModel::tabCaption(Pane pane)
{
    switch (pane) {
    case Pane::Info:
        return QStringLiteral("工作记录");
    case Pane::codeview:
        return QStringLiteral("采集源码");
    case Pane::codeview_fx:
        return QStringLiteral("分析数据");
    case Pane::codeview_post:
        return QStringLiteral("发送代码");
    case Pane::codeview_result:
        return QStringLiteral("返回信息");
    }
    return {};
}

int PaneModel::lineLimit(Pane pane)
{
    switch (pane) {
    case Pane::Info:
        return 1000;
    case Pane::codeview_post:
        return 1000;
    case Pane::codeview_result:
        return 1200;
    case Pane::codeview:
    case Pane::codeview_fx:
        return 3000;
    }
    return 3000;
}

// Most panes have no window to feed in the headless runner, and a signal
// with no receiver still costs a call per line, so emit only once something
// has connected. (Staying on after a disconnect costs only that call; asking
// Qt here whether a signal is still connected would deadlock on its lock.)
void PaneModel::connectNotify(const QMetaMethod& signal)
{
    if (signal == QMetaMethod::fromSignal(&PaneModel::lineAppended))
        m_lineHeard = true;
    else if (signal == QMetaMethod::fromSignal(&PaneModel::linesTrimmed))
        m_trimHeard = true;
}

void PaneModel::appendLine(Store& store, const QChar* from, const QChar* to, PaneColor color)
{
    const qsizetype at = store.used;
    const qsizetype size = to - from;
    const qsizetype needed = at + size + 2;
    // QString grows in place where it can and leaves new room unwritten,
    // so a growing pane does not touch its memory twice.
    if (store.chars.size() < needed)
        store.chars.resize(std::max<qsizetype>(2 * needed, 4096));
    QChar* out = std::copy(from, to, store.chars.data() + at);
    out[0] = QLatin1Char('\r');
    out[1] = QLatin1Char('\n');
    store.used = needed;
    store.shown.push_back({at, size, color});
    if (!store.buffered)
        store.loggedTo = store.used;
}

void PaneModel::appendSplit(Pane pane, Store& store, const QString& text, PaneColor color)
{
    // A text with line breaks shows as several lines, as it does in a text
    // widget; CR LF, LF and lone CR all end a line. NULs are dropped.
    QString withoutNul;
    const QChar* p = text.constData();
    const QChar* const end = p + text.size();
    for (;;) {
        const QChar* stop = p;
        while (stop != end && *stop != QLatin1Char('\n') && *stop != QLatin1Char('\r'))
            ++stop;
        if (std::find(p, stop, QChar(u'\0')) == stop) {
            appendLine(store, p, stop, color);
        } else {
            withoutNul.resize(0);
            std::remove_copy(p, stop, std::back_inserter(withoutNul), QChar(u'\0'));
            appendLine(store, withoutNul.constData(), withoutNul.constData() + withoutNul.size(), color);
        }
        if (m_lineHeard) {
            const Span& line = store.shown.back();
            emit lineAppended(pane, store.view(line.at, line.size).toString(), color);
        }
        if (stop == end)
            break;
        p = stop + 1;
        if (*stop == QLatin1Char('\r') && p != end && *p == QLatin1Char('\n'))
            ++p;
    }
}

int PaneModel::trimShown(Pane pane, Store& store)
{
    if (store.shown.size() <= store.limit)
        return 0;
    int removed = 0;
    while (store.shown.size() > store.limit) {
        store.shown.pop_front();
        ++removed;
    }
    while (!store.shown.empty()) {
        const Span& top = store.shown.front();
        if (!isBlank(store.view(top.at, top.size)))
            break;
        store.shown.pop_front();
        ++removed;
    }
    if (m_trimHeard)
        emit linesTrimmed(pane, removed);
    return removed;
}

void PaneModel::capBuffer(Store& store)
{
    const qsizetype end = store.used;
    if (end - store.loggedTo <= kMaxBuffer)
        return;
    // Nobody drains the buffer (no run log): drop whole lines from the head,
    // down to half the limit so that the cut is paid rarely.
    const qsizetype cut = end - kMaxBuffer / 2;
    const qsizetype eol = store.view(0, end).indexOf(QLatin1Char('\n'), cut);
    store.loggedTo = eol < 0 ? cut : eol + 1;
}

void PaneModel::compact(Store& store)
{
    const qsizetype end = store.used;
    const qsizetype firstShown = store.shown.empty() ? end : store.shown.front().at;
    const qsizetype dead = std::min(firstShown, store.loggedTo);
    // Moving the live part to the front only once the dead part outweighs it
    // keeps the cost per character written constant.
    if (dead < 65536 || dead < end - dead)
        return;
    QChar* data = store.chars.data();
    std::copy(data + dead, data + end, data);
    store.used = end - dead;
    for (Span& span : store.shown)
        span.at -= dead;
    store.loggedTo -= dead;
    // Give back what a huge page once needed.
    const qsizetype kept = std::max<qsizetype>(2 * store.used, 4096);
    if (store.chars.size() > 4 * kept + (1 << 20)) {
        store.chars.resize(kept);
        store.chars.squeeze();
    }
}

void PaneModel::write(Pane pane, const QString& shownText, PaneColor color)
{
    // The panes feed the window, the run log and the headless output alike,
    // so an address's user name and password are cut here, once.
    LineScan scan = scanLine(shownText);
    const QString hidden = scan.at ? HideUrlCredentials(shownText) : QString();
    const QString& text = scan.at ? hidden : shownText;
    if (scan.at)
        scan = scanLine(text);
    if (pane == Pane::Info) {
        if (color == PaneColor::Purple)
            m_warningSeen = true;
        if (color == PaneColor::Red)
            m_errorSeen = true;
    }
    Store& store = m_stores[static_cast<int>(pane)];
    if (!scan.breakOrNul) {
        appendLine(store, text.constData(), text.constData() + text.size(), color);
        if (m_lineHeard)
            emit lineAppended(pane, text, color);
    } else {
        appendSplit(pane, store, text, color);
    }
    if (store.buffered)
        capBuffer(store);
    const int removed = trimShown(pane, store);
    compact(store);
    // A large cut takes a while in a text widget; keep the window live.
    if (removed > 64)
        PumpMessages();
}

void PaneModel::writeEmptyLine(Pane pane)
{
    write(pane, QString(), PaneColor::Black);
}

void PaneModel::clear(Pane pane)
{
    Store& store = m_stores[static_cast<int>(pane)];
    store.shown.clear();
    compact(store);
    emit paneCleared(pane);
}

void PaneModel::clear(PaneGroup group)
{
    if (group == PaneGroup::Pages) {
        clear(Pane::codeview);
        clear(Pane::codeview_fx);
        clear(Pane::codeview_post);
        return;
    }
    for (int i = 0; i < kPaneCount; ++i)
        clear(static_cast<Pane>(i));
}

std::vector<PaneLine> PaneModel::lines(Pane pane) const
{
    const Store& store = m_stores[static_cast<int>(pane)];
    std::vector<PaneLine> out;
    out.reserve(store.shown.size());
    for (const Span& span : store.shown)
        out.push_back({store.view(span.at, span.size).toString(), span.color});
    return out;
}

QString PaneModel::text(Pane pane) const
{
    const Store& store = m_stores[static_cast<int>(pane)];
    QString out;
    bool first = true;
    for (const Span& span : store.shown) {
        if (!std::exchange(first, false))
            out += QLatin1Char('\n');
        out += store.view(span.at, span.size);
    }
    return out;
}

QString PaneModel::takeBuffer(Pane pane)
{
    Store& store = m_stores[static_cast<int>(pane)];
    QString out = store.view(store.loggedTo, store.used - store.loggedTo).toString();
    store.loggedTo = store.used;
    compact(store);
    return out;
}

QString PaneModel::takeInfoBuffer()
{
    return takeBuffer(Pane::Info);
}
QString PaneModel::takePostBuffer()
{
    return takeBuffer(Pane::codeview_post);
}
QString PaneModel::takeResultBuffer()
{
    return takeBuffer(Pane::codeview_result);
}

void PaneModel::resetFlags()
{
    m_warningSeen = false;
    m_errorSeen = false;
}

PaneModel& Panes()
{
    static PaneModel model;
    return model;
}

void WritePane(Pane pane, const QString& text, PaneColor color)
{
    Panes().write(pane, text, color);
}
void WriteEmptyLine(Pane pane)
{
    Panes().writeEmptyLine(pane);
}
void ClearPanes(PaneGroup group)
{
    Panes().clear(group);
}

namespace {

// Page text reaches the terminal through here. Control characters and escape
// sequences in it would be obeyed by the terminal (moving the cursor over
// earlier lines, retitling the window, writing the clipboard), so each one
// but the tab is shown as "\\xHH" instead. (Line breaks never get here: the
// model hands over one line at a time.)
QString terminalSafe(const QString& text)
{
    const auto isControl = [](char16_t c) { return (c < 0x20 && c != u'\t') || (c >= 0x7F && c <= 0x9F); };
    const auto first
        = std::find_if(text.cbegin(), text.cend(), [&](QChar c) { return isControl(c.unicode()); });
    if (first == text.cend())
        return text;
    QString out = text.left(first - text.cbegin());
    out.reserve(text.size() + 16);
    for (auto it = first; it != text.cend(); ++it) {
        const char16_t c = it->unicode();
        if (isControl(c))
            out += QStringLiteral("\\x")
                + QStringLiteral("%1").arg(int(c), 2, 16, QLatin1Char('0')).toUpper();
        else
            out += *it;
    }
    return out;
}

} // namespace

PanePrinter::PanePrinter(PaneModel& model, FILE* out, bool colour, QObject* parent)
    : QObject(parent)
    , m_out(out)
    , m_colour(colour)
{
    connect(&model, &PaneModel::lineAppended, this, &PanePrinter::print);
    // Lines go out in the stream's blocks (a terminal still gets each line
    // at once: the C library buffers it by line); the timer hands a
    // reader of a pipe or a journal what has waited a moment.
    auto* flusher = new QTimer(this);
    connect(flusher, &QTimer::timeout, this, [out] { std::fflush(out); });
    flusher->start(200);
}

void PanePrinter::print(Pane pane, const QString& text, PaneColor color)
{
    static const char* const codes[] = {"", "\x1b[34m", "\x1b[32m", "\x1b[35m", "\x1b[31m", "\x1b[36m"};
    QByteArray line;
    if (pane != Pane::Info)
        line += '[' + PaneModel::paneName(pane).toUtf8() + "] ";
    const char* code = codes[static_cast<int>(color)];
    const bool paint = m_colour && *code != '\0';
    if (paint)
        line += code;
    line += terminalSafe(text).toUtf8();
    if (paint)
        line += "\x1b[0m";
    line += '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), m_out);
}

} // namespace qx
