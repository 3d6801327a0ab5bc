#pragma once

// The help that the menu "帮助" opens: the page "help.html" from the program
// folder, shown in a browser view that never loads anything from the net.
// Links to web addresses open in the default browser. Created on first use,
// not modal, and reused.

#include <QDialog>

class QTextBrowser;

namespace qx {

class TFrm_localhelp final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrm_localhelp)

public:
    TFrm_localhelp(QWidget* parent, const QString& programDir);

    // Shows the page at `anchor` ("" the top).
    void showAt(const QString& anchor);
    QTextBrowser* browser() const { return m_browser; }

private:
    QTextBrowser* m_browser;
};

// Opens (or raises) the help window of `parent` at `anchor`.
TFrm_localhelp* ShowLocalHelp(QWidget* parent, const QString& programDir, const QString& anchor);

} // namespace qx
