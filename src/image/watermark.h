#pragma once

// The watermark stamped on downloaded images: a mark image laid over the
// picture with a chosen opacity at one of nine places, or at a random one.
//
// Usage: fill WatermarkSettings from the processing rule and call
// StampWatermark with the path of a downloaded file; the result says what
// happened (0, or one of the warning codes below). The file is rewritten only
// when the mark is placed: in its own format (a GIF as its first frame, a
// JPEG with the quality it had), at its own size. Images are read from the
// bytes of the file and decoded only as JPEG, PNG, GIF or BMP, whatever the
// file's name says: a downloaded file is never handed to another decoder.
//
// Thread contract: the user-interface thread (a random place comes from the
// program's one random generator), one call at a time. Nothing throws: the
// image library's exceptions end at this adapter.

#include <QString>

namespace qx {

struct WatermarkSettings {
    bool imgmark = false; // watermarks wanted at all
    QString imgmarkfilename; // the mark image
    int imgwz = 5; // 1 top left … 9 bottom right; other values the centre
    int imgalpha = 255; // opacity of the mark, 0-255
    double logow = 0; // the image must be at least this many marks wide
    double logoh = 0; // and this many marks high
    bool imgwzrandom = false; // a random place (0-9) for every image
};

enum WatermarkResult : int {
    WatermarkDone = 0, // marked, or nothing to do
    WatermarkIncomplete = 1, // no mark file set
    WatermarkNoImage = 2,
    WatermarkNoMark = 3,
    WatermarkBadImage = 4,
    WatermarkBadMark = 5,
    WatermarkFailed = 6, // placing, merging or cropping failed
};

// Stamps the mark on the image at `imagePath` when the settings ask for it
// and the file's extension is one of .jpg .jpeg .gif .bmp .png. An image
// smaller than `logow` × `logoh` marks is left as it is (result 0).
int StampWatermark(const WatermarkSettings& settings, const QString& imagePath);

} // namespace qx
