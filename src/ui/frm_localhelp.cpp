/*
 * Shows help.html from the program folder in a non-modal window, with @VERSION@ replaced by the
 * program version. The text browser does not follow links itself; the anchorClicked handler
 * decides what happens. ShowLocalHelp looks for such a window among the parent's direct children
 * and creates one only if none is found. showAt then shows it, keeps it on screen, brings it to
 * the front and scrolls to the anchor.
 */
#include "ui/frm_localhelp.h"

#include "core/platform.h"
#include "qx_version.h"
#include "ui/windowsize.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace qx {

TFrm_localhelp::TFrm_localhelp(QWidget* parent, const QString& programDir)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , m_browser(new QTextBrowser(this))
{
    setWindowTitle(QStringLiteral("Quorvix3 帮助"));
    resize(760, 560);
    auto* layout = new QVBoxLayout(this);
    // With link opening off, every click goes to the handler below, which chooses whether to
    // scroll, open the system browser or do nothing.
    m_browser->setOpenLinks(false);
    layout->addWidget(m_browser);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // programDir is joined without a separator, so it must already end with one.
    QFile page(programDir + QStringLiteral("help.html"));
    if (page.open(QIODevice::ReadOnly)) {
        // The search path lets relative resources in the page, such as images, resolve against the
        // program folder.
        m_browser->setSearchPaths({programDir});
        m_browser->setHtml(QString::fromUtf8(page.readAll())
                               .replace(QStringLiteral("@VERSION@"), QStringLiteral(QX_VERSION)));
    } else {
        m_browser->setPlainText(QStringLiteral("帮助文件 help.html 不在程序文件夹中：%1").arg(programDir));
    }
    // Anchors move within the page; web addresses go to the browser;
    // nothing else is followed.
    connect(m_browser, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (url.scheme().isEmpty() && !url.fragment().isEmpty())
            m_browser->scrollToAnchor(url.fragment());
        else if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
            OpenWithDefaultProgram(url.toString());
    });
}

void TFrm_localhelp::showAt(const QString& anchor)
{
    show();
    KeepOnScreen(this);
    raise();
    activateWindow();
    if (anchor.isEmpty())
        m_browser->moveCursor(QTextCursor::Start);
    else
        m_browser->scrollToAnchor(anchor);
}

TFrm_localhelp* ShowLocalHelp(QWidget* parent, const QString& programDir, const QString& anchor)
{
    // Only direct children are searched. No delete-on-close attribute is set here, so a closed
    // window stays a hidden child and is reused.
    auto* window = parent->findChild<TFrm_localhelp*>(QString(), Qt::FindDirectChildrenOnly);
    if (!window)
        window = new TFrm_localhelp(parent, programDir);
    window->showAt(anchor);
    return window;
}

} // namespace qx
