/*
 * Implements the cookie window and the rules it works by. Free functions decide which cookies a
 * request to an address carries, tidy a pasted cookie text, and keep the browser to the sites of
 * the rule's addresses. The constructor either builds an in-memory WebEngine profile with a
 * GuardedPage, whose callbacks go through CookieBrowserMayOpen and refuse, or calls showFallback
 * when CookieBrowserUnavailableReason gives a text. The store's added and removed signals keep
 * Browser::cookies current, and Btn_getClick turns that list into one line through
 * CookieLineForUrl. A null m_browser means the paste field is in use, and hasBrowser, cookieText
 * and hasCookies branch on it.
 */
#include "ui/frm_cookie.h"

#include "net/cookies.h"
#include "ui/windowsize.h"
#include "ui_frm_cookie.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#ifdef QX_HAVE_WEBENGINE
#include <QNetworkCookie>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#endif

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include <functional>

namespace qx {

namespace {

// A leading dot marks a domain cookie, which matches the domain itself and any host under it;
// without the dot only that exact host matches. `host` must already be lowercase, as
// CookieLineForUrl passes it. Example: ".example.com" matches "example.com" and "a.example.com";
// "example.com" matches only "example.com".
bool domainMatches(const QString& cookieDomain, const QString& host)
{
    if (cookieDomain.isEmpty() || host.isEmpty())
        return false;
    const bool domainCookie = cookieDomain.startsWith(u'.');
    const QString domain = (domainCookie ? cookieDomain.mid(1) : cookieDomain).toLower();
    if (host == domain)
        return true;
    return domainCookie && host.endsWith(u'.' + domain);
}

// Matches only at a segment boundary, so "/a" matches "/a" and "/a/b" but not "/ab". The `at` call
// cannot run past the end: `path` starts with `cookiePath` and differs from it, so it is longer.
bool pathMatches(const QString& cookiePath, const QString& path)
{
    if (cookiePath.isEmpty() || cookiePath == u"/")
        return true;
    if (path == cookiePath)
        return true;
    return path.startsWith(cookiePath) && (cookiePath.endsWith(u'/') || path.at(cookiePath.size()) == u'/');
}

#ifdef QX_HAVE_WEBENGINE
// The page a pop-up would have opened in: it loads nothing itself, and hands
// its first address to the window's own page, which checks it like any other.
class PopupCatcher final : public QWebEnginePage {
public:
    PopupCatcher(QWebEngineProfile* profile, QWebEnginePage* target)
        : QWebEnginePage(profile, target)
        , m_target(target)
    {
    }

protected:
    // Always refuses, so the pop-up itself never loads anything. Only the first real address is
    // passed on, later on the event loop; m_handed stops any further requests made before
    // deleteLater takes effect from being passed on too.
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override
    {
        if (!m_handed && !url.isEmpty() && url != QUrl(QStringLiteral("about:blank"))) {
            m_handed = true;
            QPointer<QWebEnginePage> target = m_target;
            // The QPointer skips the hand-over if the target page was deleted before the timer
            // fired.
            QTimer::singleShot(0, m_target, [target, url] {
                if (target)
                    target->setUrl(url);
            });
            deleteLater();
        }
        return false;
    }

private:
    QWebEnginePage* m_target;
    bool m_handed = false;
};

// The window's page: it goes only where `allowed` says, and pages that would
// open a window open here instead.
class GuardedPage final : public QWebEnginePage {
public:
    GuardedPage(QWebEngineProfile* profile, QObject* parent, std::function<bool(const QUrl&)> allowed,
        std::function<void(const QUrl&)> refused)
        : QWebEnginePage(profile, parent)
        , m_allowed(std::move(allowed))
        , m_refused(std::move(refused))
    {
    }

protected:
    // Each refusal reaches the `refused` callback, which lets the window tell the user.
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override
    {
        if (m_allowed(url))
            return true;
        m_refused(url);
        return false;
    }
    // Every window type gets a catcher whose parent is this page, so a pop-up's address comes back
    // through this page's own check.
    QWebEnginePage* createWindow(WebWindowType) override { return new PopupCatcher(profile(), this); }

private:
    std::function<bool(const QUrl&)> m_allowed;
    std::function<void(const QUrl&)> m_refused;
};
#endif

// Returns the SiteOfHost of each address's lowercased host, in first-seen order, with no
// duplicates. Addresses with no host are skipped. fromUserInput turns a bare "example.com" into an
// http address, so it still has a host.
QStringList sitesOf(const QStringList& addresses)
{
    QStringList sites;
    for (const QString& address : addresses) {
        const QString host = QUrl::fromUserInput(address.trimmed()).host().toLower();
        if (!host.isEmpty() && !sites.contains(SiteOfHost(host)))
            sites << SiteOfHost(host);
    }
    return sites;
}

} // namespace

QString CookieLineForUrl(const QList<BrowserCookie>& cookies, const QUrl& url, const QDateTime& now)
{
    const QString host = url.host().toLower();
    // An address without a path is treated as "/".
    const QString path = url.path().isEmpty() ? QStringLiteral("/") : url.path();
    const bool https = url.scheme().compare(u"https", Qt::CaseInsensitive) == 0;
    QStringList pairs;
    for (const BrowserCookie& c : cookies) {
        if (!domainMatches(c.domain, host) || !pathMatches(c.path, path) || (c.secure && !https))
            continue;
        if (c.expires.isValid() && c.expires <= now)
            continue;
        pairs << c.name + u'=' + c.value;
    }
    return pairs.join(QStringLiteral("; "));
}

// Example: "Cookie: a=1;\r\nb=2;" loses its 7-character prefix, splits at the line break into "
// a=1;" and "b=2;", is trimmed and stripped of trailing semicolons, and gives "a=1; b=2".
// Semicolons inside a line stay as they are. Blank input gives "".
QString NormalizePastedCookies(const QString& text)
{
    QString line = text.trimmed();
    if (line.startsWith(QStringLiteral("cookie:"), Qt::CaseInsensitive))
        line = line.mid(7);
    QStringList parts;
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n]+"));
    for (QString part : line.split(breaks, Qt::SkipEmptyParts)) {
        part = part.trimmed();
        while (part.endsWith(u';'))
            part = part.chopped(1).trimmed();
        if (!part.isEmpty())
            parts << part;
    }
    return parts.join(QStringLiteral("; "));
}

