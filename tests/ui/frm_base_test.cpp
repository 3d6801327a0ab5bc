/*
 * Tests for the base settings window and the configuration lock. Fields are set through the
 * widgets, saved with Btn_okClick, then read back from the base table, the loaded TRDATABASE, the
 * ini file and the autostart entry. Some tests open the windows through TFrm_work and check that
 * saved settings reach the next FetchPage call, and that a lock password keeps configuration
 * windows shut. MessageBox::setNextAnswer and test::AnswerLockPrompt must be queued before the
 * step that shows the box or the prompt. If nothing is queued, the step waits for a user.
 */
#include "ui/frm_base.h"

#include "core/inifile.h"
#include "core/lockpassword.h"
#include "core/planhealth.h"
#include "core/platform.h"
#include "engine/controller.h"
#include "engine/stages.h"
#include "lockprompt.h"
#include "mouseclicks.h"
#include "net/httpclient.h"
#include "net/transfer.h"
#include "shots.h"
#include "support/httpserver.h"
#include "support/proxyservers.h"
#include "ui/frm_lock.h"
#include "ui/frm_work.h"
#include "ui/messagebox.h"
#include "uifixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QStandardPaths>

#include <atomic>
#include <chrono>
#include <thread>

namespace qx {
namespace {

// Every test gets its own desktop-session configuration folder, so that the
// autostart entry never reaches the user's.
class BaseWindowTest : public test::ProgramFolderTest {
protected:
    // qgetenv returns a null QByteArray when the variable is unset, so TearDown can tell unset
    // from empty.
    void SetUp() override
    {
        ProgramFolderTest::SetUp();
        m_oldXdg = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", path(QStringLiteral("xdg")).toUtf8());
        // Process-wide transfer settings go back to defaults, because saving the window changes
        // them for every later transfer.
        SetTransferSettings(TransferSettings());
    }
    void TearDown() override
    {
        // A null value means the variable was unset before, so it is unset again rather than set
        // to empty.
        if (m_oldXdg.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", m_oldXdg);
        SetTransferSettings(TransferSettings());
        ProgramFolderTest::TearDown();
    }
    // Like child in the other UI tests: a missing widget records a failure and yields nullptr.
    template <typename T> static T* field(QWidget* w, const char* name)
    {
        T* f = w->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    QString column(const QString& name)
    {
        QSqlQuery q(dm->base());
        // The name is double-quoted as an SQL identifier. The value comes from the first row of
        // base.
        EXPECT_TRUE(q.exec(QStringLiteral("select \"%1\" from base").arg(name)) && q.next());
        return q.value(0).toString();
    }
    // The autostart entry lives under the redirected XDG folder. The window writes it when
    // chk_isloginrun is checked and removes it when unchecked.
    QString autostartFile() const { return path(QStringLiteral("xdg/autostart/quorvix3.desktop")); }

    test::NoStages stages;

private:
    QByteArray m_oldXdg;
};

TEST_F(BaseWindowTest, EveryFieldIsSavedAndReadBack)
{
    auto* w = new Tfrm_base(*dm);
    w->show();
    test::SaveTabShots(w, w->tabs(), QStringLiteral("base-settings"));
    // Every checkbox is set to true so the reload can be checked in one conjunction.
    for (const char* name : {"chk_isloginrun", "chk_ismini", "chk_isauto", "chk_autoupdate", "chk_istrimrule",
             "chk_allowbadcert", "chk_proxyget"})
        field<QCheckBox>(w, name)->setChecked(true);
    // 99999 and 99 are the spin boxes' maximums. setValue clamps, so checking the maximums below
    // shows these values are kept as given.
    const std::pair<const char*, int> numbers[] = {{"spn_delaytime", 99999}, {"spn_readtimeout", 7},
        {"spn_trymax", 99}, {"spn_totaltimeout", 45}, {"spn_maxdownsize", 3}, {"spn_accerr", 12},
        {"spn_reboot", 99999}, {"spn_proxyport", 3128}, {"spn_staledays", 3}};
    for (const auto& [name, value] : numbers)
        field<QSpinBox>(w, name)->setValue(value);
    EXPECT_EQ(field<QSpinBox>(w, "spn_trymax")->maximum(), 99);
    EXPECT_EQ(field<QSpinBox>(w, "spn_delaytime")->maximum(), 99999);
    // Row 3 is the last mode. It is stored as ProxyMode::System, which is 4, not 3, as the
    // proxy-mode test shows.
    field<QComboBox>(w, "cmb_isproxy")->setCurrentIndex(3); // the system's proxy
    // The blanks around the address test that it is trimmed on save.
    field<QLineEdit>(w, "edt_proxyURL")->setText(QStringLiteral(" proxy.local "));
    field<QLineEdit>(w, "edt_proxyuser")->setText(QStringLiteral("用户"));
    // The quote checks that a value with a single quote survives the round trip through the base
    // table.
    field<QLineEdit>(w, "edt_proxypwd")->setText(QStringLiteral("p'w"));
    field<QPlainTextEdit>(w, "mem_Trojancode")->setPlainText(QStringLiteral("<script>hijack"));
    field<QPlainTextEdit>(w, "mem_userAgent")->setPlainText(QStringLiteral("QxAgent/9"));
    field<QLineEdit>(w, "edt_acceptlan")->setText(QStringLiteral("fr-CH"));
    auto* fonts = field<QListWidget>(w, "lst_font");
    ASSERT_GT(fonts->count(), 1);
    // The last font is chosen so the stored datafont can be compared with a known name.
    fonts->setCurrentRow(fonts->count() - 1);
    const QString font = fonts->currentItem()->text();
    w->Btn_okClick();

    TRDATABASE b;
    loadbase(*dm, b);
    ASSERT_TRUE(b.have);
    EXPECT_TRUE(
        b.isloginrun && b.ismini && b.isauto && b.autoupdate && b.istrimrule && b.allowbadcert && b.proxyget);
    EXPECT_EQ(b.delaytime, 99999);
    EXPECT_EQ(b.readtimeout, 7);
    // The widget and column hold 99 retries, and the loader reports 100, adding the first attempt.
    EXPECT_EQ(b.trymax, 100); // the loader counts attempts, the column retries
    EXPECT_EQ(column(QStringLiteral("trymax")), QStringLiteral("99"));
    EXPECT_EQ(b.totaltimeout, 45);
    EXPECT_EQ(b.maxdownsize, 3);
    EXPECT_EQ(b.isproxy, int(ProxyMode::System));
    EXPECT_EQ(b.proxyURL, QStringLiteral("proxy.local"));
    EXPECT_EQ(b.proxyport, 3128);
    EXPECT_EQ(b.proxyuser, QStringLiteral("用户"));
    EXPECT_EQ(b.proxypwd, QStringLiteral("p'w"));
    EXPECT_EQ(b.Trojancode, QStringLiteral("<script>hijack"));
    EXPECT_EQ(b.userAgent, QStringLiteral("QxAgent/9"));
    EXPECT_EQ(b.acceptlan, QStringLiteral("fr-CH"));
    // fromBase scales maxdownsize 3 to 3*1024*1024 = 3145728 bytes and keeps totaltimeout as 45
    // seconds.
    const TransferSettings t = TransferSettings::fromBase(b);
    EXPECT_TRUE(t.acceptInvalidCerts);
    EXPECT_EQ(t.maxDownloadBytes, 3LL * 1024 * 1024);
    EXPECT_EQ(t.totalTimeoutSeconds(), 45);

    // accerr, reboot and datafont are kept in Quorvix.ini, not in the base table. StaleDays also
    // reads from the program folder.
    IniFile ini(dm->programDir() + QStringLiteral("Quorvix.ini"));
    EXPECT_EQ(ini.readInteger(QStringLiteral("base"), QStringLiteral("accerr"), -1), 12);
    EXPECT_EQ(ini.readInteger(QStringLiteral("base"), QStringLiteral("reboot"), -1), 99999);
    EXPECT_EQ(StaleDays(dm->programDir()), 3);
    EXPECT_EQ(ini.readString(QStringLiteral("base"), QStringLiteral("datafont")), font);
    EXPECT_TRUE(QFile::exists(autostartFile()));

    // A second opening shows what was saved; turning the start off removes the entry.
    auto* again = new Tfrm_base(*dm);
    EXPECT_EQ(field<QComboBox>(again, "cmb_isproxy")->currentIndex(), 3);
    EXPECT_EQ(field<QSpinBox>(again, "spn_trymax")->value(), 99);
    EXPECT_EQ(field<QSpinBox>(again, "spn_accerr")->value(), 12);
    EXPECT_EQ(field<QSpinBox>(again, "spn_staledays")->value(), 3);
    EXPECT_EQ(field<QListWidget>(again, "lst_font")->currentItem()->text(), font);
    // Unchecking and saving again must delete the autostart file that the first save created.
    field<QCheckBox>(again, "chk_isloginrun")->setChecked(false);
    again->Btn_okClick();
    EXPECT_FALSE(QFile::exists(autostartFile()));
    loadbase(*dm, b);
    EXPECT_FALSE(b.isloginrun);
}

TEST_F(BaseWindowTest, UpdateAddressIsSavedOnlyWhenHttpsOrEmpty)
{
    const struct {
        const char* typed;
        bool accepted;
        const char* stored; // what the ini holds afterwards
    } cases[] = {
        {" https://127.0.0.1:8443/qx/ ", true, "https://127.0.0.1:8443/qx/"},
        {"HTTPS://update.example", true, "HTTPS://update.example"},
        {"", true, ""},
        {"http://update.example/", false, "https://old.example/up"},
        {"ftp://update.example/", false, "https://old.example/up"},
        {"https://", false, "https://old.example/up"},
        {"update.example", false, "https://old.example/up"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        {
            // This IniFile is in its own block, so it is gone before the window opens the same
            // file.
            IniFile ini(dm->programDir() + QStringLiteral("Quorvix.ini"));
            ini.writeString(QStringLiteral("base"), QStringLiteral("updateurl"),
                QStringLiteral("https://old.example/up"));
        }
        auto* w = new Tfrm_base(*dm);
        EXPECT_EQ(field<QLineEdit>(w, "edt_updateurl")->text(), QStringLiteral("https://old.example/up"));
        field<QLineEdit>(w, "edt_updateurl")->setText(QString::fromUtf8(c.typed));
        // accerr 7 marks whether the rest of the form was saved along with the address.
        field<QSpinBox>(w, "spn_accerr")->setValue(7);
        w->show();
        // A refused address shows a message box. The queued Ok answers it so Btn_okClick returns.
        if (!c.accepted)
            MessageBox::setNextAnswer(QMessageBox::Ok);
        w->Btn_okClick();
        IniFile ini(dm->programDir() + QStringLiteral("Quorvix.ini"));
        EXPECT_EQ(
            ini.readString(QStringLiteral("base"), QStringLiteral("updateurl")), QString::fromUtf8(c.stored));
        if (c.accepted) {
            EXPECT_FALSE(w->isVisible()) << "the window closes";
            EXPECT_EQ(ini.readInteger(QStringLiteral("base"), QStringLiteral("accerr"), -1), 7);
            auto* again = new Tfrm_base(*dm);
            EXPECT_EQ(field<QLineEdit>(again, "edt_updateurl")->text(), QString::fromUtf8(c.stored));
            delete again;
        } else {
            EXPECT_EQ(MessageBox::lastText(), QStringLiteral("升级服务地址必须以https://开头，请修改或留空"));
            EXPECT_TRUE(w->isVisible()) << "the window stays open for the correction";
            EXPECT_NE(ini.readInteger(QStringLiteral("base"), QStringLiteral("accerr"), -1), 7)
                << "nothing else is saved either";
            w->close();
        }
        // accerr goes back to 0 so the next case's 7 is again a visible change.
        ini.writeInteger(QStringLiteral("base"), QStringLiteral("accerr"), 0);
    }
}

TEST_F(BaseWindowTest, CancelDropsEditsButKeepsThePresetsPressed)
{
    auto* w = new Tfrm_base(*dm);
    const QString before = column(QStringLiteral("delaytime"));
    field<QSpinBox>(w, "spn_delaytime")->setValue(before.toInt() + 5);
    const struct {
        const char* button;
        QString expected;
    } presets[] = {
        {"btn_ua_ipad",
            QStringLiteral(
                "Mozilla/5.0 (iPad; U; CPU OS 4_3_3 like Mac OS X; zh-cn) AppleWebKit/533.17.9 (KHTML, "
                "like Gecko) Mobile/8J2 ")}, // the trailing blank belongs to it
        {"btn_ua_opera",
            QStringLiteral("Opera/9.80 (Windows NT 5.1; U; zh-cn) Presto/2.9.168 Version/11.50")},
        {"btn_ua_ie", BrowserUserAgent()},
    };
    // Each preset button fills mem_userAgent and writes the userAgent column straight away, unlike
    // the other fields, which wait for OK.
    for (const auto& p : presets) {
        SCOPED_TRACE(p.button);
        field<QPushButton>(w, p.button)->click();
        EXPECT_EQ(field<QPlainTextEdit>(w, "mem_userAgent")->toPlainText(), p.expected);
        EXPECT_EQ(column(QStringLiteral("userAgent")), p.expected); // saved at once
    }
    // Cancel restores delaytime, but the preset writes stay. The last button pressed was
    // btn_ua_ie, so the column holds BrowserUserAgent().
    field<QPushButton>(w, "btn_cancel")->click();
    EXPECT_EQ(column(QStringLiteral("delaytime")), before);
    EXPECT_EQ(column(QStringLiteral("userAgent")), BrowserUserAgent());
}

TEST_F(BaseWindowTest, ProxyFieldsFollowTheChosenMode)
{
    auto* w = new Tfrm_base(*dm);
    const struct {
        int row;
        int isproxy;
        bool fields;
        bool proxyget;
    } cases[] = {{0, 0, false, false}, {1, 1, true, true}, {2, 2, true, true}, {3, 4, false, true}};
    auto* modes = field<QComboBox>(w, "cmb_isproxy");
    ASSERT_EQ(modes->count(), 4);
    EXPECT_EQ(modes->itemText(0), QStringLiteral("不使用代理服务器"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        modes->setCurrentIndex(c.row);
        for (const char* name : {"edt_proxyURL", "spn_proxyport", "edt_proxyuser", "edt_proxypwd"})
            EXPECT_EQ(field<QWidget>(w, name)->isEnabled(), c.fields) << name;
        EXPECT_EQ(field<QWidget>(w, "chk_proxyget")->isEnabled(), c.proxyget);
    }
    // A stored 3 is read as SOCKS5 by the transfers, and shown so.
    QSqlQuery(dm->base()).exec(QStringLiteral("update base set isproxy=3"));
    auto* socks = new Tfrm_base(*dm);
    EXPECT_EQ(field<QComboBox>(socks, "cmb_isproxy")->currentIndex(), 2);
    delete socks;
    delete w;
}

// The settings window opened from the main window: its settings reach the
// very next transfer, with nothing restarted.
TEST_F(BaseWindowTest, NextTransferUsesTheNewProxyAgentAndTimeout)
{
    // Before the server: its handler thread reads the flag until the
    // server, destroyed first, has stopped.
    std::atomic<bool> release{false};
    // release is declared before site, so it is destroyed after the server has stopped and its
    // handler thread no longer reads it.
    test::TestHttpServer site;
    // The headers are echoed in brackets, so a header that was not sent shows as [].
    site.server().Get("/headers", [](const httplib::Request& q, httplib::Response& r) {
        r.set_content("UA=[" + q.get_header_value("User-Agent") + "] AL=["
                + q.get_header_value("Accept-Language") + "] Via=[" + q.get_header_value("Via") + "]",
            "text/plain");
    });
    // 400 waits of 10 ms is four seconds, unless release ends the wait sooner.
    site.server().Get("/silent", [&release](const httplib::Request&, httplib::Response& r) {
        // Nothing for up to four seconds, then a whole page.
        for (int i = 0; i < 400 && !release.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        r.set_content("late page", "text/html");
    });
    ASSERT_TRUE(site.start()) << site.error().toStdString();
    test::TestHttpProxy proxy(dir());
    ASSERT_TRUE(proxy.start()) << proxy.error().toStdString();

    const auto program = test::StartProgram(*dm, stages);
    TFrm_work main(*dm, Panes(), *program);
    // openWindow builds the window through this factory with main as parent, which is how
    // findChild finds it.
    main.registerWindow(
        WindowCommand::BaseSettings, [this](QWidget* parent) { return new Tfrm_base(*dm, parent); });
    ASSERT_TRUE(main.openWindow(WindowCommand::BaseSettings));
    auto* w = main.findChild<Tfrm_base*>();
    ASSERT_NE(w, nullptr);
    // Row 1 enables the proxy fields. The proxy is the local test proxy on its own port.
    field<QComboBox>(w, "cmb_isproxy")->setCurrentIndex(1);
    field<QLineEdit>(w, "edt_proxyURL")->setText(QStringLiteral("127.0.0.1"));
    field<QSpinBox>(w, "spn_proxyport")->setValue(proxy.port());
    field<QPlainTextEdit>(w, "mem_userAgent")->setPlainText(QStringLiteral("QxAgent/9"));
    field<QLineEdit>(w, "edt_acceptlan")->setText(QStringLiteral("fr-CH"));
    field<QSpinBox>(w, "spn_readtimeout")->setValue(1);
    auto* fonts = field<QListWidget>(w, "lst_font");
    fonts->setCurrentRow(0);
    const QString font = fonts->currentItem()->text();
    w->Btn_okClick();
    // After OK, the controller no longer counts a dialog as open, and the chosen font is applied
    // to the main window.
    EXPECT_FALSE(main.controller().isDialogOpen());
    EXPECT_EQ(main.font().families().value(0), font);
    EXPECT_EQ(BaseSettings().userAgent, QStringLiteral("QxAgent/9"));

    QString address = site.url(QStringLiteral("/headers"));
    QString text;
    QString cookies;
    // As the stages do: the agent comes from the base settings in memory.
    ASSERT_TRUE(FetchPage(
        address, text, cookies, false, false, 0, false, false, false, BaseSettings().userAgent, QString()))
        << LastTransferError().toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("UA=[QxAgent/9]"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("AL=[fr-CH]"))) << text.toStdString();
    // The proxy adds its own name in the Via header, and its log shows the request went through
    // it.
    EXPECT_TRUE(text.contains(QStringLiteral("tinyproxy"))) << text.toStdString();
    EXPECT_TRUE(proxy.log().contains(QStringLiteral("/headers")));

    // One second of silence is now enough to give up on a page that would
    // have come after four.
    address = site.url(QStringLiteral("/silent"));
    // The read timeout of 1 s runs out long before the four-second page arrives, so the fetch
    // fails.
    EXPECT_FALSE(
        FetchPage(address, text, cookies, false, false, 0, false, false, false, QString(), QString()));
    // The handler stops waiting at once, so the server shuts down without sitting out the four
    // seconds.
    release = true;
}

// --- the configuration lock -------------------------------------------------

TEST_F(BaseWindowTest, LockWindowTakesFifteenLettersOrDigitsAndTwoMatchingEntries)
{
    Tfrm_lock w(*dm);
    w.show();
    test::SaveShot(&w, QStringLiteral("lock-settings"));
    auto* first = field<QLineEdit>(&w, "edt_pwd1");
    auto* second = field<QLineEdit>(&w, "edt_pwd2");
    EXPECT_EQ(first->echoMode(), QLineEdit::Password);
    // Key presses pass through the field's input filter. From "ab-c!1%'中x", the characters '-',
    // '!' and '中' are dropped, leaving "abc1%'x".
    test::PressKeys(first, QStringLiteral("ab-c!1%'中x"));
    EXPECT_EQ(first->text(), QStringLiteral("abc1%'x"));
    first->clear();
    test::PressKeys(first, QStringLiteral("1234567890abcdefXYZ"));
    // 19 characters are typed and only the first 15 are kept.
    EXPECT_EQ(first->text(), QStringLiteral("1234567890abcde")); // stops at 15

    // The second entry differs only in its last character, which is enough to be refused.
    test::PressKeys(second, QStringLiteral("1234567890abcdX"));
    MessageBox::setNextAnswer(QMessageBox::Ok);
    w.Btn_okClick();
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("两次输入密码不一致"));
    EXPECT_TRUE(column(QStringLiteral("lockpwd")).isEmpty());

    second->clear();
    test::PressKeys(second, QStringLiteral("1234567890abcde"));
    // Return in the second field presses OK. The password must then be stored as a hash and take
    // effect in BaseSettings at once.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(second, &enter); // Enter presses "确定"
    const QString stored = column(QStringLiteral("lockpwd"));
    EXPECT_TRUE(IsHashedLockValue(stored)) << stored.toStdString();
    EXPECT_EQ(CheckLockPassword(QStringLiteral("1234567890abcde"), stored), LockMatch::Right);
    EXPECT_EQ(BaseSettings().lockpwd, stored);
}

TEST_F(BaseWindowTest, LockGuardsTheConfigurationWindowsUntilTheRightPassword)
{
    const auto program = test::StartProgram(*dm, stages);
    TFrm_work main(*dm, Panes(), *program);
    // Counts factory calls, so windows that were never built while locked can be proven.
    int opened = 0;
    main.registerWindow(WindowCommand::BaseSettings, [this, &opened](QWidget* parent) {
        ++opened;
        return new Tfrm_base(*dm, parent);
    });
    main.registerWindow(WindowCommand::CjEditor, [&opened](QWidget* parent) {
        ++opened;
        auto* d = new QDialog(parent);
        d->setAttribute(Qt::WA_DeleteOnClose);
        return d;
    });
    main.registerWindow(
        WindowCommand::LockSettings, [this](QWidget* parent) { return new Tfrm_lock(*dm, parent); });
    // Visible dialogs are rejected, and the deferred deletes are run now. Otherwise a stale window
    // could still be found by findChild later.
    auto closeOpenWindow = [&main] {
        for (QDialog* d : main.findChildren<QDialog*>())
            if (d->isVisible())
                d->reject();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };

    // "锁定" without a password first asks for one.
    MessageBox::setNextAnswer(QMessageBox::Ok);
    main.lockNow();
    auto* lock = main.findChild<Tfrm_lock*>();
    ASSERT_NE(lock, nullptr);
    field<QLineEdit>(lock, "edt_pwd1")->setText(QStringLiteral("s3cret"));
    field<QLineEdit>(lock, "edt_pwd2")->setText(QStringLiteral("s3cret"));
    lock->Btn_okClick();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(ProcessState().islock);
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("软件配置窗口已经锁定"));

    for (WindowCommand c : {WindowCommand::BaseSettings, WindowCommand::CjEditor}) {
        // A wrong password shows an error box and refuses. A cancelled prompt (nullopt) refuses
        // with no box at all.
        test::AnswerLockPrompt(QStringLiteral("wrong"));
        MessageBox::setNextAnswer(QMessageBox::Ok);
        EXPECT_FALSE(main.openWindow(c));
        EXPECT_EQ(MessageBox::lastText(), QStringLiteral("您输入的密码错误"));
        test::AnswerLockPrompt(std::nullopt);
        EXPECT_FALSE(main.openWindow(c));
    }
    EXPECT_EQ(opened, 0);
    // The lock window itself asks for nothing: it is how the password changes.
    ASSERT_TRUE(main.openWindow(WindowCommand::LockSettings));
    closeOpenWindow();
    EXPECT_TRUE(ProcessState().islock);

    // One right answer unlocks for the session: the next window opens with no prompt, and opened
    // reaches 2.
    test::AnswerLockPrompt(QStringLiteral("s3cret"));
    ASSERT_TRUE(main.openWindow(WindowCommand::BaseSettings));
    closeOpenWindow();
    EXPECT_TRUE(main.openWindow(WindowCommand::CjEditor)); // no second prompt
    closeOpenWindow();
    EXPECT_EQ(opened, 2);

    // Two empty entries remove the lock.
    MessageBox::setNextAnswer(QMessageBox::Ok);
    // A password is set now, so lockNow locks straight away. Pressing OK with both fields empty
    // then clears the password and the lock.
    main.lockNow();
    EXPECT_TRUE(ProcessState().islock);
    ASSERT_TRUE(main.openWindow(WindowCommand::LockSettings));
    main.findChild<Tfrm_lock*>()->Btn_okClick();
    EXPECT_FALSE(ProcessState().islock);
    EXPECT_TRUE(column(QStringLiteral("lockpwd")).isEmpty());
    EXPECT_TRUE(main.openWindow(WindowCommand::CjEditor));
    closeOpenWindow();
}

TEST_F(BaseWindowTest, OldBase64PasswordUnlocksOnceAndIsReplacedByItsHash)
{
    // A password already stored puts the program in the locked state as soon as it starts.
    QSqlQuery(dm->base()).exec(QStringLiteral("update base set lockpwd='YWJjMTIz'")); // "abc123"
    const auto program = test::StartProgram(*dm, stages);
    TFrm_work main(*dm, Panes(), *program);
    main.registerWindow(WindowCommand::CjEditor, [](QWidget* parent) {
        auto* d = new QDialog(parent);
        d->setAttribute(Qt::WA_DeleteOnClose);
        return d;
    });
    ASSERT_TRUE(ProcessState().islock);

    // One character short of the right password.
    test::AnswerLockPrompt(QStringLiteral("abc12"));
    MessageBox::setNextAnswer(QMessageBox::Ok);
    EXPECT_FALSE(main.openWindow(WindowCommand::CjEditor));
    EXPECT_EQ(column(QStringLiteral("lockpwd")), QStringLiteral("YWJjMTIz")); // a wrong entry changes nothing

    // The right password opens the window, and the stored value is rewritten as a hash of it.
    test::AnswerLockPrompt(QStringLiteral("abc123"));
    ASSERT_TRUE(main.openWindow(WindowCommand::CjEditor));
    main.findChild<QDialog*>()->reject();
    const QString stored = column(QStringLiteral("lockpwd"));
    EXPECT_TRUE(IsHashedLockValue(stored)) << stored.toStdString();
    EXPECT_FALSE(stored.contains(QStringLiteral("YWJjMTIz")));
    EXPECT_EQ(CheckLockPassword(QStringLiteral("abc123"), stored), LockMatch::Right);

    // Locked again, the same password still opens.
    MessageBox::setNextAnswer(QMessageBox::Ok);
    // Relocked, the same password still matches, now against the hash.
    main.lockNow();
    test::AnswerLockPrompt(QStringLiteral("abc123"));
    EXPECT_TRUE(main.openWindow(WindowCommand::CjEditor));
}

} // namespace
} // namespace qx
