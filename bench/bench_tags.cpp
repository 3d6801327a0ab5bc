// Rule matching beside PCRE2 (16-bit, JIT) called directly on the same text
// with the same pattern. Both sides compile the pattern once per call, as the
// stages do, and copy the captured texts into strings. Prints one line per
// figure: "ratio <name> <ours/direct> goal <goal>".

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include "tags/rulepatterns.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Builds a page of 2000 list entries, each followed by about 400 characters of filler markup, for
// a total near one million characters. The reserve stays above that length, so appending does not
// reallocate.
QString listPage()
{
    QString page;
    page.reserve(1'100'000);
    page += QStringLiteral("<html><head><title>list</title></head><body><ul class=\"list\">\r\n");
    // main requires both matchers to return exactly 2000 rows, so a change here must match the
    // check in main.
    for (int i = 0; i < 2000; ++i) {
        page += QStringLiteral("<li><a href=\"/news/2024/%1.html\">News title number %1 about something</a>"
                               "<span class=\"date\">2024-01-%2</span></li>\r\n")
                    .arg(i)
                    .arg(i % 28 + 1);
        // Markup between entries, as real list pages carry.
        page += QStringLiteral("<div class=\"sep\"><p>");
        for (int k = 0; k < 10; ++k)
            page += QStringLiteral("Summary words of the entry go here, ");
        page += QStringLiteral("</p></div>\r\n");
    }
    page += QStringLiteral("</ul></body></html>");
    return page;
}

// A nav of 400 links comes first, then content padded past 280,000 characters, then a footer
// padded to 300,000. Each content paragraph holds a stray "</div>", so a match that ended at the
// first "</div>" would give a short content.
QString articlePage()
{
    QString page;
    page.reserve(320'000);
    page += QStringLiteral("<html><head><title>article</title></head><body><div class=\"nav\">");
    for (int k = 0; k < 400; ++k)
        page += QStringLiteral("<a href=\"/c/%1\">link %1</a> ").arg(k);
    page += QStringLiteral("</div><div class=\"content\">");
    while (page.size() < 280'000)
        page += QStringLiteral(
            "<p>Paragraph text of the article, with <b>bold</b> words and </div> inside.</p>\r\n");
    page += QStringLiteral("</div><div class=\"footer\">");
    while (page.size() < 300'000)
        page += QStringLiteral("<span>footer</span>");
    page += QStringLiteral("</div></body></html>");
    return page;
}

// Compiles a 16-bit, caseless, UTF pattern and sizes the match data from the pattern's own group
// count. When compiling fails, both pointers stay null, and the PCRE2 free calls in the destructor
// accept null. Copying is deleted so that no pointer is freed twice.
struct Pcre2 {
    pcre2_code* code = nullptr;
    pcre2_match_data* data = nullptr;
    explicit Pcre2(const QString& pattern)
    {
        int error = 0;
        PCRE2_SIZE offset = 0;
        code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.utf16()), PCRE2_SIZE(pattern.size()),
            PCRE2_CASELESS | PCRE2_UTF, &error, &offset, nullptr);
        if (code != nullptr) {
            // The JIT result is ignored; without JIT, pcre2_match falls back to the interpreter.
            pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
            data = pcre2_match_data_create_from_pattern(code, nullptr);
        }
    }
    ~Pcre2()
    {
        pcre2_match_data_free(data);
        pcre2_code_free(code);
    }
    Pcre2(const Pcre2&) = delete;
    Pcre2& operator=(const Pcre2&) = delete;
};

// Direct form of the list analysis: every match, named groups copied out.
qsizetype directNamed(const QString& pattern, const QString& text)
{
    Pcre2 re(pattern);
    if (re.code == nullptr)
        return -1;
    // The names are UTF-16 because the code unit width is 16; their group numbers are looked up
    // once per call.
    static const char16_t* const names[] = {u"fileid", u"title"};
    static const QString nameTexts[] = {QString::fromUtf16(names[0]), QString::fromUtf16(names[1])};
    int numbers[2];
    for (int k = 0; k < 2; ++k)
        numbers[k] = pcre2_substring_number_from_name(re.code, reinterpret_cast<PCRE2_SPTR>(names[k]));
    QList<QList<qx::Tsubpara>> rows;
    PCRE2_SIZE start = 0;
    uint32_t options = 0;
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.utf16());
    // The loop bound uses <= so that an empty match at the very end of the text can still be
    // tried.
    while (start <= PCRE2_SIZE(text.size())) {
        const int rc
            = pcre2_match(re.code, subject, PCRE2_SIZE(text.size()), start, options, re.data, nullptr);
        if (rc < 0)
            break;
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(re.data);
        QList<qx::Tsubpara> row(2);
        for (int k = 0; k < 2; ++k) {
            row[k] = qx::Tsubpara{nameTexts[k],
                text.mid(
                    qsizetype(ov[2 * numbers[k]]), qsizetype(ov[2 * numbers[k] + 1] - ov[2 * numbers[k]]))};
        }
        rows.append(std::move(row));
        // An empty match moves the start on by one so the loop cannot repeat it; e.g. ov[0] =
        // ov[1] = 10 gives a next start of 11.
        start = ov[1] > ov[0] ? ov[1] : ov[1] + 1;
        // The first match has already validated the subject, so later calls skip the UTF check.
        options = PCRE2_NO_UTF_CHECK;
    }
    return rows.size();
}