bool CookieBrowserMayOpen(const QStringList& siteAddresses, const QUrl& url)
{
    // Empty pages are allowed, so the view can start and pop-ups can open blank.
    if (url.isEmpty() || url == QUrl(QStringLiteral("about:blank")))
        return true;
    const QString scheme = url.scheme().toLower();
    const QString host = url.host().toLower();
    // Rejects every scheme other than http and https (file, data and so on) and any address
    // without a host.
    if ((scheme != u"http" && scheme != u"https") || host.isEmpty())
        return false;
    return sitesOf(siteAddresses).contains(SiteOfHost(host));
}

QString CookieBrowserRefusedText(const QStringList& siteAddresses, const QUrl& url)
{
    return QStringLiteral("已阻止打开 %1：本窗口只浏览规则所用的网站（%2）。")
        .arg(url.toDisplayString(), sitesOf(siteAddresses).join(QStringLiteral("、")));
}

// The checks run in order and the first that applies gives the reason. An empty result means the
// browser may start.
QString CookieBrowserUnavailableReason()
{
#ifndef QX_HAVE_WEBENGINE
    return QStringLiteral("本程序编译时未包含内置浏览器（Qt WebEngine），不能在此窗口中登录网站。");
#else
    if (!qEnvironmentVariableIsEmpty("QX_NO_WEBENGINE"))
        return QStringLiteral("内置浏览器已被环境变量 QX_NO_WEBENGINE 关闭。");
    const QString platform = QGuiApplication::platformName();
    if (platform == u"offscreen" || platform == u"minimal")
        return QStringLiteral("当前没有可用的图形显示（%1），内置浏览器无法启动。").arg(platform);
#ifdef Q_OS_UNIX
    // Chromium refuses to start as root with its sandbox on; turning the
    // sandbox off for pages of foreign sites is the user's call, not ours.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")
        && !qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QStringLiteral("--no-sandbox")))
        return QStringLiteral("程序以 root 身份运行，内置浏览器的安全沙箱无法启用，因此没有启动浏览器。"
                              "请以普通用户运行程序；确需以 root 使用时，请设置环境变量 "
                              "QTWEBENGINE_DISABLE_SANDBOX=1 后重新启动程序。");
#endif
    return {};
#endif
}

