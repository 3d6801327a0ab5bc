#pragma once

// "网站浏览窗": the user logs in to a site in an embedded browser and takes
// the site's cookies, HttpOnly ones included, as one text for a rule.
//
// The browser is Qt WebEngine with a profile of its own that lives only in
// memory: the captured login belongs in the rule, not in a second store on
// disk, and no page of one window sees another window's cookies. Where the
// program was built without WebEngine or the browser cannot run here (no
// display, root without sandbox, a page process that died), the window says
// why and offers a field to paste a cookie line instead. Open it through
// BrowseCookies (ui/tagedit.h).

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>

namespace Ui {
class TFrm_cookie;
}

namespace qx {

// A cookie as the browser's store reports it.
struct BrowserCookie {
    QString name;
    QString value;
    QString domain; // ".example.com" for a domain cookie, the host for a host-only one
    QString path;
    bool secure = false;
    QDateTime expires; // invalid: a session cookie
};

// "name=value; name2=value2" of the cookies a request to `url` would carry,
// in the order given: the domain matches the host, the path is a prefix of
// the address's path, secure cookies only over https, none expired at `now`.
QString CookieLineForUrl(const QList<BrowserCookie>& cookies, const QUrl& url, const QDateTime& now);

// A pasted cookie text as one line: trimmed, a leading "Cookie:" dropped,
// line breaks written "; ".
QString NormalizePastedCookies(const QString& text);

// Whether the browser, kept to the registrable sites of `siteAddresses` (the
// rule's own addresses), may load `url`: an http or https address on one of
// those sites or a sub-host of one, or an empty page. A source site may be
// hostile and the engine is not the newest, so nothing else is fetched: no
// other site, no pop-up elsewhere, no download.
bool CookieBrowserMayOpen(const QStringList& siteAddresses, const QUrl& url);
// The note shown when the browser did not follow a page to `url`.
QString CookieBrowserRefusedText(const QStringList& siteAddresses, const QUrl& url);

// Why the embedded browser cannot be used in this process ("" when it can).
QString CookieBrowserUnavailableReason();

class TFrm_cookie final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrm_cookie)

public:
    // The window stays on the sites of `startUrl` and of `siteAddresses`.
    TFrm_cookie(QWidget* parent, const QString& startUrl, const QString& ownerKind,
        const QStringList& siteAddresses = {});
    ~TFrm_cookie() override;

    // Whether the embedded browser is shown (else the paste field is).
    bool hasBrowser() const;
    // The reason shown above the paste field ("" with a browser).
    QString reason() const;
    QString ownerKind() const { return m_ownerKind; }
    // The text "确定" returns.
    QString cookieText() const;
    // Whether there is something to return: cookies taken from the page now
    // shown (even none), or a pasted line. "确定" without one changes
    // nothing, so a look at a site does not wipe the rule's cookies.
    bool hasCookies() const;
    // The browser's view (nullptr without a browser), for tests that drive pages.
    QWidget* browserView() const;

    void navigate(const QString& address);
    // The note on the last address the window refused ("" when none was).
    QString refusedText() const;

signals:
    // A page finished loading (ok: it loaded).
    void pageLoaded(bool ok);
    // "获取cookies" has filled the cookie view.
    void cookiesShown();
    // A page, a pop-up or a download would have gone to `url`, off the rule's sites.
    void navigationRefused(const QUrl& url);

private:
    void Btn_goClick();
    void Btn_getClick();
    void showFallback(const QString& reason);
    void refuse(const QUrl& url);

    struct Browser;
    std::unique_ptr<Ui::TFrm_cookie> ui;
    std::unique_ptr<Browser> m_browser;
    QString m_ownerKind;
    QStringList m_sites; // the addresses whose sites the window may show
    bool m_captured = false;
};

} // namespace qx
