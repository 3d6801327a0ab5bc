#include "core/panes.h"

#include "text/pump.h"

#include <algorithm>
#include <cstdio>

namespace qx {

namespace {
bool isBlank(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); });
}
} // namespace

QString SeparatorLine()
{
    return QString(71, QLatin1Char('=')) + QStringLiteral("\r\n");
}

PaneModel::PaneModel(QObject* parent)
    : QObject(parent)
{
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

void PaneModel::appendBuffer(QString& buffer, const QString& text)
{
    buffer += text;
    buffer += QStringLiteral("\r\n");
    if (buffer.size() > kMaxBuffer) {
        // Nobody drains the buffer (no run log): drop whole lines from the
        // head, down to half the limit so that the cut is paid rarely.
        qsizetype cut = buffer.size() - kMaxBuffer / 2;
        const qsizetype eol = buffer.indexOf(QLatin1Char('\n'), cut);
        cut = eol < 0 ? cut : eol + 1;
        buffer.remove(0, cut);
    }
}

void PaneModel::write(Pane pane, const QString& text, PaneColor color)
{
    switch (pane) {
    case Pane::Info:
        appendBuffer(m_infoBuffer, text);
        if (color == PaneColor::Purple)
            m_warningSeen = true;
        if (color == PaneColor::Red)
            m_errorSeen = true;
        break;
    case Pane::codeview_post:
        appendBuffer(m_postBuffer, text);
        break;
    case Pane::codeview_result:
        appendBuffer(m_resultBuffer, text);
        break;
    default:
        break;
    }

    auto& lines = m_lines[static_cast<int>(pane)];
    const bool plain = std::none_of(text.cbegin(), text.cend(),
        [](QChar c) { return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c.unicode() == 0; });
    if (plain) {
        lines.push_back({text, color});
        emit lineAppended(pane, text, color);
    } else {
        QString clean = text;
        clean.remove(QChar(u'\0'));
        // A text with line breaks shows as several lines, as it does in a
        // text widget; CR LF, LF and lone CR all end a line.
        clean.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        clean.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        for (const QString& line : clean.split(QLatin1Char('\n'))) {
            lines.push_back({line, color});
            emit lineAppended(pane, line, color);
        }
    }

    const std::size_t limit = static_cast<std::size_t>(lineLimit(pane));
    if (lines.size() > limit) {
        int removed = 0;
        while (lines.size() > limit) {
            lines.pop_front();
            ++removed;
        }
        while (!lines.empty() && isBlank(lines.front().text)) {
            lines.pop_front();
            ++removed;
        }
        emit linesTrimmed(pane, removed);
        // A large cut takes a while in a text widget; keep the window live.
        if (removed > 64)
            PumpMessages();
    }
}

void PaneModel::writeEmptyLine(Pane pane)
{
    write(pane, QString(), PaneColor::Black);
}

void PaneModel::clearPane(Pane pane)
{
    m_lines[static_cast<int>(pane)].clear();
    emit paneCleared(pane);
}

void PaneModel::clear(const QString& name)
{
    if (name.isEmpty()) {
        clearPane(Pane::codeview);
        clearPane(Pane::codeview_fx);
        clearPane(Pane::codeview_post);
    } else if (name == QLatin1String("all")) {
        for (int i = 0; i < kPaneCount; ++i)
            clearPane(static_cast<Pane>(i));
    } else if (name == QLatin1String("info")) {
        clearPane(Pane::Info);
    } else if (name == QLatin1String("codeview")) {
        clearPane(Pane::codeview);
    } else if (name == QLatin1String("codeview_fx")) {
        clearPane(Pane::codeview_fx);
    } else if (name == QLatin1String("codeview_post")) {
        clearPane(Pane::codeview_post);
    } else if (name == QLatin1String("codeview_result")) {
        clearPane(Pane::codeview_result);
    }
}

const std::deque<PaneLine>& PaneModel::lines(Pane pane) const
{
    return m_lines[static_cast<int>(pane)];
}

QString PaneModel::text(Pane pane) const
{
    QStringList out;
    for (const PaneLine& l : lines(pane))
        out << l.text;
    return out.join(QLatin1Char('\n'));
}

QString PaneModel::takeInfoBuffer()
{
    return std::exchange(m_infoBuffer, QString());
}
QString PaneModel::takePostBuffer()
{
    return std::exchange(m_postBuffer, QString());
}
QString PaneModel::takeResultBuffer()
{
    return std::exchange(m_resultBuffer, QString());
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
void ClearPanes(const QString& name)
{
    Panes().clear(name);
}

PanePrinter::PanePrinter(PaneModel& model, FILE* out, bool colour, QObject* parent)
    : QObject(parent)
    , m_out(out)
    , m_colour(colour)
{
    connect(&model, &PaneModel::lineAppended, this, &PanePrinter::print);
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
    line += text.toUtf8();
    if (paint)
        line += "\x1b[0m";
    line += '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), m_out);
    std::fflush(m_out);
}

} // namespace qx
