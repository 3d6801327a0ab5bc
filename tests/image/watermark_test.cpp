// The watermark on real image files: the four formats against expected
// images blended independently (tests/fixtures/image/make_fixtures.cpp),
// the nine places, the size rule, the random place and every result code.
// Results are decoded with Qt's readers, not with the library that wrote
// them.

#include "image/watermark.h"

#include "support/sandbox.h"
#include "text/random.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QRect>
#include <QSet>

#include <Magick++.h>

#include <algorithm>
#include <cstdlib>

namespace qx::test {
namespace {

// Each test writes into its own sandbox; writeFile and path resolve names inside it.
class WatermarkTest : public SandboxedTest {
protected:
    // The committed mark, opacity 153, bottom right, no size rule.
    WatermarkSettings fixtureSettings()
    {
        // The fixture mark is copied into the sandbox, so the settings point at a path there.
        writeFile(QStringLiteral("mark.png"), fixture(QStringLiteral("image/mark.png")));
        WatermarkSettings s;
        s.imgmark = true;
        s.imgmarkfilename = path(QStringLiteral("mark.png"));
        s.imgwz = 9;
        s.imgalpha = 153;
        // Factors of 1 ask only that the image be at least as large as the mark (see the size test
        // below).
        s.logow = 1;
        s.logoh = 1;
        return s;
    }

    // A plain image written by Qt.
    QString makeImage(
        const QString& name, int width, int height, const QColor& color, const char* format = "PNG")
    {
        // RGB32 has no alpha channel, so the made image is fully opaque.
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(color);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // The format argument picks the encoder: PNG by default, JPEG where a test asks for it.
        image.save(&buffer, format);
        writeFile(name, bytes);
        return path(name);
    }

    // An opaque black mark: every dark pixel of a marked white image is the mark.
    WatermarkSettings blackMark(int width, int height, int position)
    {
        WatermarkSettings s;
        s.imgmark = true;
        // Each call overwrites the sandbox's black.png, which the result-code test later corrupts
        // on purpose.
        s.imgmarkfilename = makeImage(QStringLiteral("black.png"), width, height, Qt::black);
        s.imgwz = position;
        // Full opacity makes the marked pixels pure black, so they fall clearly under darkArea's
        // threshold.
        s.imgalpha = 255;
        return s;
    }

    // Returns the bounding rectangle of every pixel darker than gray 64, not a count of them. An
    // image without dark pixels gives an empty QRect.
    QRect darkArea(const QString& name)
    {
        const QImage image(path(name));
        QRect area;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qGray(image.pixel(x, y)) < 64)
                    area |= QRect(x, y, 1, 1);
            }
        }
        return area;
    }
};

// The largest difference of one colour channel between the averages of
// `block` x `block` squares (1: single pixels). A JPEG saved again rings a
// little along sharp edges; its averages stay put, while a misplaced or
// missing mark moves them by a hundred levels and more.
int largestDifference(const QImage& a, const QImage& b, int block)
{
    int worst = 0;
    // Only whole blocks are compared. With block 4 on a width of 10, the columns 8 and 9 are
    // skipped. b is read at the same coordinates, so it must be at least as large as a.
    for (int y0 = 0; y0 + block <= a.height(); y0 += block) {
        for (int x0 = 0; x0 + block <= a.width(); x0 += block) {
            int sums[2][3] = {};
            for (int y = y0; y < y0 + block; ++y) {
                for (int x = x0; x < x0 + block; ++x) {
                    for (int i = 0; i < 2; ++i) {
                        const QRgb p = (i == 0 ? a : b).pixel(x, y);
                        sums[i][0] += qRed(p);
                        sums[i][1] += qGreen(p);
                        sums[i][2] += qBlue(p);
                    }
                }
            }
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(sums[0][c] - sums[1][c]) / (block * block));
        }
    }
    return worst;
}

// Asks ImageMagick for the quality it reads from the JPEG file.
size_t jpegQuality(const QString& file)
{
    Magick::Image image;
    image.read(file.toStdString());
    return image.quality();
}

