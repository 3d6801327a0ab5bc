#include "core/panes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>

namespace qx {
namespace {

TEST(PaneModelTest, WorkRecordKeepsItsLimitAndDropsBlankLinesAtTheTop)
{
    PaneModel m;
    for (int i = 1; i <= 1001; ++i)
        m.write(Pane::Info, QString::number(i), PaneColor::Black);
    ASSERT_EQ(m.lines(Pane::Info).size(), 1000u);
    EXPECT_EQ(m.lines(Pane::Info).front().text, QStringLiteral("2"));
    EXPECT_EQ(m.lines(Pane::Info).back().text, QStringLiteral("1001"));

    // Blank lines that reach the top after trimming go too.
    PaneModel b;
    b.write(Pane::Info, QStringLiteral("first"), PaneColor::Black);
    b.write(Pane::Info, QStringLiteral("\r\n  \r\n"), PaneColor::Black); // three blank lines
    for (int i = 0; i < 996; ++i)
        b.write(Pane::Info, QStringLiteral("x"), PaneColor::Black);
    ASSERT_EQ(b.lines(Pane::Info).size(), 1000u);
    b.write(Pane::Info, QStringLiteral("last"), PaneColor::Black);
    EXPECT_EQ(b.lines(Pane::Info).size(), 997u);
    EXPECT_EQ(b.lines(Pane::Info).front().text, QStringLiteral("x"));
}

TEST(PaneModelTest, LimitsPerPane)
{
    const struct {
        Pane pane;
        int limit;
    } cases[] = {{Pane::Info, 1000}, {Pane::codeview, 3000}, {Pane::codeview_fx, 3000},
        {Pane::codeview_post, 1000}, {Pane::codeview_result, 1200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(PaneModel::paneName(c.pane).toStdString());
        PaneModel m;
        for (int i = 0; i < c.limit + 50; ++i)
            m.write(c.pane, QStringLiteral("line"), PaneColor::Black);
        EXPECT_EQ(m.lines(c.pane).size(), static_cast<std::size_t>(c.limit));
    }
}

TEST(PaneModelTest, FlagsAndBuffersFollowThePane)
{
    PaneModel m;
    m.write(Pane::codeview, QStringLiteral("错误：x"), PaneColor::Red);
    m.write(Pane::codeview, QStringLiteral("警告：x"), PaneColor::Purple);
    EXPECT_FALSE(m.errorSeen());
    EXPECT_FALSE(m.warningSeen());
    m.write(Pane::Info, QStringLiteral("错误：y"), PaneColor::Red);
    EXPECT_TRUE(m.errorSeen());
    EXPECT_FALSE(m.warningSeen());
    m.write(Pane::Info, QStringLiteral("警告：z"), PaneColor::Purple);
    EXPECT_TRUE(m.warningSeen());
    m.write(Pane::codeview_post, QStringLiteral("title=a"), PaneColor::Black);
    m.write(Pane::codeview_result, QStringLiteral("[ok]"), PaneColor::Black);
    EXPECT_EQ(m.takeInfoBuffer(), QStringLiteral("错误：y\r\n警告：z\r\n"));
    EXPECT_EQ(m.takeInfoBuffer(), QString());
    EXPECT_EQ(m.takePostBuffer(), QStringLiteral("title=a\r\n"));
    EXPECT_EQ(m.takeResultBuffer(), QStringLiteral("[ok]\r\n"));
    m.resetFlags();
    EXPECT_FALSE(m.errorSeen());
}

TEST(PaneModelTest, LogBufferOutlivesTheViewAndKeepsNormalisedLines)
{
    PaneModel m;
    m.write(Pane::Info, QStringLiteral("a\nb\rc"), PaneColor::Black);
    m.write(Pane::Info, QString::fromUtf16(u"d\0e\r\n", 6), PaneColor::Black);
    EXPECT_EQ(m.takeInfoBuffer(), QStringLiteral("a\r\nb\r\nc\r\nde\r\n\r\n"));

    // Lines the view has dropped, or that a clear removed, still reach the log.
    for (int i = 0; i < 1500; ++i)
        m.write(Pane::Info, QString::number(i), PaneColor::Black);
    m.clear(Pane::Info);
    EXPECT_TRUE(m.lines(Pane::Info).empty());
    const QString log = m.takeInfoBuffer();
    EXPECT_EQ(log.count(QStringLiteral("\r\n")), 1500);
    EXPECT_TRUE(log.startsWith(QStringLiteral("0\r\n1\r\n")));
    EXPECT_TRUE(log.endsWith(QStringLiteral("1498\r\n1499\r\n")));
    // Panes the run log does not read keep no buffer.
    m.write(Pane::codeview, QStringLiteral("page"), PaneColor::Black);
    EXPECT_EQ(m.takeInfoBuffer(), QString());
}

TEST(PaneModelTest, BreaksAndNulsAreFoundAtEveryPosition)
{
    // Breaks before, inside and after the first groups of four characters.
    for (int at = 0; at < 10; ++at) {
        for (const char16_t mark : {u'\n', u'\r', u'\0'}) {
            SCOPED_TRACE(testing::Message() << "mark " << int(mark) << " at " << at);
            PaneModel m;
            m.write(Pane::codeview, QString(at, QLatin1Char('x')) + QChar(mark) + QStringLiteral("y"),
                PaneColor::Black);
            const auto lines = m.lines(Pane::codeview);
            if (mark == u'\0') {
                ASSERT_EQ(lines.size(), 1u);
                EXPECT_EQ(lines[0].text, QString(at, QLatin1Char('x')) + QStringLiteral("y"));
            } else {
                ASSERT_EQ(lines.size(), 2u);
                EXPECT_EQ(lines[0].text, QString(at, QLatin1Char('x')));
                EXPECT_EQ(lines[1].text, QStringLiteral("y"));
            }
        }
    }
}

// Many writes of varying length, with takes at odd intervals, so that the
// store is cut and moved many times; view and log must stay exact.
TEST(PaneModelTest, ViewAndLogStayExactAcrossManyCuts)
{
    PaneModel m;
    std::deque<QString> shown;
    QString expectedLog;
    for (int i = 0; i < 60000; ++i) {
        const QString line = QString(i % 97, QChar(u'字')) + QString::number(i);
        m.write(Pane::codeview_result, line, i % 2 ? PaneColor::Blue : PaneColor::Black);
        shown.push_back(line);
        if (shown.size() > 1200)
            shown.pop_front();
        expectedLog += line + QStringLiteral("\r\n");
        if (i % 777 == 0) {
            ASSERT_EQ(m.takeResultBuffer(), expectedLog) << "at line " << i;
            expectedLog.clear();
        }
        if (i % 777 == 0 || i % 1000 == 999) {
            const auto lines = m.lines(Pane::codeview_result);
            ASSERT_EQ(lines.size(), shown.size());
            for (std::size_t k = 0; k < lines.size(); ++k)
                ASSERT_EQ(lines[k].text, shown[k]) << "line " << k << " of the view at " << i;
        }
    }
    EXPECT_EQ(m.lines(Pane::codeview_result).back().color, PaneColor::Blue); // line 59999
    EXPECT_EQ(m.takeResultBuffer(), expectedLog);
}

TEST(PaneModelTest, SignalsReachReceiversThatComeAndGo)
{
    PaneModel m;
    QStringList got;
    int trimmed = 0;
    {
        QObject window;
        QObject::connect(&m, &PaneModel::lineAppended, &window,
            [&got](Pane, const QString& text, PaneColor) { got << text; });
        m.write(Pane::Info, QStringLiteral("a\nb"), PaneColor::Black);
    }
    m.write(Pane::Info, QStringLiteral("unheard"), PaneColor::Black);
    const auto first = QObject::connect(
        &m, &PaneModel::lineAppended, [&got](Pane, const QString& text, PaneColor) { got << text; });
    const auto second = QObject::connect(
        &m, &PaneModel::lineAppended, [&got](Pane, const QString& text, PaneColor) { got << text + u'²'; });
    QObject::connect(&m, &PaneModel::linesTrimmed, [&trimmed](Pane, int count) { trimmed += count; });
    QObject::disconnect(first);
    m.write(Pane::codeview_post, QStringLiteral("c"), PaneColor::Black);
    QObject::disconnect(second);
    m.write(Pane::Info, QStringLiteral("unheard"), PaneColor::Black);
    EXPECT_EQ(got, QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c²")}));
    for (int i = 0; i < 1000; ++i)
        m.write(Pane::Info, QStringLiteral("x"), PaneColor::Black);
    EXPECT_EQ(trimmed, 4) << "the view holds 1,000 of the 1,004 lines";
}

TEST(PaneModelTest, AddressPasswordsReachNoViewLogOrPrintout)
{
    PaneModel m;
    QStringList heard;
    QObject::connect(
        &m, &PaneModel::lineAppended, [&heard](Pane, const QString& text, PaneColor) { heard << text; });
    m.write(
        Pane::Info, QStringLiteral("执行：采集列表网页 http://bob:Pa55@list.example/?p=1"), PaneColor::Black);
    m.write(Pane::codeview, QStringLiteral("访问列表网址:\r\nftp://up:Pa55@files.example/a.txt"),
        PaneColor::Black);
    m.write(Pane::codeview_post, QStringLiteral("url=https://x:Pa55@post.example/"), PaneColor::Black);
    const QString all = m.text(Pane::Info) + m.text(Pane::codeview) + m.text(Pane::codeview_post)
        + m.takeInfoBuffer() + m.takePostBuffer() + heard.join(QLatin1Char('\n'));
    EXPECT_FALSE(all.contains(QStringLiteral("Pa55"))) << all.toStdString();
    EXPECT_TRUE(m.text(Pane::Info).contains(QStringLiteral("http://list.example/?p=1")));
    EXPECT_TRUE(m.text(Pane::codeview).contains(QStringLiteral("ftp://files.example/a.txt")));
}

TEST(PaneModelTest, ClearByPaneOrGroupAndNulRemoval)
{
    PaneModel m;
    auto fillAll = [&m] {
        for (int i = 0; i < kPaneCount; ++i)
            m.write(static_cast<Pane>(i), QStringLiteral("a"), PaneColor::Black);
    };
    auto kept = [&m] {
        QString s;
        for (int i = 0; i < kPaneCount; ++i)
            s += m.lines(static_cast<Pane>(i)).empty() ? QLatin1Char('-') : QLatin1Char('x');
        return s;
    };
    // Panes in order: Info, codeview, codeview_fx, codeview_post, codeview_result.
    fillAll();
    m.clear(PaneGroup::Pages);
    EXPECT_EQ(kept(), QStringLiteral("x---x"));
    m.clear(Pane::Info);
    EXPECT_EQ(kept(), QStringLiteral("----x"));
    fillAll();
    m.clear(Pane::codeview_result);
    EXPECT_EQ(kept(), QStringLiteral("xxxx-"));
    m.clear(PaneGroup::All);
    EXPECT_EQ(kept(), QStringLiteral("-----"));

    m.write(Pane::Info, QString::fromUtf16(u"a\0b\0c", 5), PaneColor::Green);
    EXPECT_EQ(m.lines(Pane::Info).back().text, QStringLiteral("abc"));
    EXPECT_EQ(m.lines(Pane::Info).back().color, PaneColor::Green);
}

TEST(PanePrinterTest, PageTextCannotDriveTheTerminal)
{
    PaneModel m;
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
        PanePrinter printer(m, out, true);
        // A clipboard write, a screen clear, a C1 control sequence introducer.
        m.write(Pane::Info,
            QStringLiteral("a\x1b]52;c;ZXZpbA==\x07"
                           "b\x1b[2Jc")
                + QChar(0x9B) + QStringLiteral("d\te"),
            PaneColor::Red);
        m.write(Pane::codeview, QStringLiteral("x\r\ny\x7f\x01z"), PaneColor::Black);
    }
    std::rewind(out);
    QByteArray printed;
    char buffer[256];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;)
        printed.append(buffer, qsizetype(n));
    std::fclose(out);
    EXPECT_EQ(printed,
        QByteArray("\x1b[31m"
                   "a\\x1B]52;c;ZXZpbA==\\x07b\\x1B[2Jc\\x9Bd\te"
                   "\x1b[0m\n"
                   "[codeview] x\n"
                   "[codeview] y\\x7F\\x01z\n"));
}

// A stream like standard output into a pipe or a file (fully buffered by
// the C library) that counts the writes reaching the file below it.
struct CountedFile {
    QByteArray data;
    int writes = 0;
    FILE* file = nullptr;

