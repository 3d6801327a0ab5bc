/*
 * Runs one collection-rule test at a time and connects the test object's output, message, busy and
 * input callbacks to the information window, message boxes, the busy cursor and the test input
 * dialog. A single static Session holds the windows and two flags: `active`, set by beginWorking
 * and cleared by endWorking, gates all output and input so that nothing more is shown once a test
 * is stopped, and `busy` is applied again to an information window created in the middle of a
 * test. RunCollectionRuleTest closes the previous information window, begins working, loads the
 * rule, runs the chosen test and ends working. Closing the information or input window during a
 * run calls stopTest, which sets the stop request and stops transfers before ending working.
 * Window sizes (and the regex tester's splitter) are read from and written to the ini's "show"
 * section under each window's object name.
 */
#include "ui/ruletestui.h"

#include "core/inifile.h"
#include "core/loaders.h"
#include "core/processwide.h"
#include "engine/controller.h"
#include "net/transfer.h"
#include "ui/frm_info.h"
#include "ui/frm_regtest.h"
#include "ui/frm_ruletest.h"
#include "ui/frm_work.h"
#include "ui/messagebox.h"

#include <QPointer>
#include <QSplitter>

#include <memory>

namespace qx {

namespace {

// One test at a time: the windows and the state of the running test.
struct Session {
    bool active = false; // output is shown only while the test counts as working
    // These QPointer fields become null when their widget is destroyed, so every use below checks
    // them rather than holding a dangling pointer.
    QPointer<QWidget> editor;
    QPointer<TFrm_work> main;
    QPointer<TFrm_info> info;
    QPointer<TFrm_ruletest> input;
    // Kept so that an information window opened after setBusy(true) still gets the busy cursor
    // (infoWindow checks it).
    bool busy = false;
};

Session& session()
{
    // Function-local static: created on the first call and shared by every test for the rest of
    // the run.
    static Session s;
    return s;
}

// The test windows keep their size (and the tester its splitter) in the
// "show" section of "Quorvix.ini", under the window's class name.
std::unique_ptr<IniFile> placementIni()
{
    const QString path = ProcessState().inipathname;
    // With no ini path there is no file, so restorePlacement and savePlacement do nothing.
    return path.isEmpty() ? nullptr : std::make_unique<IniFile>(path);
}

void restorePlacement(QWidget* window, QSplitter* splitter = nullptr)
{
    const auto ini = placementIni();
    if (!ini)
        return;
    const QString name = window->objectName();
    const QString section = QStringLiteral("show");
    const int width = ini->readInteger(section, name + QStringLiteral("Width"), 0);
    const int height = ini->readInteger(section, name + QStringLiteral("Height"), 0);
    // A missing key reads as 0, so a window never saved keeps its own size; stored values below
    // 200×150 are ignored too.
    if (width >= 200 && height >= 150)
        window->resize(width, height);
    if (splitter) {
        const QString state = ini->readString(section, name + QStringLiteral("Splitter"));
        // The splitter state is kept as Base64 text because the ini holds strings; this reverses
        // savePlacement's encoding.
        if (!state.isEmpty())
            splitter->restoreState(QByteArray::fromBase64(state.toLatin1()));
    }
}

void savePlacement(QWidget* window, QSplitter* splitter = nullptr)
{
    const auto ini = placementIni();
    if (!ini)
        return;
    const QString name = window->objectName();
    const QString section = QStringLiteral("show");
    ini->writeInteger(section, name + QStringLiteral("Width"), window->width());
    ini->writeInteger(section, name + QStringLiteral("Height"), window->height());
    if (splitter)
        ini->writeString(section, name + QStringLiteral("Splitter"),
            QString::fromLatin1(splitter->saveState().toBase64()));
}

TFrm_work* mainWindowOf(QWidget* widget)
{
    // The walk starts at the editor itself and follows QObject parents; null when no TFrm_work is
    // among them, and the working state then rests on the stop flag alone.
    for (QObject* o = widget; o; o = o->parent()) {
        if (auto* main = qobject_cast<TFrm_work*>(o))
            return main;
    }
    return nullptr;
}

void beginWorking()
{
    Session& s = session();
    s.active = true;
    // With a main window its controller counts the test as working; without one only the stop flag
    // is cleared.
    if (s.main)
        s.main->controller().begin();
    else
        StopRequest().store(false);
}

void endWorking()
{
    Session& s = session();
    // Ends working once only: after stopTest has ended a test, RunCollectionRuleTest's own later
    // call returns here.
    if (!s.active)
        return;
    s.active = false;
    if (s.main)
        s.main->controller().end();
    else
        StopRequest().store(true);
}

// Closing a test window during a test ends it and every transfer with it.
void stopTest()
{
    if (!session().active)
        return;
    // The stop flag and the transfers come first so the running fetch can return; endWorking then
    // clears `active`, so whatever the test still outputs or asks is dropped.
    StopRequest().store(true);
    StopAllTransfers();
    endWorking();
}

void setBusy(bool on)
{
    Session& s = session();
    s.busy = on;
    // The cast gives the initializer list one element type; the two QPointers convert to plain
    // pointers, and either may be null.
    for (QWidget* w : {static_cast<QWidget*>(s.info), s.editor.data()}) {
        if (!w)
            continue;
        if (on)
            w->setCursor(Qt::BusyCursor);
        else
            w->unsetCursor();
    }
}

TFrm_info* infoWindow()
{
    Session& s = session();
    if (!s.info) {
        // Parented to the editor's top-level window when there is an editor; a fresh window reads
        // its saved size before it is shown.
        QWidget* parent = s.editor ? s.editor->window() : nullptr;
        s.info = new TFrm_info(parent);
        restorePlacement(s.info);
        // The raw window pointer is captured rather than s.info, which closeInfoWindow has already
        // cleared by the time the signal fires; s.info is cleared here as well, so the next output
        // makes a new window, and stopTest acts only while a test is active.
        QObject::connect(s.info.data(), &TFrm_info::closing, s.info.data(), [window = s.info.data()] {
            savePlacement(window);
            session().info = nullptr;
            stopTest();
        });
        s.info->show();
        s.info->placeAtScreenCorner();
        if (s.busy)
            s.info->setCursor(Qt::BusyCursor);
    }
    // An existing window is raised on every output so it stays in front.
    s.info->raise();
    return s.info;
}

void closeInfoWindow()
{
    Session& s = session();
    // The window deletes itself later; a new test must not reuse it.
    if (TFrm_info* closing = s.info.data()) {
        s.info = nullptr;
        closing->close();
    }
}

void output(TestColor color, const QString& text)
{
    if (!session().active)
        return; // the user closed the window: whatever the test still says is dropped
    infoWindow()->append(color, text);
}

std::optional<TestInput> askInput(CollectionRuleTest& test, TestInputMode mode, const QString& prompt)
{
    Session& s = session();
    if (!s.active)
        return std::nullopt;
    TFrm_ruletest window(mode, prompt, test.rule().testurl, s.editor);
    restorePlacement(&window);
    // Set so that the message callback can put its boxes over this dialog and CloseRuleTestWindows
    // can reject it; cleared once exec returns.
    s.input = &window;
    // After a cancel, or after the information window was closed, the fetcher refuses to fetch.
    window.setFetcher([&test](const QString& address, QString& source) {
        if (!session().active)
            return false;
        return test.fetchSource(address, source);
    });
    // "取消" stops the whole test, not only this input.
    QObject::connect(&window, &TFrm_ruletest::cancelled, &window, [] { stopTest(); });
    const bool accepted = window.exec() == QDialog::Accepted;
    savePlacement(&window);
    s.input = nullptr;
    // Even an accepted input is dropped when the test was stopped while the dialog was open;
    // nullopt tells the test that no input came.
    if (!accepted || !s.active)
        return std::nullopt;
    return window.input();
}

void runTest(CollectionRuleTest& test, RuleTestKind kind, const RuleTestTarget& target)
{
    // The three list kinds share listTest and differ only in where it ends; the target's fields
    // are read only for DataItem, the two next-page kinds and TidyGroup.
    switch (kind) {
    case RuleTestKind::ListArea:
        test.listTest(ListTestEnd::Area);
        break;
    case RuleTestKind::ListAnalysis:
        test.listTest(ListTestEnd::Analysis);
        break;
    case RuleTestKind::ListAddresses:
        test.listTest(ListTestEnd::Addresses);
        break;
    case RuleTestKind::DataItem:
        test.dataItemTest(target.item);
        break;
    case RuleTestKind::NextPageRule:
        test.nextPageRuleTest(target.page);
        break;
    case RuleTestKind::NextPageAddress:
        test.nextPageAddressTest(target.page);
        break;
    case RuleTestKind::PaginationArea:
        test.paginationAreaTest();
        break;
    case RuleTestKind::PaginationLinks:
        test.paginationLinkTest();
        break;
    case RuleTestKind::PaginationAddresses:
        test.paginationAddressTest();
        break;
    case RuleTestKind::AddressDecomposition:
        test.decompositionTest();
        break;
    case RuleTestKind::LogicPreview:
        test.logicPreviewTest();
        break;
    case RuleTestKind::TidyGroup:
        test.tidyTest(target.group, target.tidyRows);
        break;
    }
}

} // namespace

void RunCollectionRuleTest(
    QWidget* editor, DataModule& dm, int ruleId, RuleTestKind kind, const RuleTestTarget& target)
{
    Session& s = session();
    // The test windows run nested event loops, so a test button can call in again while a test is
    // still running.
    if (s.active)
        return; // a test is running already (its windows pump messages)
    // The previous test's information window may still be open; each new test starts with a fresh
    // one.
    closeInfoWindow();
    s.editor = editor;
    s.main = mainWindowOf(editor);
    beginWorking();

    RuleTestIo io;
    io.output = output;
    io.message = [](const QString& text) {
        Session& now = session();
        // While the input dialog is open, message boxes go over it so they are not hidden behind
        // it.
        QWidget* parent = now.input ? static_cast<QWidget*>(now.input) : now.editor.data();
        MessageBox::information(parent, text);
    };
    io.busy = setBusy;
    // The input window shows the loaded rule's test address and fetches
    // with its settings: the test object itself.
    CollectionRuleTest* self = nullptr;
    // The callback must be handed to the runner's constructor before the runner exists, so it
    // captures `self` by reference and only dereferences it once the line after construction has
    // set it.
    io.input = [&self](TestInputMode mode, const QString& prompt) { return askInput(*self, mode, prompt); };
    CollectionRuleTest runner(dm, io);
    self = &runner;
    if (runner.load(ruleId))
        runTest(runner, kind, target);
    // Runs whether or not the rule loaded, so a cursor the test left busy is always reset.
    setBusy(false);
    endWorking();
}

void OpenRegexTester(QWidget* parent)
{
    TFrm_regtest window(parent);
    // Both size and splitter are restored, and saved again after exec returns, whatever the
    // dialog's result.
    restorePlacement(&window, window.splitter());
    window.exec();
    savePlacement(&window, window.splitter());
}

void CloseRuleTestWindows()
{
    Session& s = session();
    // Rejecting ends the input dialog's exec, so askInput returns nullopt; then the information
    // window closes and a running test stops.
    if (s.input)
        s.input->reject();
    closeInfoWindow();
    stopTest();
}

} // namespace qx
