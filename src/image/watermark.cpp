/*
 * Stamps a mark image onto a downloaded picture and rewrites that file in place. StampWatermark
 * filters by settings and extension, then reads both files as bytes. load decodes each one only
 * through the format formatOf found in its signature. origin turns the chosen place into the
 * mark's top-left corner; the mark's alpha is then scaled and composited over the picture, which
 * is re-encoded in its own format through QSaveFile. initMagick runs before any Magick object is
 * built.
 */
#include "image/watermark.h"

#include "text/filenames.h"
#include "text/random.h"
#include "text/textutil.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <Magick++.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>

namespace qx {

namespace {

void initMagick()
{
    // call_once runs the library's initialisation a single time, however many calls or threads
    // reach here.
    static std::once_flag once;
    std::call_once(once, [] { Magick::InitializeMagick(nullptr); });
}

// The decoder for the file's bytes. Naming it keeps ImageMagick from guessing
// the format by itself, which would let a downloaded "x.jpg" that is really
// an MVG, MSL or SVG script reach those coders.
std::string formatOf(const QByteArray& bytes)
{
    // Only the leading signature bytes decide: a PNG named .jpg decodes as PNG, and an unmatched
    // file gives an empty name that load reports as failure.
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return "JPEG";
    if (bytes.startsWith("\x89PNG\r\n\x1A\n"))
        return "PNG";
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return "GIF";
    if (bytes.startsWith("BM"))
        return "BMP";
    return {};
}

bool readFile(const QString& path, QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    bytes = f.readAll();
    // readAll does not report errors itself, so the device's error state tells a failed read apart
    // from an empty file.
    return f.error() == QFileDevice::NoError;
}

// Decodes the first frame only: an animated GIF is marked and kept as the
// still picture of its first frame.
bool load(const QByteArray& bytes, Magick::Image& image, std::string& format)
{
    format = formatOf(bytes);
    if (format.empty())
        return false;
    try {
        image.quiet(true);
        image.subImage(0);
        image.subRange(1);
        image.magick(format);
        image.read(Magick::Blob(bytes.constData(), static_cast<size_t>(bytes.size())));
        return image.columns() > 0 && image.rows() > 0;
    } catch (const std::exception&) {
        return false;
    }
}

// Turns a place 1–9, laid out row by row like a keypad, into a corner. With an 800×600 image and a
// 100×50 mark, w=700 and h=550, so place 2 is (350, 0) and place 9 is (700, 550); a value with no
// case, such as 0 or 5, gives the centre (350, 275).
void origin(int position, int imageWidth, int imageHeight, int markWidth, int markHeight, int& x, int& y)
{
    const int w = imageWidth - markWidth;
    const int h = imageHeight - markHeight;
    const int dx = w / 2;
    const int dy = h / 2;
    switch (position) {
    case 1:
        x = 0;
        y = 0;
        break;
    case 2:
        x = dx;
        y = 0;
        break;
    case 3:
        x = w;
        y = 0;
        break;
    case 4:
        x = 0;
        y = dy;
        break;
    case 6:
        x = w;
        y = dy;
        break;
    case 7:
        x = 0;
        y = h;
        break;
    case 8:
        x = dx;
        y = h;
        break;
    case 9:
        x = w;
        y = h;
        break;
    default:
        x = dx;
        y = dy;
        break;
    }
}

} // namespace

int StampWatermark(const WatermarkSettings& settings, const QString& imagePath)
{
    // Only the name is checked here; the bytes are checked later by load, so a listed extension on
    // another format ends as WatermarkBadImage.
    if (!settings.imgmark
        || !ContainsAnyEntry(ExtensionFromUrl(imagePath), QStringLiteral(".jpg .jpeg .gif .bmp .png")))
        return WatermarkDone;
    if (settings.imgmarkfilename.isEmpty())
        return WatermarkIncomplete;
    if (!QFileInfo(imagePath).isFile())
        return WatermarkNoImage;
    if (!QFileInfo(settings.imgmarkfilename).isFile())
        return WatermarkNoMark;
    const int position = settings.imgwzrandom ? RandomBetween(0, 9) : settings.imgwz;

    initMagick();
    QByteArray imageBytes;
    Magick::Image image;
    std::string format;
    if (!readFile(imagePath, imageBytes) || !load(imageBytes, image, format))
        return WatermarkBadImage;
    // A JPEG's quality is read back so it can be reused when writing; 0 for other formats leaves
    // the writer's default.
    const size_t quality = format == "JPEG" ? image.quality() : 0;
    QByteArray markBytes;
    Magick::Image mark;
    std::string markFormat;
    if (!readFile(settings.imgmarkfilename, markBytes) || !load(markBytes, mark, markFormat))
        return WatermarkBadMark;

    // With logow and logoh at 0 the size check never rejects, since a decoded image is at least
    // one pixel each way.
    const int width = static_cast<int>(image.columns());
    const int height = static_cast<int>(image.rows());
    const int markWidth = static_cast<int>(mark.columns());
    const int markHeight = static_cast<int>(mark.rows());
    // The ratios are whole pixels: 2.5 marks of 33 pixels ask for 82.
    if (width < static_cast<int>(std::trunc(settings.logow * markWidth))
        || height < static_cast<int>(std::trunc(settings.logoh * markHeight)))
        return WatermarkDone;

    Magick::Blob out;
    try {
        int x = 0;
        int y = 0;
        origin(position, width, height, markWidth, markHeight, x, y);
        // Page geometry and alpha state are saved so the written file keeps its canvas offset and
        // does not gain an alpha channel from compositing.
        const bool hadAlpha = image.matte();
        const Magick::Geometry page = image.page();
        Magick::Image layer = mark;
        layer.matte(true);
        // Each alpha value of the mark is multiplied by imgalpha/255: 128 gives about 0.50, so an
        // opaque mark pixel becomes half transparent; out-of-range settings are clamped first.
        layer.quantumOperator(MagickCore::AlphaChannel, MagickCore::MultiplyEvaluateOperator,
            std::clamp(settings.imgalpha, 0, 255) / 255.0);
        image.composite(layer, x, y, MagickCore::OverCompositeOp);
        // The crop is taken from the image itself, not from a GIF's canvas.
        image.page(Magick::Geometry(0, 0, 0, 0));
        image.crop(Magick::Geometry(static_cast<size_t>(width), static_cast<size_t>(height), 0, 0));
        image.page(page);
        image.matte(hadAlpha);
    } catch (const std::exception&) {
        return WatermarkFailed;
    }
    // A picture that cannot be written back stays as it was downloaded.
    try {
        if (quality > 0)
            image.quality(quality);
        image.write(&out, format);
    } catch (const std::exception&) {
        return WatermarkDone;
    }
    QSaveFile f(imagePath);
    // An empty blob or an unopenable file leaves the original as it is; commit replaces the file
    // only after the whole write succeeds.
    if (out.length() > 0 && f.open(QIODevice::WriteOnly)) {
        f.write(static_cast<const char*>(out.data()), static_cast<qint64>(out.length()));
        f.commit();
    }
    return WatermarkDone;
}

} // namespace qx