// Exists only in builds with WebEngine; `cookies` mirrors the profile's store, kept up to date by
// the store's signals.
struct TFrm_cookie::Browser {
#ifdef QX_HAVE_WEBENGINE
    QWebEngineProfile* profile = nullptr;
    QWebEngineView* view = nullptr;
    QList<QNetworkCookie> cookies;
#endif
};

TFrm_cookie::TFrm_cookie(
    QWidget* parent, const QString& startUrl, const QString& ownerKind, const QStringList& siteAddresses)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TFrm_cookie>())
    , m_ownerKind(ownerKind)
    , m_sites(QStringList{startUrl} + siteAddresses)
{
    ui->setupUi(this);
    ui->mem_cookies->hide();
    ui->lbl_refused->hide();
    ui->edt_url->setText(startUrl);
    connect(ui->btn_go, &QPushButton::clicked, this, &TFrm_cookie::Btn_goClick);
    connect(ui->edt_url, &QLineEdit::returnPressed, this, &TFrm_cookie::Btn_goClick);
    connect(ui->btn_get, &QPushButton::clicked, this, &TFrm_cookie::Btn_getClick);
    connect(ui->btn_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->btn_cancel, &QPushButton::clicked, this, &QDialog::reject);

    // In the fallback, no WebEngine object is ever made, so m_browser stays null. The window also
    // keeps its size under a separate key.
    const QString why = CookieBrowserUnavailableReason();
    if (!why.isEmpty()) {
        showFallback(why);
        resize(720, 400);
        KeepWindowSize(this, QStringLiteral("cookiepaste"));
        return;
    }
#ifdef QX_HAVE_WEBENGINE
    ui->grp_paste->hide();
    m_browser = std::make_unique<Browser>();
    m_browser->profile = new QWebEngineProfile(this); // no storage name: in memory only
    m_browser->view = new QWebEngineView(ui->browserHost);
    // The page's parent is the view, so deleting the view also deletes the page. This ordering is
    // what the destructor and showFallback rely on.
    auto* page = new GuardedPage(
        m_browser->profile, m_browser->view,
        [this](const QUrl& url) { return CookieBrowserMayOpen(m_sites, url); },
        [this](const QUrl& url) {
            // Told after the engine's call has returned, not from inside it.
            QTimer::singleShot(0, this, [this, url] { refuse(url); });
        });
    m_browser->view->setPage(page);
    ui->lay_browser->addWidget(m_browser->view);

    connect(m_browser->profile, &QWebEngineProfile::downloadRequested, this,
        [this](QWebEngineDownloadRequest* download) {
            // A login needs no file, and a hostile page should not leave one.
            download->cancel();
            refuse(download->url());
        });
    QWebEngineCookieStore* store = m_browser->profile->cookieStore();
    // A cookie with the same name, domain and path replaces the old entry, so an updated value
    // does not appear twice.
    connect(store, &QWebEngineCookieStore::cookieAdded, this, [this](const QNetworkCookie& cookie) {
        QList<QNetworkCookie>& all = m_browser->cookies;
        for (QNetworkCookie& known : all) {
            if (known.hasSameIdentifier(cookie)) {
                known = cookie;
                return;
            }
        }
        all << cookie;
    });
    connect(store, &QWebEngineCookieStore::cookieRemoved, this, [this](const QNetworkCookie& cookie) {
        m_browser->cookies.removeIf(
            [&](const QNetworkCookie& known) { return known.hasSameIdentifier(cookie); });
    });
    // A new page voids the cookies taken so far: hasCookies stays false until "获取cookies" is
    // pressed for this page.
    connect(page, &QWebEnginePage::loadStarted, this, [this] {
        ui->mem_cookies->clear();
        m_captured = false;
        ui->btn_get->setEnabled(false);
    });
    // The button is re-enabled even when the load failed.
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        ui->btn_get->setEnabled(true);
        emit pageLoaded(ok);
    });
    connect(page, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        if (!url.isEmpty())
            ui->edt_url->setText(url.toString());
    });
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
        [this](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
            // A normal end of the page process is not treated as a failure.
            if (status == QWebEnginePage::NormalTerminationStatus)
                return;
            // The view goes away outside the page's own signal.
            QTimer::singleShot(0, this, [this, code] {
                showFallback(
                    QStringLiteral("内置浏览器的页面进程意外结束（代码 %1），无法继续浏览。").arg(code));
            });
        });
    KeepWindowSize(this, QStringLiteral("cookie"));
    // The start address goes through the same site check as any typed address.
    navigate(startUrl);