// Returns the length of group 1 in the first match, 0 when there is no match or group 1 is unset
// (rc < 2), and -1 when the pattern does not compile.
qsizetype directFirstGroup(const QString& pattern, const QString& text)
{
    Pcre2 re(pattern);
    if (re.code == nullptr)
        return -1;
    const int rc = pcre2_match(
        re.code, reinterpret_cast<PCRE2_SPTR>(text.utf16()), PCRE2_SIZE(text.size()), 0, 0, re.data, nullptr);
    if (rc < 2)
        return 0;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(re.data);
    return text.mid(qsizetype(ov[2]), qsizetype(ov[3] - ov[2])).size();
}

// Nanoseconds per call of `reps` calls.
double timeCalls(const std::function<qsizetype()>& f, int reps)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < reps; ++i)
        f();
    // The result is the mean per call over the reps, not the total.
    return double(t.nsecsElapsed()) / reps;
}

// Best of several rounds for each side, the rounds interleaved so that both
// sides see the same load of this shared machine.
std::pair<double, double> bestTimes(
    const std::function<qsizetype()>& ours, const std::function<qsizetype()>& direct, int reps, int rounds)
{
    // Each round times ours and then direct, and each side keeps its lowest mean over all rounds.
    double bestOurs = 1e300;
    double bestDirect = 1e300;
    for (int r = 0; r < rounds; ++r) {
        bestOurs = std::min(bestOurs, timeCalls(ours, reps));
        bestDirect = std::min(bestDirect, timeCalls(direct, reps));
    }
    return {bestOurs, bestDirect};
}

void report(const char* name, double ours, double direct, double goal)
{
    // The ratio is ours over direct, so a value below 1 means ours was faster.
    std::printf("ratio %s %.3f goal %.1f\n", name, ours / direct, goal);
    std::printf("# %s: ours %.3f ms, direct PCRE2 %.3f ms per call\n", name, ours / 1e6, direct / 1e6);
}

} // namespace

int main()
{
    const QString list = listPage();
    const QString rule = QStringLiteral("<li><a href=\"<%fileid%>\"><%title%></a><%var%></li>");
    const QString named = qx::MakeNamedPattern(rule);
    const qsizetype oursRows = qx::MatchNamedMarkers(rule, list, true).size();
    const qsizetype directRows = directNamed(named, list);
    // Correctness is checked before any timing, so a matcher that finds nothing cannot look fast.
    if (oursRows != 2000 || directRows != 2000) {
        std::printf("error: list rows ours %lld direct %lld, expected 2000\n",
            static_cast<long long>(oursRows), static_cast<long long>(directRows));
        return 1;
    }
    std::printf("# list page %lld characters, %lld entries\n", static_cast<long long>(list.size()),
        static_cast<long long>(oursRows));
    // 5 calls per round, 25 rounds.
    const auto [listOurs, listDirect]
        = bestTimes([&] { return qx::MatchNamedMarkers(rule, list, true).size(); },
            [&] { return directNamed(named, list); }, 5, 25);

    const QString article = articlePage();
    const QString articleRule
        = QStringLiteral("<div class=\"content\"><%content%></div><div class=\"footer\">");
    const qsizetype oursLength
        = qx::MatchFirstGroup(qx::MakeContentPattern(articleRule), article, true).size();
    // Only the direct side gets the pattern after AnchorLazyEnds; ours passes the plain content
    // pattern to MatchFirstGroup. The two lengths must still agree.
    const QString content = qx::AnchorLazyEnds(qx::MakeContentPattern(articleRule));
    const qsizetype directLength = directFirstGroup(content, article);
    // Requiring more than 200,000 characters rules out a content cut short at a paragraph's inner
    // "</div>".
    if (oursLength < 200'000 || oursLength != directLength) {
        std::printf("error: article content ours %lld direct %lld\n", static_cast<long long>(oursLength),
            static_cast<long long>(directLength));
        return 1;
    }
    std::printf("# article page %lld characters, content %lld\n", static_cast<long long>(article.size()),
        static_cast<long long>(oursLength));
    // Ours builds its pattern inside the timed call, and direct compiles inside directFirstGroup,
    // so both pay for pattern setup on every call.
    const auto [articleOurs, articleDirect] = bestTimes(
        [&] { return qx::MatchFirstGroup(qx::MakeContentPattern(articleRule), article, true).size(); },
        [&] { return directFirstGroup(content, article); }, 10, 25);

    report("list_named_markers_vs_pcre2", listOurs, listDirect, 1.3);
    report("article_content_vs_pcre2", articleOurs, articleDirect, 1.3);
    return 0;
}