TEST_F(WatermarkTest, EachFormatIsMarkedLikeItsExpectedImageAndKeepsItsFormat)
{
    struct Case {
        const char* input;
        const char* expected;
        // The leading bytes of the written file show the format was kept, whatever the file's name
        // says.
        QByteArray signature;
        int block;
        int tolerance;
    } cases[] = {
        {"photo.jpg", "photo-jpg.png", QByteArray("\xFF\xD8\xFF"), 4, 12},
        {"photo.png", "photo-png.png", QByteArray("\x89PNG"), 1, 1},
        {"photo.bmp", "photo-bmp.png", QByteArray("BM"), 1, 1},
        {"anim.gif", "anim-gif.png", QByteArray("GIF8"), 1, 1},
    };
    const WatermarkSettings settings = fixtureSettings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const QString name = QString::fromLatin1(c.input);
        writeFile(name, fixture(QStringLiteral("image/") + name));
        // The mark is stamped in place on the copied file.
        ASSERT_EQ(StampWatermark(settings, path(name)), WatermarkDone);

        EXPECT_TRUE(readFile(name).startsWith(c.signature));
        QImageReader reader(path(name));
        EXPECT_EQ(reader.imageCount(), 1); // a GIF keeps its first frame only
        const QImage marked = reader.read();
        const QImage expected(
            fixturePath(QStringLiteral("image/expected/") + QString::fromLatin1(c.expected)));
        ASSERT_FALSE(expected.isNull());
        ASSERT_EQ(marked.size(), expected.size());
        EXPECT_LE(largestDifference(marked, expected, c.block), c.tolerance);
    }
    // The input fixture has quality 77, and the marked JPEG must be written at that same quality.
    EXPECT_EQ(jpegQuality(fixturePath(QStringLiteral("image/photo.jpg"))), 77u);
    EXPECT_EQ(jpegQuality(path(QStringLiteral("photo.jpg"))), 77u);
}