#endif
}

TFrm_cookie::~TFrm_cookie()
{
#ifdef QX_HAVE_WEBENGINE
    // A page must go before its profile.
    if (m_browser)
        delete m_browser->view;
#endif
}

bool TFrm_cookie::hasBrowser() const
{
    return m_browser != nullptr;
}

QString TFrm_cookie::reason() const
{
    // The label is only meaningful once showFallback has filled it.
    return hasBrowser() ? QString() : ui->lbl_reason->text();
}

QString TFrm_cookie::cookieText() const
{
    // The pasted text is normalised when read. With a browser, the shown line is returned as it
    // stands, trimmed.
    if (!hasBrowser())
        return NormalizePastedCookies(ui->mem_paste->toPlainText());
    return ui->mem_cookies->toPlainText().trimmed();
}

bool TFrm_cookie::hasCookies() const
{
    // With a browser, a line taken from the page counts even if it is empty. Pasted text counts
    // only if it is not empty.
    return hasBrowser() ? m_captured : !cookieText().isEmpty();
}

QWidget* TFrm_cookie::browserView() const
{
#ifdef QX_HAVE_WEBENGINE
    if (m_browser)
        return m_browser->view;
#endif
    return nullptr;
}

void TFrm_cookie::navigate(const QString& address)
{
    // Invalid or empty input is ignored without a note.
    const QUrl url = QUrl::fromUserInput(address.trimmed());
    if (!url.isValid() || url.isEmpty())
        return;
#ifdef QX_HAVE_WEBENGINE
    if (m_browser) {
        // Refused here before loading, so a typed address off the rule's sites never reaches the
        // engine.
        if (!CookieBrowserMayOpen(m_sites, url)) {
            refuse(url);
            return;
        }
        m_browser->view->setUrl(url);
        return;
    }
#endif
    // Without a browser, the address opens in the system's default browser.
    QDesktopServices::openUrl(url);
}

QString TFrm_cookie::refusedText() const
{
    // The label is only ever shown by refuse, so this is the note of the last refusal.
    return ui->lbl_refused->isHidden() ? QString() : ui->lbl_refused->text();
}

void TFrm_cookie::refuse(const QUrl& url)
{
    ui->lbl_refused->setText(CookieBrowserRefusedText(m_sites, url));
    ui->lbl_refused->show();
    emit navigationRefused(url);
}

void TFrm_cookie::Btn_goClick()
{
    navigate(ui->edt_url->text());
}

// The button stays disabled for the 300 ms wait. The timer belongs to this window, and the
// m_browser check covers a switch to the fallback during the wait.
void TFrm_cookie::Btn_getClick()
{
#ifdef QX_HAVE_WEBENGINE
    if (!m_browser)
        return;
    // The store reports its cookies asynchronously; ask it for all of them
    // again and read the list once those reports have arrived.
    m_browser->profile->cookieStore()->loadAllCookies();
    ui->btn_get->setEnabled(false);
    QTimer::singleShot(300, this, [this] {
        if (!m_browser)
            return;
        QList<BrowserCookie> cookies;
        for (const QNetworkCookie& c : std::as_const(m_browser->cookies)) {
            // Names and values are decoded as UTF-8.
            cookies << BrowserCookie{QString::fromUtf8(c.name()), QString::fromUtf8(c.value()), c.domain(),
                c.path(), c.isSecure(), c.expirationDate()};
        }
        ui->mem_cookies->setPlainText(
            CookieLineForUrl(cookies, m_browser->view->page()->url(), QDateTime::currentDateTimeUtc()));
        ui->mem_cookies->show();
        m_captured = true;
        ui->btn_get->setEnabled(true);
        emit cookiesShown();
    });
#endif
}

// The view goes at once and takes its page with it. The profile is deleted later, so no page
// outlives it.
void TFrm_cookie::showFallback(const QString& reason)
{
#ifdef QX_HAVE_WEBENGINE
    if (m_browser) {
        delete m_browser->view;
        m_browser->profile->deleteLater();
        m_browser.reset();
    }
#endif
    ui->browserHost->hide();
    ui->btn_get->hide();
    ui->mem_cookies->hide();
    ui->lbl_note->hide();
    ui->lbl_reason->setText(reason);
    ui->grp_paste->show();
    ui->mem_paste->setFocus();
}

} // namespace qx
