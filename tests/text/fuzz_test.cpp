/*
 * Runs the fuzz entry point as an ordinary test on 3000 inputs from a fixed-seed generator, so
 * every run sees the same inputs and a failure can be replayed. Each input joins up to 11 parts,
 * and each part is either random bytes or a fragment the parsers treat specially.
 */
#include <QByteArray>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

// Defined by the fuzz target linked into this test program, which traps when a derived name could
// leave its folder.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Seeded, bounded inputs for the fuzz entry point: random bytes and mutations
// of fragments the routines treat specially, so that each run covers the
// same ground.
TEST(FuzzTargets, BoundedRunOfGeneratedInputs)
{
    const QByteArray pieces[] = {
        "&#",
        "&#x",
        ";",
        "&amp;",
        "&lt;",
        "%",
        "%E4",
        "%u4E2D",
        "\\u",
        "\\/",
        "/../",
        "/./",
        "?",
        "#",
        "://",
        "http://h",
        "F:\\",
        "file://localhost",
        "<meta ",
        "charset=",
        "gbk",
        "utf-8",
        "\">",
        "<?xml ",
        "encoding=",
        "\xEF\xBB\xBF",
        "\xFF\xFE",
        "\xD6\xD0",
        "\x78\x9C",
        "\x1F\x8B",
        "filename=",
        "filename*=UTF-8''",
        "Content-Type: ",
        "\r\n",
        "..",
        "\0",
        "href=",
        "'",
        " ",
        "AA",
        "ZZ",
    };
    std::mt19937 rng(20240611u);
    for (int i = 0; i < 3000; ++i) {
        QByteArray input;
        const int parts = int(rng() % 12);
        for (int p = 0; p < parts; ++p) {
            // About one part in three is up to seven random bytes; the rest come from pieces.
            if (rng() % 3 == 0) {
                const int n = int(rng() % 8);
                for (int k = 0; k < n; ++k)
                    input.append(char(rng() & 0xFF));
            } else {
                input.append(pieces[rng() % std::size(pieces)]);
            }
        }
        ASSERT_EQ(
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.constData()), size_t(input.size())),
            0);
    }
}

} // namespace
