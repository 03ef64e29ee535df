/*
 * Decodes icon files into the engine's 32-bit bitmaps and encodes bitmaps as PNG, both through
 * Qt's image I/O over in-memory buffers. The icon path keeps the largest readable picture and
 * turns its alpha into the engine's inverted top byte. The PNG path forces every pixel opaque, and
 * saving writes EncodePng's bytes to a file stream.
 */
#include "platform/qt/QtImages.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include "platform/Bitmap.h"
#include "platform/Classes.h"
#include "platform/PngWriter.h"

namespace QtImages {

namespace {

// Icon files name their pictures' sizes in a byte each; anything larger is not an icon.
constexpr int kMaxIconSide = 1024;

} // namespace

// A picture whose announced size exceeds kMaxIconSide is skipped before it is read. A picture
// replaces the current best only with strictly more pixels, so the first of equal sizes stays.
// Areas are compared in 64 bits.
std::unique_ptr<TBitmap> DecodeIconImage(std::span<const uint8_t> bytes) {
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    QImage best;
    // A reader that reports no image count still gets one read of its current image.
    int count = std::max(1, reader.imageCount());
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i)) break;
        QSize size = reader.size();
        if (size.width() > kMaxIconSide || size.height() > kMaxIconSide) continue;
        QImage image = reader.read();
        if (image.isNull()) continue;
        if (best.isNull() ||
            qint64(image.width()) * image.height() > qint64(best.width()) * best.height())
            best = image;
    }
    // Checked again on the decoded picture itself, since the earlier test saw only what
    // reader.size() announced.
    if (best.isNull() || best.width() > kMaxIconSide || best.height() > kMaxIconSide)
        return nullptr;
    QImage argb = best.convertToFormat(QImage::Format_ARGB32);
    std::vector<uint32_t> pixels(size_t(argb.width()) * argb.height());
    for (int y = 0; y < argb.height(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            uint32_t p = row[x];
            // Inverts alpha into the top byte: opaque 0xFF336699 becomes 0x00336699, and a fully
            // clear pixel gets top byte 0xFF.
            pixels[size_t(y) * argb.width() + x] = (p & 0xFFFFFF) | (255 - (p >> 24)) << 24;
        }
    }
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->Assign(argb.width(), argb.height(), pf32bit, std::move(pixels));
    return bitmap;
}

std::vector<uint8_t> EncodePng(const TBitmap& bitmap, bool fast) {
    // Returns WriteFastPng's result directly, without the empty check below.
    if (fast) return WriteFastPng(bitmap);
    if (bitmap.Empty()) throw EInvalidGraphic("An empty bitmap cannot be written as PNG");
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
    for (int y = 0; y < bitmap.Height(); ++y) {
        const uint32_t* src = bitmap.ScanLine(y);
        auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < bitmap.Width(); ++x)
            row[x] = src[x] | 0xFF000000u;
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        throw EInvalidGraphic("The bitmap could not be encoded as PNG");
    return std::vector<uint8_t>(data.begin(), data.end());
}

void SaveBitmapAsPng(const TBitmap& bitmap, const std::string& fileName) {
    // Uses the default, slower compression.
    std::vector<uint8_t> png = EncodePng(bitmap);
    TFileStream file(fileName, fmCreate);
    file.WriteBuffer(png.data(), int64_t(png.size()));
}

} // namespace QtImages
