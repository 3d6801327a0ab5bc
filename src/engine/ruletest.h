#pragma once

// The step-by-step test of a collection rule: each rule field tried on its
// own, with every intermediate result written as a coloured entry, so that a
// user sees where a rule stops matching before a plan runs.
//
// The tests run the matching and composition functions of the list stage,
// the article stage and pagination themselves; they stop after the step that
// belongs to the field. List tests fetch the list page through the stages'
// fetch; the other tests ask for a page's source, a page address or sample
// text through RuleTestIo::input.
//
// Usage: load the rule (load()), then call one test. The windows (ui/) supply
// RuleTestIo; tests supply lambdas. User-interface thread only: fetches pump
// the message queue and end on a stop request. Only `testurl` and, with
// cookie synchronisation, `lgcookies` are written back to the rule's row.
// Nothing throws.

#include "core/cjrule.h" // TidyPair: a grid row, find text and replacement
#include "core/records.h"
#include "tags/rulepatterns.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qx {

class DataModule;

enum class TestColor { Black, Blue, Green, Purple, Red, Teal, Maroon };

// The kinds of the test input window: 1 shows the address panel prefilled
// with the test article address, 2 hides it and prefills the text with that
// address, 3 shows it empty, 0 hides it.
enum class TestInputMode { Plain = 0, PageSource = 1, Address = 2, SourceOrFetch = 3 };

// What the test input window hands back: the text and the address shown in
// its address panel (the page the text came from, "" when unknown).
struct TestInput {
    QString text;
    QString address;
};

struct RuleTestIo {
    // One entry of the information window (it may hold line breaks).
    std::function<void(TestColor, const QString&)> output;
    // The test input window; nullopt when it was cancelled.
    std::function<std::optional<TestInput>(TestInputMode, const QString& prompt)> input;
    // A "提示" message box for missing input.
    std::function<void(const QString&)> message;
    // Busy from the list fetch to the end of the test.
    std::function<void(bool)> busy;
};

// How far a list test goes.
enum class ListTestEnd { Source, Area, Analysis, Addresses };

// The separators of the information window.
QString TestSeparator(); // 71 "=" and a line break
QString TestDashLine(); // 71 "-"

class CollectionRuleTest {
public:
    CollectionRuleTest(DataModule& dm, RuleTestIo io);

    // Loads the rule through the rule loader; false (with its message shown)
    // when it cannot be loaded.
    bool load(int ruleId);
    TRDataCj& rule() { return m_rule; }
    const TRDataCj& rule() const { return m_rule; }

    // The list test up to `end`.
    void listTest(ListTestEnd end);
    // The data item test of item `itemName`.
    void dataItemTest(const QString& itemName);
    // The next-page analysis and address tests of page `pageName`.
    void nextPageRuleTest(const QString& pageName);
    void nextPageAddressTest(const QString& pageName);
    // Collect-mode pagination: area, links, addresses; the link and address
    // tests end with the pages a run would take under the page limit.
    void paginationAreaTest();
    void paginationLinkTest();
    void paginationAddressTest();
    // Logic-mode pagination: address decomposition and the address preview.
    void decompositionTest();
    void logicPreviewTest();
    // The tidy rows of group `groupName` applied to pasted text.
    void tidyTest(const QString& groupName, const QList<TidyPair>& rows);

    // "采集源代码": fetches `address` with the rule's fetch options and the
    // first list address as referer; remembers it as the rule's `testurl`.
    bool fetchSource(const QString& address, QString& source);

    // The first list address with its value markers expanded (counters are
    // not advanced); "" when there is none.
    QString firstListAddress() const;

    // At most this many logic-mode addresses are previewed.
    static constexpr qsizetype kMaxPreview = 100;

private:
    void out(TestColor color, const QString& text);
    void say(const QString& text);
    // A rule field a test needs: filled in (else `missing` is said) and
    // holding `marker` (else `fault` is written in red).
    bool ruleUsable(const QString& rule, const QString& missing, QStringView marker, const QString& fault);
    std::optional<TestInput> ask(TestInputMode mode, const QString& prompt);
    void storeTestUrl(const QString& url);
    void storeCookies();
    // The data item record of the loaded rule, with `source` as the page of
    // level `level`.
    TRDataFile record(const QString& source = QString(), int level = 1) const;
    // The page the pasted text came from, for composing addresses.
    QString pageAddress(const TestInput& input) const;
    // Tests that run before others return what the later steps need.
    std::optional<QString> paginationArea(TestInput& input);
    std::optional<QStringList> paginationLinks(TestInput& input);
    std::optional<QString> decomposition(QString& address);
    // The pages a run would take from a first page that links `addresses`,
    // and, past the page limit, those it would leave.
    void showPagesTaken(const QString& firstAddress, const QStringList& addresses);
    std::optional<QList<Tsubpara>> nextPagePairs(const QString& pageName, TestInput& input);

    DataModule& m_dm;
    RuleTestIo m_io;
    TRDataCj m_rule;
};

// The regular-expression tester: the rule escaped as a collection pattern,
// `<%fileid%>`, `<%title%>`, `<%litpic%>` and `<%content%>` as captures and
// `<%var%>` as a wildcard (markers in lower case only), anchored like the
// stages' patterns.
QString RegexTesterPattern(const QString& rule);
// Every match (or the first) of that pattern in `source`, letter case ignored.
QList<QStringList> RegexTesterMatches(const QString& rule, const QString& source, bool findAll);

} // namespace qx
