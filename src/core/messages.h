#pragma once

// The engine's messages to the work-record pane (Pane::Info). Each kind of
// message has one call, which puts the kind's prefix in front and writes it
// in the kind's colour: a step starts ("执行：", black), a state ("状态：",
// black), a hint ("提示：", green), a warning ("警告：", purple), an error
// ("错误：", red). Headings and successful ends are steps or states in blue;
// the few messages the program shows in another colour pass it. `Gap::Before`
// leaves an empty line before the message. Text without a kind (times,
// record messages that carry their own prefix) goes through WriteInfo.
// User-interface thread only, like the panes.

#include "core/panes.h"

#include <QString>

namespace qx {

enum class Gap { None, Before };

void WorkStep(const QString& text, PaneColor colour = PaneColor::Black, Gap gap = Gap::None);
void WorkState(const QString& text, PaneColor colour = PaneColor::Black, Gap gap = Gap::None);
void WorkHint(const QString& text, PaneColor colour = PaneColor::Green, Gap gap = Gap::None);
void WorkWarning(const QString& text, PaneColor colour = PaneColor::Purple, Gap gap = Gap::None);
void WorkError(const QString& text, PaneColor colour = PaneColor::Red, Gap gap = Gap::None);

// A line without a kind prefix.
void WriteInfo(const QString& text, PaneColor colour = PaneColor::Black);

} // namespace qx
