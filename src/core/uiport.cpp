/*
 * Keeps the installed port in a file-local pointer. Ui() falls back to a built-in port that prints
 * messages to standard error, answers every question no, and drops status and progress updates.
 */
#include "core/uiport.h"

#include <cstdio>

namespace qx {
namespace {

class StderrPort final : public UiPort {
public:
    void showMessage(const QString& text) override { std::fprintf(stderr, "%s\n", qUtf8Printable(text)); }
    bool ask(const QString& text) override
    {
        std::fprintf(stderr, "%s (no)\n", qUtf8Printable(text));
        return false;
    }
    void setStatus(int, const QString&) override { }
    void setProgress(qint64, qint64) override { }
};

StderrPort g_default;
UiPort* g_port = nullptr;

} // namespace

UiPort& Ui()
{
    return g_port ? *g_port : g_default;
}

UiPort* SetUi(UiPort* port)
{
    UiPort* previous = g_port;
    g_port = port;
    return previous;
}

} // namespace qx