TEST_F(WatermarkTest, NinePlacesAndTheCentreForAnyOtherValue)
{
    // A 10 x 6 mark on a 40 x 30 image: dx 15, dy 12, W 30, H 24.
    const struct {
        int position;
        QPoint origin;
    } cases[] = {
        {1, {0, 0}},
        {2, {15, 0}},
        {3, {30, 0}},
        {4, {0, 12}},
        {5, {15, 12}},
        {6, {30, 12}},
        {7, {0, 24}},
        {8, {15, 24}},
        {9, {30, 24}},
        {0, {15, 12}},
        {12, {15, 12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        // The image is made anew for each case, because stamping overwrites it.
        makeImage(QStringLiteral("white.png"), 40, 30, Qt::white);
        ASSERT_EQ(
            StampWatermark(blackMark(10, 6, c.position), path(QStringLiteral("white.png"))), WatermarkDone);
        EXPECT_EQ(darkArea(QStringLiteral("white.png")), QRect(c.origin, QSize(10, 6)));
    }
}

TEST_F(WatermarkTest, AMarkLargerThanTheImageIsCutToTheImage)
{
    makeImage(QStringLiteral("small.png"), 40, 30, Qt::white);
    // A 60 x 40 mark placed bottom right on a 40 x 30 image.
    ASSERT_EQ(StampWatermark(blackMark(60, 40, 9), path(QStringLiteral("small.png"))), WatermarkDone);
    const QImage marked(path(QStringLiteral("small.png")));
    EXPECT_EQ(marked.size(), QSize(40, 30));
    // The whole image turns dark and its size stays 40 x 30.
    EXPECT_EQ(darkArea(QStringLiteral("small.png")), QRect(0, 0, 40, 30));
}

TEST_F(WatermarkTest, AnImageTooSmallForTheMarkIsLeftByteForByte)
{
    // 100 x 80 against a 60 x 40 mark; the products are cut to whole pixels.
    const struct {
        double logow;
        double logoh;
        bool marked;
    } cases[] = {
        {2.0, 1.0, false}, // 120 > 100
        {1.7, 1.0, false}, // 102 > 100
        {1.68, 1.0, true}, // 100.8 -> 100
        {1.0, 2.0, true}, // 80
        {1.0, 2.03, false}, // 81.2 -> 81 > 80
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.logow << " x " << c.logoh);
        makeImage(QStringLiteral("photo.jpg"), 100, 80, QColor(200, 180, 160), "JPEG");
        const QByteArray before = readFile(QStringLiteral("photo.jpg"));
        WatermarkSettings s = blackMark(60, 40, 5);
        s.logow = c.logow;
        s.logoh = c.logoh;
        // The call reports done whether or not the image was marked.
        EXPECT_EQ(StampWatermark(s, path(QStringLiteral("photo.jpg"))), WatermarkDone);
        // The bytes are compared, not the pixels, because a skipped image must keep its exact
        // file.
        EXPECT_EQ(readFile(QStringLiteral("photo.jpg")) != before, c.marked);
    }
}

TEST_F(WatermarkTest, ARandomPlaceIsDrawnForEveryImage)
{
    // A fixed seed makes the thirty draws the same on every run.
    SeedRandom(20240611);
    const QSet<QPoint> allowed{
        {0, 0}, {15, 0}, {30, 0}, {0, 12}, {15, 12}, {30, 12}, {0, 24}, {15, 24}, {30, 24}};
    QSet<QPoint> seen;
    for (int i = 0; i < 30; ++i) {
        makeImage(QStringLiteral("white.png"), 40, 30, Qt::white);
        // The fixed position 1 is set, but the random flag overrides it.
        WatermarkSettings s = blackMark(10, 6, 1);
        s.imgwzrandom = true;
        ASSERT_EQ(StampWatermark(s, path(QStringLiteral("white.png"))), WatermarkDone);
        const QRect area = darkArea(QStringLiteral("white.png"));
        EXPECT_EQ(area.size(), QSize(10, 6));
        EXPECT_TRUE(allowed.contains(area.topLeft())) << area.x() << "," << area.y();
        seen.insert(area.topLeft());
    }
    // At least five of the nine places must come up in thirty draws.
    EXPECT_GE(seen.size(), 5);
}

TEST_F(WatermarkTest, EveryResultCodeLeavesTheImageAsItWas)
{
    const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script>"
                           "<image href=\"file:///etc/passwd\"/></svg>";
    const struct {
        const char* name;
        int expected;
    } cases[] = {
        {"marks off", WatermarkDone},
        {"not an image name", WatermarkDone},
        {"no mark set", WatermarkIncomplete},
        {"image missing", WatermarkNoImage},
        {"mark missing", WatermarkNoMark},
        {"image not decodable", WatermarkBadImage},
        {"script named as an image", WatermarkBadImage},
        {"mark not decodable", WatermarkBadMark},
    };
    for (const auto& c : cases) {
        const QString what = QString::fromLatin1(c.name);
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh photo and a fresh black mark, and then changes one thing.
        QString image = makeImage(QStringLiteral("photo.png"), 64, 48, Qt::white);
        WatermarkSettings s = blackMark(10, 6, 5);
        if (what == u"marks off")
            s.imgmark = false;
        if (what == u"not an image name")
            image = makeImage(QStringLiteral("photo.txt"), 64, 48, Qt::white);
        if (what == u"no mark set")
            s.imgmarkfilename.clear();
        if (what == u"image missing")
            image = path(QStringLiteral("gone.png"));
        if (what == u"mark missing")
            s.imgmarkfilename = path(QStringLiteral("gone-mark.png"));
        if (what == u"image not decodable")
            writeFile(QStringLiteral("photo.png"), "not an image at all");
        if (what == u"script named as an image")
            writeFile(QStringLiteral("photo.png"), svg);
        if (what == u"mark not decodable")
            writeFile(QStringLiteral("black.png"), "GIF89a broken");
        // readFile takes names relative to the sandbox, hence fileName(). The bytes must be the
        // same after the call whatever code it returns.
        const QByteArray before = readFile(QFileInfo(image).fileName());
        EXPECT_EQ(StampWatermark(s, image), c.expected);
        EXPECT_EQ(readFile(QFileInfo(image).fileName()), before);
    }
}

// The merge itself fails when the library cannot get memory for the
// mark's layer: both pictures fit in the limit, a third copy does not.
TEST_F(WatermarkTest, AFailedMergeReportsSixAndLeavesTheImage)
{
    makeImage(QStringLiteral("photo.png"), 64, 48, Qt::white);
    const WatermarkSettings s = blackMark(64, 48, 5);
    const QByteArray before = readFile(QStringLiteral("photo.png"));
    // Set up before the limits, which the library's start would reset.
    Magick::InitializeMagick(nullptr);
    const Magick::MagickSizeType memory = Magick::ResourceLimits::memory();
    const Magick::MagickSizeType map = Magick::ResourceLimits::map();
    const Magick::MagickSizeType disk = Magick::ResourceLimits::disk();
    // This is one image's pixel buffer: 64 x 48 = 3072 pixels times the size of a pixel packet.
    const Magick::MagickSizeType pixels = 64 * 48 * sizeof(MagickCore::PixelPacket);
    // Two and a half buffers hold the photo and the mark but not a third copy. Map and disk at 0
    // leave no other place to put it.
    Magick::ResourceLimits::memory(pixels * 2 + pixels / 2);
    Magick::ResourceLimits::map(0);
    Magick::ResourceLimits::disk(0);
    const int result = StampWatermark(s, path(QStringLiteral("photo.png")));
    // The limits are restored straight after the call, before any expectation, so later tests run
    // with the old limits.
    Magick::ResourceLimits::memory(memory);
    Magick::ResourceLimits::map(map);
    Magick::ResourceLimits::disk(disk);
    EXPECT_EQ(result, WatermarkFailed);
    EXPECT_EQ(readFile(QStringLiteral("photo.png")), before);
}

} // namespace
} // namespace qx::test
