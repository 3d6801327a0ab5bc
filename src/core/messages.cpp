/*
 * Each Work call hands its kind's prefix to one shared writer, which joins an optional leading
 * CRLF, the prefix and the text into one line for the info pane; WriteInfo writes the text alone.
 */
#include "core/messages.h"

namespace qx {
namespace {

void write(const char16_t* prefix, const QString& text, PaneColor colour, Gap gap)
{
    // Gap::Before puts a bare CRLF first, which shows as an empty line above the message.
    const QString lead = gap == Gap::Before ? QStringLiteral("\r\n") : QString();
    WritePane(Pane::Info, lead + QString::fromUtf16(prefix) + text, colour);
}

} // namespace

void WorkStep(const QString& text, PaneColor colour, Gap gap)
{
    write(u"执行：", text, colour, gap);
}

void WorkState(const QString& text, PaneColor colour, Gap gap)
{
    write(u"状态：", text, colour, gap);
}

void WorkHint(const QString& text, PaneColor colour, Gap gap)
{
    write(u"提示：", text, colour, gap);
}

void WorkWarning(const QString& text, PaneColor colour, Gap gap)
{
    write(u"警告：", text, colour, gap);
}

void WorkError(const QString& text, PaneColor colour, Gap gap)
{
    write(u"错误：", text, colour, gap);
}

void WriteInfo(const QString& text, PaneColor colour)
{
    WritePane(Pane::Info, text, colour);
}

} // namespace qx