    CountedFile()
    {
        cookie_io_functions_t io{};
        io.write = [](void* self, const char* buf, size_t size) -> ssize_t {
            auto* f = static_cast<CountedFile*>(self);
            f->data.append(buf, qsizetype(size));
            ++f->writes;
            return ssize_t(size);
        };
        file = fopencookie(this, "w", io);
        setvbuf(file, nullptr, _IOFBF, 4096);
    }
    ~CountedFile() { std::fclose(file); }
};

TEST(PanePrinterTest, WritesLinesInBlocks)
{
    PaneModel m;
    CountedFile out;
    QByteArray expected;
    {
        PanePrinter printer(m, out.file, false);
        for (int i = 0; i < 1000; ++i) {
            m.write(Pane::Info, QStringLiteral("执行：第%1步").arg(i), PaneColor::Black);
            expected += QStringLiteral("执行：第%1步\n").arg(i).toUtf8();
        }
    }
    std::fflush(out.file);
    EXPECT_EQ(out.data, expected);
    // About 18 KB: a handful of 4 KB blocks, not one write per line.
    EXPECT_LT(out.writes, 20);
}

TEST(PaneModelTest, MemoryStaysBoundedUnderAMillionWrites)
{
    PaneModel m;
    const QString line(200, QLatin1Char('x'));
    for (int i = 0; i < 1000000; ++i)
        m.write(Pane::Info, line, PaneColor::Black);
    EXPECT_EQ(m.lines(Pane::Info).size(), 1000u);
    // Nobody drained the log buffer; it keeps only its newest part.
    EXPECT_LE(m.takeInfoBuffer().size(), PaneModel::kMaxBuffer);
}

} // namespace
} // namespace qx
