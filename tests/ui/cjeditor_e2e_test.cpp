// A collection rule written in the editor from nothing, bound into a plan with
// ready processing and publishing rules, and run by the headless program
// against the fixture site until its articles are published.

#include "../engine/collectsite.h"

#include "core/loaders.h"
#include "ui/catalogtree.h"
#include "ui/frm_pz_cj.h"
#include "ui/frm_textedit.h"
#include "ui/modaldriver.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSpinBox>
#include <QUrl>

namespace qx::test {
namespace {

// w looks up a named child of the editor, records a failure naming it when it is absent, and
// returns nullptr then.
class CjEditorEndToEnd : public CollectTest {
protected:
    template <class T> T* w(const char* name) const
    {
        T* found = editor->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Selects an entry of the available list by exact text, then movePageItem(true) moves it onto
    // the current page.
    void moveToPage(const QString& item)
    {
        auto* avail = w<QListWidget>("LB_avail");
        const auto found = avail->findItems(item, Qt::MatchExactly);
        ASSERT_FALSE(found.isEmpty()) << qPrintable(item);
        avail->setCurrentItem(found.first());
        editor->movePageItem(true);
    }
    // A QPointer so the pointer turns null once the editor object is deleted.
    QPointer<TFrm_pz_cj> editor;
};

TEST_F(CjEditorEndToEnd, RuleWrittenInTheEditorCollectsAndPublishes)
{
    // One collection group, so the tree has a top-level node for the new rule to go into.
    insertRow(QStringLiteral("glist"), {{"g_name", "采集组"}, {"g_type", "cj"}});
    // No remembered rule, so the editor does not open on an earlier one.
    BaseSettings().reccj = 0;
    editor = TFrm_pz_cj::create(*dm, nullptr);
    ASSERT_NE(editor, nullptr);
    editor->tree()->setCurrentItem(editor->tree()->topLevelItem(0));
    // The new rule goes into the selected group and becomes the current rule, giving a positive
    // id.
    editor->Btn_newClick();
    const int ruleId = editor->currentRuleId();
    ASSERT_GT(ruleId, 0);

    // The list address comes from the text editor window.
    QueueModalDriver([this](QDialog& d) {
        dynamic_cast<TFrm_textedit&>(d).textField()->setPlainText(
            siteUrl(QStringLiteral("/site/list-utf8.html")));
        d.findChild<QAbstractButton*>(QStringLiteral("btn_ok"))->click();
        return d.result();
    });
    w<QPushButton>("Btn_autolist")->click();
    w<QPlainTextEdit>("M_RLlist")->setPlainText(QStringLiteral("<ul class=\"list\"><%content%></ul>"));
    w<QPlainTextEdit>("M_RLlisttitle")
        ->setPlainText(
            QStringLiteral("<li><a href=\"<%fileid%>\"<%var%>><img src=\"<%litpic%>\"><%title%></a>"));
    w<QSpinBox>("E_len_t")->setValue(2);
    w<QSpinBox>("E_lentl")->setValue(40);

    auto* items = w<QListWidget>("LB_items");
    items->setCurrentItem(items->findItems(QStringLiteral("正文"), Qt::MatchExactly).value(0));
    w<QPlainTextEdit>("M_itemrule")->setPlainText(QStringLiteral("<div id=\"body\"><%content%></div>"));
    w<QLineEdit>("E_pagename")->setText(QStringLiteral("文章页"));
    // The page must be saved before an item can be moved onto it.
    ASSERT_TRUE(editor->savePage());
    moveToPage(QStringLiteral("正文"));
    editor->Btn_okClick();
    EXPECT_EQ(editor->result(), QDialog::Accepted);
    // The queued driver was used, meaning the text editor window did open.
    EXPECT_FALSE(HasQueuedModalDrivers());
    delete editor.data();

    const int plan = addPlan(ruleId, addProcessingRule(), addPublishingRule());
    {
        // Posts from earlier tests are cleared under the site's lock, so only this run's posts are
        // checked.
        const std::lock_guard<std::mutex> lock(site().postsLock);
        site().posts.clear();
    }
    QProcess runner;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child process gets no display variables and no proxy settings, so it runs headless and
    // reaches the local site directly.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "http_proxy", "HTTP_PROXY"})
        env.remove(QString::fromLatin1(name));
    runner.setProcessEnvironment(env);
    runner.start(QStringLiteral(QX_PROGRAM_DIR "/quorvix"),
        {QStringLiteral("--headless"), QStringLiteral("--dir"), dir(), QStringLiteral("--once"),
            QStringLiteral("--plans"), QString::number(plan)});
    ASSERT_TRUE(runner.waitForStarted(5000));
    // A run is allowed up to 120 s; output is read afterwards only for failure messages.
    ASSERT_TRUE(runner.waitForFinished(120000));
    const QString out = QString::fromUtf8(runner.readAllStandardOutput() + runner.readAllStandardError());
    EXPECT_EQ(runner.exitCode(), 0) << out.toStdString();
    EXPECT_EQ(countRows(QStringLiteral("planid=%1").arg(plan)), 3) << out.toStdString();
    // All three collected articles must be error-free and marked as posted.
    EXPECT_EQ(countRows(QStringLiteral("planid=%1 and errflag=0 and postflag=1").arg(plan)), 3)
        << out.toStdString();
    QString posted;
    {
        const std::lock_guard<std::mutex> lock(site().postsLock);
        for (const std::string& body : site().posts)
            posted += QUrl::fromPercentEncoding(QByteArray::fromStdString(body).replace('+', ' '));
    }
    for (const char* text : {"第一篇 新闻", "正文1的内容", "正文2的内容", "正文3的内容"})
        EXPECT_TRUE(posted.contains(QString::fromUtf8(text))) << text;
}

} // namespace
} // namespace qx::test
