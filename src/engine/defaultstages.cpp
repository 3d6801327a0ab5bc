#include "engine/defaultstages.h"

#include "core/panes.h"

namespace qx {
namespace {

// Stands in until the collection stages are part of the program: every
// operation reports that it cannot run, and nothing is called a success.
class NotBuiltStages final : public WorkStages {
public:
    void workcjlist(WorkController&) override
    {
        WritePane(Pane::Info, QStringLiteral("错误：采集功能尚未构建，无法执行方案"), PaneColor::Red);
    }
    bool workfile(WorkController&, const QString&) override
    {
        WritePane(Pane::Info, QStringLiteral("错误：采集功能尚未构建，无法处理文章"), PaneColor::Red);
        return false;
    }
};

} // namespace

std::unique_ptr<WorkStages> MakeDefaultStages()
{
    return std::make_unique<NotBuiltStages>();
}

} // namespace qx
