/*
 * Reads icon file images, checking their directory and keeping the bytes unchanged, and draws them
 * on a canvas. LoadFromBytes validates the bytes and records the size of the largest entry.
 * Picture decodes through the canvas back end on first use and caches the result until new bytes
 * are loaded. Draw clips the canvas to the picture's drawn pixels before stretching it, so the
 * mostly transparent parts leave what is under them.
 */
#include "platform/Icon.h"

#include "platform/SysUtils.h"

namespace {

constexpr size_t kDirectorySize = 6;
constexpr size_t kEntrySize = 16;
constexpr uint32_t kOpaqueEnough = 128; // top byte below this: drawn

[[noreturn]] void Fail(const std::string& why) {
    throw EInvalidGraphic("Icon image is not valid: " + why);
}

// Fields are little-endian, as the icon format stores them.
uint32_t U16(std::span<const uint8_t> b, size_t at) {
    return b[at] | b[at + 1] << 8;
}
uint32_t U32(std::span<const uint8_t> b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

} // namespace

// The cached picture is not copied; the copy decodes its own on first use.
TIcon::TIcon(const TIcon& other)
    : TGraphic(other)
    , FBytes(other.FBytes)
    , FWidth(other.FWidth)
    , FHeight(other.FHeight) {}

TIcon& TIcon::operator=(const TIcon& other) {
    if (this != &other) {
        TGraphic::operator=(other);
        FBytes = other.FBytes;
        FWidth = other.FWidth;
        FHeight = other.FHeight;
        FPicture.reset();
        FDecoded = false;
    }
    return *this;
}

void TIcon::LoadFromBytes(std::span<const uint8_t> bytes) {
    int32_t width = 0, height = 0;
    if (!bytes.empty()) {
        if (bytes.size() < kDirectorySize)
            Fail(Format("the file has %zu bytes, fewer than its directory needs", bytes.size()));
        // As in the ICO format, the first field must be 0 and the second 1 (icon) or 2 (cursor).
        if (U16(bytes, 0) != 0 || (U16(bytes, 2) != 1 && U16(bytes, 2) != 2))
            Fail("it does not start with an icon directory");
        size_t count = U16(bytes, 4);
        if (count == 0) Fail("its directory lists no pictures");
        // For example, 3 entries need 6 + 3 * 16 = 54 bytes before any picture data.
        if (kDirectorySize + count * kEntrySize > bytes.size())
            Fail(Format("the directory of %zu pictures runs past the end of the file", count));
        for (size_t i = 0; i < count; ++i) {
            size_t at = kDirectorySize + i * kEntrySize;
            // The values are held in 64 bits, so offset + size cannot wrap around and pass the
            // bounds check.
            uint64_t size = U32(bytes, at + 8), offset = U32(bytes, at + 12);
            if (offset + size > bytes.size() || size == 0)
                Fail(Format("picture %zu (entry at offset %zu) lies outside the file", i, at));
            // A size byte of 0 stands for 256.
            int32_t w = bytes[at] ? bytes[at] : 256, h = bytes[at + 1] ? bytes[at + 1] : 256;
            // Keeps the entry with the largest area; on a tie, the earlier entry stays.
            if (int64_t(w) * h > int64_t(width) * height) {
                width = w;
                height = h;
            }
        }
    }
    // Reached only when every check has passed, so a failing load leaves the icon as it was.
    FBytes.assign(bytes.begin(), bytes.end());
    FWidth = width;
    FHeight = height;
    FPicture.reset();
    FDecoded = false;
}

const TBitmap* TIcon::Picture() const {
    if (!FDecoded && !FBytes.empty()) {
        if (TCanvasBackend* backend = CanvasBackend()) FPicture = backend->DecodeIcon(FBytes);
        // Without a back end, FDecoded stays false and a later call tries again. A back end that
        // returns nothing is not asked again until new bytes are loaded.
        FDecoded = CanvasBackend() != nullptr;
    }
    return FPicture.get();
}

void TIcon::Draw(TCanvas& canvas, const TRect& dest) const {
    const TBitmap* picture = Picture();
    if (!picture || picture->Empty() || dest.Width() == 0 || dest.Height() == 0) return;
    // The opaque pixels as a region of the picture, stretched onto dest.
    TRegionBuilder builder;
    std::vector<int32_t> spans;
    for (int32_t y = 0; y < picture->Height(); ++y) {
        const uint32_t* row = picture->ScanLine(y);
        spans.clear();
        // Each row records [start, end) pairs for runs of pixels whose top byte is below
        // kOpaqueEnough, which are the pixels drawn.
        for (int32_t x = 0; x < picture->Width();) {
            if ((row[x] >> 24) >= kOpaqueEnough) {
                ++x;
                continue;
            }
            int32_t start = x;
            while (x < picture->Width() && (row[x] >> 24) < kOpaqueEnough)
                ++x;
            spans.push_back(start);
            spans.push_back(x);
        }
        builder.AddRow(y, spans);
    }
    TRect n = dest.Normalized();
    // Scales the region from picture pixels to destination pixels and moves it to the
    // destination's corner; a picture 32 pixels wide drawn 64 wide scales by 2.
    TRegion mask =
        builder.Finish().Transformed(double(n.Width()) / picture->Width(),
                                     double(n.Height()) / picture->Height(), n.Left, n.Top);
    // Pushing first lets PopClip restore the caller's clip once the bitmap is painted.
    canvas.PushClip();
    canvas.CombineClipRegion(mask, roAnd);
    canvas.StretchBitmap(dest, *picture, TRect(0, 0, picture->Width(), picture->Height()));
    canvas.PopClip();
}
