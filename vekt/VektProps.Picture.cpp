// Pictures: the graphic classes a document may name, the persisted picture form, linked picture
// files, frames and drawing.
#include <filesystem>
#include <map>
#include <unistd.h>

#include "platform/Icon.h"
#include "platform/JpegImage.h"
#include "platform/Metafile.h"
#include "platform/SysUtils.h"
#include "vekt/VektAlpha.h"
#include "vekt/VektProps.h"
#include "vekt/VektProps_p.h"

namespace {

constexpr size_t kMaxClassNameLength = 63;
// A linked picture file above this size is refused rather than read.
constexpr uintmax_t kMaxPictureFileBytes = uintmax_t(64) << 20;

// Registry shared by every caller, built on first use with four factories. The transparent
// comparator std::less<> lets CreateGraphic look up a string_view without building a std::string.
std::map<std::string, TGraphicFactory, std::less<>>& GraphicClasses() {
    static std::map<std::string, TGraphicFactory, std::less<>> classes = {
        {"TBitmap", [] { return std::make_unique<TBitmap>(); }},
        {"TJPEGImage", [] { return std::make_unique<TJPEGImage>(); }},
        {"TMetafile", [] { return std::make_unique<TMetafile>(); }},
        {"TIcon", [] { return std::make_unique<TIcon>(); }},
    };
    return classes;
}

// The classes the persisted form is read for; the last three are the platform's further
// image classes, taken by name.
bool IsAcceptedClass(std::string_view name) {
    // Seven names are accepted here. Those with no registered factory are still read, as a
    // TUndecodedGraphic holding their bytes.
    for (const char* accepted : {"TBitmap", "TJPEGImage", "TMetafile", "TIcon", "TdxSmartImage",
                                 "TdxPNGImage", "TOleGraphic"})
        if (name == accepted) return true;
    return false;
}

// A graphic of the class, or one that keeps the bytes when this process has no decoder.
std::unique_ptr<TGraphic> NewGraphic(const std::string& className) {
    if (std::unique_ptr<TGraphic> graphic = CreateGraphic(className)) return graphic;
    return std::make_unique<TUndecodedGraphic>(className);
}

// Little-endian: the bytes 0x10 0x01 0x00 0x00 give 0x110 = 272. The caller must supply at least
// four bytes.
uint32_t ReadLE32(std::span<const uint8_t> bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

// Lowest byte first, the order ReadLE32 reads back.
void AppendLE32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

[[noreturn]] void Refuse(const std::string& message) {
    throw EInvalidGraphic(message);
}

// The data of a class that has a 4-byte size first; `countsItself` for metafiles.
std::span<const uint8_t> SizedData(const std::string& name, std::span<const uint8_t> rest,
                                   bool countsItself) {
    // The size field itself must be present before it is read.
    if (rest.size() < 4) Refuse("Picture data of " + name + " ends inside its size");
    uint64_t size = ReadLE32(rest);
    // A metafile's stored length includes its own 4 bytes. A stored 104 leaves 100 bytes of data,
    // and a stored 4 or less leaves none.
    if (countsItself) size = size <= 4 ? 0 : size - 4;
    // Size is 64-bit and rest holds at least 4 bytes here, so neither side can wrap. Example: 50
    // bytes left after the field and a claimed 100 refuses.
    if (size > rest.size() - 4)
        Refuse(Format("Picture data of %s claims %llu bytes, %zu are left", name.c_str(),
                      static_cast<unsigned long long>(size), rest.size() - 4));
    return rest.subspan(4, static_cast<size_t>(size));
}

// An icon file image carries no size: it ends after the last image its directory lists.
std::span<const uint8_t> IconData(std::span<const uint8_t> rest) {
    // Directory header: two zero bytes, type 1 or 2, a zero byte, then a little-endian 16-bit
    // image count at offsets 4 and 5.
    if (rest.size() < 6 || rest[0] != 0 || rest[1] != 0 || (rest[2] != 1 && rest[2] != 2) ||
        rest[3] != 0)
        Refuse("Icon data has no icon directory");
    size_t count = size_t(rest[4]) | size_t(rest[5]) << 8;
    // Each directory entry is 16 bytes. Within an entry, the image length sits at offset 8 and the
    // image offset at 12.
    size_t end = 6 + 16 * count;
    if (end > rest.size())
        Refuse(Format("Icon directory of %zu images does not fit %zu bytes", count, rest.size()));
    for (size_t i = 0; i < count; ++i) {
        std::span<const uint8_t> entry = rest.subspan(6 + 16 * i, 16);
        uint64_t length = ReadLE32(entry.subspan(8)), offset = ReadLE32(entry.subspan(12));
        // Offset is checked first, so length is compared with size minus offset and offset +
        // length cannot overflow.
        if (offset > rest.size() || length > rest.size() - offset)
            Refuse(Format("Icon image %zu lies outside the %zu bytes of the icon", i, rest.size()));
        // Example: one image gives a directory end of 22. An entry with offset 22 and length 100
        // makes end 122, and bytes after that are left to the caller.
        end = std::max(end, static_cast<size_t>(offset + length));
    }
    return rest.first(end);
}

std::string ProgramFolder() {
    char path[4096];
    // readlink writes no terminator, so only the n bytes it reports are used. If it fails, the
    // current directory stands in for the program folder.
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return std::filesystem::current_path().string();
    return std::filesystem::path(std::string(path, static_cast<size_t>(n))).parent_path().string();
}

} // namespace

void RegisterGraphicClass(const std::string& className, TGraphicFactory factory) {
    // A second registration under the same name replaces the first factory.
    GraphicClasses()[className] = std::move(factory);
}

std::unique_ptr<TGraphic> CreateGraphic(std::string_view className) {
    auto it = GraphicClasses().find(className);
    return it == GraphicClasses().end() ? nullptr : it->second();
}

std::unique_ptr<TGraphic> ReadPersistedGraphic(std::span<const uint8_t> bytes) {
    // An empty span or a zero length byte means no picture. WritePersistedGraphic writes exactly
    // that zero byte for none.
    if (bytes.empty() || bytes[0] == 0) return nullptr;
    size_t length = bytes[0];
    if (length > kMaxClassNameLength)
        Refuse(Format("Picture class name of %zu characters", length));
    // The name's characters must all be present.
    if (1 + length > bytes.size()) Refuse("Picture data ends inside the class name");
    std::string name(reinterpret_cast<const char*>(bytes.data()) + 1, length);
    // An unaccepted class returns nothing, and no byte after the name is read.
    if (!IsAcceptedClass(name)) return nullptr;
    std::span<const uint8_t> rest = bytes.subspan(1 + length);
    // The graphic is made before the data is checked. If Refuse throws, the unique_ptr frees it.
    std::unique_ptr<TGraphic> graphic = NewGraphic(name);
    std::span<const uint8_t> data;
    if (name == "TBitmap") {
        data = SizedData(name, rest, false);
        // A zero size is allowed and reads back as an empty bitmap, matching how
        // WritePersistedGraphic stores one.
        if (!data.empty() && (data.size() < 2 || data[0] != 'B' || data[1] != 'M'))
            Refuse("Bitmap data does not start with \"BM\"");
    } else if (name == "TJPEGImage") {
        data = SizedData(name, rest, false);
    } else if (name == "TMetafile") {
        data = SizedData(name, rest, true);
    } else if (name == "TIcon") {
        data = IconData(rest);
    } else {
        // These classes take every remaining byte.
        data = rest; // the further classes delimit their own data
    }
    // With no data, the graphic stays as its factory built it.
    if (!data.empty()) graphic->LoadFromBytes(data);
    return graphic;
}

std::vector<uint8_t> WritePersistedGraphic(const TGraphic* graphic) {
    if (!graphic) return {0};
    std::string name = graphic->ClassName();
    // Names longer than 63 are cut so the length still fits the one byte the reader accepts.
    if (name.size() > kMaxClassNameLength) name.resize(kMaxClassNameLength);
    std::vector<uint8_t> out;
    out.push_back(static_cast<uint8_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    // An empty bitmap has no file image: size 0 reads back as an empty bitmap.
    std::vector<uint8_t> data;
    // An empty bitmap skips SaveToBytes and writes a size of 0.
    if (!(name == "TBitmap" && graphic->Empty())) data = graphic->SaveToBytes();
    // Only bitmaps, JPEGs and metafiles get a size field. Icons and the other classes are written
    // bare and must delimit themselves. A 100-byte metafile is written with 104.
    if (name == "TBitmap" || name == "TJPEGImage")
        AppendLE32(out, static_cast<uint32_t>(data.size()));
    else if (name == "TMetafile")
        AppendLE32(out, static_cast<uint32_t>(data.size() + 4));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::string ExpandProgramPath(const std::string& fileName) {
    std::string name = fileName;
    for (char& c : name) // documents made on the original platform separate with "\"
        if (c == '\\') c = '/';
    std::filesystem::path path(name);
    // A relative name such as "pics\a.bmp" becomes "pics/a.bmp" under the program folder, then is
    // normalized.
    if (path.is_absolute()) return path.lexically_normal().string();
    return (std::filesystem::path(ProgramFolder()) / path).lexically_normal().string();
}

std::unique_ptr<TGraphic> LoadGraphicFile(const std::string& fileName) {
    std::error_code error;
    // The error_code overload does not throw, so a missing file arrives here as an error and is
    // raised as EFOpenError.
    std::filesystem::file_status status = std::filesystem::status(fileName, error);
    if (error || !std::filesystem::is_regular_file(status))
        throw EFOpenError("Cannot open picture file " + fileName + ": not a regular file");
    uintmax_t size = std::filesystem::file_size(fileName, error);
    if (error || size > kMaxPictureFileBytes)
        Refuse("Picture file " + fileName + " is larger than 64 MiB");
    // Lowercased so ".JPG" and ".jpg" choose the same class.
    std::string extension = LowerCase(std::filesystem::path(fileName).extension().string());
    std::string className;
    if (extension == ".bmp" || extension == ".dib")
        className = "TBitmap";
    else if (extension == ".jpg" || extension == ".jpeg" || extension == ".jpe")
        className = "TJPEGImage";
    else if (extension == ".ico")
        className = "TIcon";
    else if (extension == ".emf" || extension == ".wmf")
        className = "TMetafile";
    else
        Refuse("Picture file " + fileName + " is of no known picture type");
    TFileStream file(fileName, fmOpenRead);
    // The whole file, up to the 64 MiB limit, is read in one call.
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    file.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    std::unique_ptr<TGraphic> graphic = NewGraphic(className);
    // File bytes go straight to the decoder, without the class-name and size header of the
    // persisted form.
    graphic->LoadFromBytes(bytes);
    return graphic;
}

// --- TPictureProp ---

TPictureProp::TPictureProp(TPropList* list, const std::string& name, uint8_t style)
    : TCustomProp(list, name, pkComplex, style) {}

// Defined here, where VektAlpha.h makes TAlphaBuffer complete, so the FCache unique_ptr can be
// destroyed.
TPictureProp::~TPictureProp() = default;

const std::vector<TSubPropInfo>& TPictureProp::Published() const {
    using T = TSubPropType;
    // One static table shared by all pictures. Its rows drive both what is written and how the
    // published setters are reached.
    static const std::vector<TSubPropInfo> table = {
        // A linked picture comes back from its file.
        VektPropRows::DataRow("Graphic",
                              [](const TCustomProp& prop) {
                                  // Graphic data is stored only for a picture that is present and
                                  // not linked; a linked one is reloaded from its file.
                                  auto& picture = static_cast<const TPictureProp&>(prop);
                                  return picture.HasPicture() && picture.FLinkName.empty();
                              }),
        VektPropRows::Ordinal<&TPictureProp::FColumns>("Columns", T::Integer, 1),
        VektPropRows::Ordinal<&TPictureProp::FRows>("Rows", T::Integer, 1),
        VektPropRows::Defaulted(
            VektPropRows::Computed("Masked", T::Boolean, &MaskedOrdinal, &StoreMasked), 0),
        VektPropRows::Defaulted(
            VektPropRows::Computed("MaskColor", T::Integer, &MaskColorOrdinal, &StoreMaskColor,
                                   [](const TCustomProp& prop) {
                                       auto& picture = static_cast<const TPictureProp&>(prop);
                                       // The mask colour is stored whenever there is a picture or
                                       // a link, so a linked picture keeps its colour after being
                                       // reloaded.
                                       return picture.HasPicture() || !picture.FLinkName.empty();
                                   }),
            0),
        VektPropRows::NoDefault<&TPictureProp::FLinkName>("LinkName", T::String),
        VektPropRows::Ordinal<&TPictureProp::FFastBuffer>("FastBuffer", T::Boolean, 0),
    };
    return table;
}

bool TPictureProp::IsBitmap() const {
    // With a decoded graphic its type decides. Otherwise the flag recorded by KeepEncodedOnly
    // decides.
    if (FGraphic) return dynamic_cast<const TBitmap*>(FGraphic.get()) != nullptr;
    return !FEncoded.empty() && FEncodedIsBitmap;
}

TSize TPictureProp::PictureSize() const {
    if (FGraphic) return TSize(FGraphic->Width(), FGraphic->Height());
    // FEncodedSize was recorded when the graphic was reduced to bytes.
    return FEncoded.empty() ? TSize() : FEncodedSize;
}

bool TPictureProp::Empty() const {
    TSize size = PictureSize();
    // A zero in either dimension counts as empty, as for a TUndecodedGraphic, which is always 0 by
    // 0.
    return size.Width <= 0 || size.Height <= 0;
}

bool TPictureProp::Masked() const {
    return FGraphic ? FGraphic->Transparent() : FMasked;
}

TColor TPictureProp::MaskColor() const {
    if (auto* bitmap = dynamic_cast<const TBitmap*>(FGraphic.get()))
        return bitmap->Empty() ? FMaskColor : bitmap->TransparentColor();
    return FMaskColor;
}

bool TPictureProp::FramesAllowed() const {
    return IsBitmap() || FFastBuffer;
}

void TPictureProp::Install(std::unique_ptr<TGraphic> graphic) {
    // Cleared first so the new graphic, or none, is the only picture. Passing none keeps the mask
    // flags and grid.
    FEncoded.clear();
    FGraphic = std::move(graphic);
    if (!FGraphic) return;
    FMasked = FGraphic->Transparent();
    if (auto* bitmap = dynamic_cast<const TBitmap*>(FGraphic.get())) {
        if (!bitmap->Empty()) FMaskColor = bitmap->TransparentColor();
    } else {
        // Only bitmaps keep a frame grid here; any other graphic is reset to 1 by 1.
        FColumns = FRows = 1;
    }
}

void TPictureProp::Failed(const std::exception_ptr& failure) {
    if (!failure) return;
    try {
        // Rethrown so that only Exception-derived failures go to the handler. Anything else, or
        // any failure with no handler, propagates.
        std::rethrow_exception(failure);
    } catch (const Exception& e) {
        if (!OnLoadError) throw;
        OnLoadError(*this, e);
    }
}

void TPictureProp::SetGraphic(const TGraphic* graphic) {
    // Clearing an absent picture, or any change to a read-only one, does nothing and sends no
    // notifications. The graphic is cloned, so the caller keeps ownership.
    if ((!graphic && !HasPicture()) || IsReadOnly()) return;
    DoBeforeChanged();
    Install(graphic ? graphic->Clone() : nullptr);
    DoChanged();
}

std::unique_ptr<TGraphic> TPictureProp::DecodedCopy() const {
    if (FGraphic) return FGraphic->Clone();
    if (FEncoded.empty()) return nullptr;
    std::unique_ptr<TGraphic> graphic = ReadPersistedGraphic(FEncoded);
    if (graphic) {
        // Reapplies the transparency recorded by KeepEncodedOnly to the freshly decoded copy.
        graphic->SetTransparent(FMasked);
        if (auto* bitmap = dynamic_cast<TBitmap*>(graphic.get()))
            bitmap->SetTransparentColor(FMaskColor);
    }
    return graphic;
}

void TPictureProp::KeepEncodedOnly() {
    // A fast-buffered picture keeps its pixels: that is what the buffer is for.
    if (!FGraphic || FFastBuffer) return;
    // These getters read FGraphic, so their values must be captured before it is reset. Afterwards
    // they fall back to these fields.
    FMasked = Masked();
    FMaskColor = MaskColor();
    FEncodedSize = PictureSize();
    FEncodedIsBitmap = IsBitmap();
    // FEncoded is filled before the reset, so HasPicture stays true throughout.
    FEncoded = WritePersistedGraphic(FGraphic.get());
    FGraphic.reset();
}

TSize TPictureProp::GetFrameSize() const {
    if (!HasPicture()) return TSize();
    TSize size = PictureSize();
    if (!FramesAllowed()) return size;
    // Integer division: 100 by 40 pixels in 3 columns and 2 rows gives 33 by 20 frames, and the
    // last pixel column is never in a frame.
    return TSize(size.Width / FColumns, size.Height / FRows);
}

TRect TPictureProp::GetFrameRect(int32_t frameIndex) const {
    if (!HasPicture()) return TRect();
    TSize size = PictureSize();
    TRect whole(0, 0, size.Width, size.Height);
    // With 3 by 2 frames of 33 by 20, frame 4 is column 1, row 1, giving (33,20)-(66,40). Frame 6
    // falls at row 2, outside the grid, and returns the whole picture.
    if (!FramesAllowed() || frameIndex < 0 || frameIndex / FColumns >= FRows) return whole;
    TSize frame = GetFrameSize();
    int32_t column = frameIndex % FColumns, row = frameIndex / FColumns;
    return TRect(column * frame.Width, row * frame.Height, (column + 1) * frame.Width,
                 (row + 1) * frame.Height);
}

namespace {

// The pixels of a transparent bitmap that are not its transparent colour, scaled onto rect.
TRegion MaskRegion(const TBitmap& bitmap, const TRect& rect) {
    // Only RGB is compared; the top byte of both the key and each pixel is masked off.
    uint32_t key = ColorToPixel(bitmap.TransparentColor()) & 0xFFFFFF;
    TRegionBuilder builder;
    std::vector<int32_t> spans;
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        const uint32_t* row = bitmap.ScanLine(y);
        spans.clear();
        // Runs of non-key pixels are recorded as start and end pairs, with the end exclusive.
        for (int32_t x = 0; x < bitmap.Width();) {
            if ((row[x] & 0xFFFFFF) == key) {
                ++x;
                continue;
            }
            int32_t start = x;
            while (x < bitmap.Width() && (row[x] & 0xFFFFFF) != key)
                ++x;
            spans.push_back(start);
            spans.push_back(x);
        }
        if (!spans.empty()) builder.AddRow(y, spans);
    }
    // Maps bitmap pixels onto rect. A 10-pixel-wide bitmap in a 20-pixel rect scales x by 2, then
    // offsets by rect.Left.
    return builder.Finish().Transformed(double(rect.Width()) / bitmap.Width(),
                                        double(rect.Height()) / bitmap.Height(), rect.Left,
                                        rect.Top);
}

} // namespace

const TGraphic* TPictureProp::DecodedGraphic() {
    if (!FGraphic) {
        if (FEncoded.empty()) return nullptr;
        // Needed again: decoded once and kept, or every repaint of the scheme that was left and
        // is shown again would decode it anew. The encoded bytes stay the stored form.
        std::unique_ptr<TGraphic> decoded;
        try {
            decoded = DecodedCopy();
        } catch (const Exception&) {
            return nullptr; // it was checked when it was read; what fails now draws nothing
        }
        if (!decoded) return nullptr;
        // Once decoded, the bytes are dropped, and the picture is no longer encoded-only.
        FGraphic = std::move(decoded);
        FEncoded.clear();
    }
    const TGraphic* graphic = FGraphic.get();
    if (graphic->Empty()) return nullptr;
    // Pictures read from a document decode their pixels on first access. Memory running out
    // then, or an image the back end cannot decode, draws nothing and leaves the canvas alone.
    try {
        if (auto* bitmap = dynamic_cast<const TBitmap*>(graphic)) bitmap->ScanLine(0);
        if (auto* jpeg = dynamic_cast<const TJPEGImage*>(graphic); jpeg && jpeg->Bitmap().Empty())
            return nullptr;
        if (auto* icon = dynamic_cast<const TIcon*>(graphic); icon && !icon->Picture())
            return nullptr;
    } catch (const EOutOfMemory&) {
        return nullptr;
    }
    return graphic;
}

void TPictureProp::DoChanged() {
    // Marks the cache stale, so the next buffered draw renders it again.
    FCacheStale = true;
    TCustomProp::DoChanged();
}

bool TPictureProp::Draw(TCanvas& canvas, const TRect& rect, bool useMask, int32_t frameIndex) {
    // No alpha buffer, so the fast path is never taken.
    return Draw(canvas, rect, nullptr, useMask, frameIndex);
}

bool TPictureProp::Draw(TCanvas& canvas, const TRect& rect, TAlphaBuffer* buffer, bool useMask,
                        int32_t frameIndex) {
    if (!HasPicture()) return false;
    // A picture exists but there is nowhere to draw it, which still counts as drawn.
    if (rect.IsEmpty()) return true;
    const TGraphic* graphic = DecodedGraphic();
    if (!graphic) return false;
    if (FFastBuffer && buffer) {
        if (!FCache) FCache = std::make_unique<TAlphaBuffer>();
        if (FCacheStale) {
            FCacheStale = false; // a graphic that cannot be cached is not tried at every paint
            FCache->CacheGraphic(graphic);
        }
        if (FCache->IsCached()) {
            TSize size = PictureSize();
            // 1 by 1 grids and negative frame indices use the whole picture as the source.
            TRect source = (FColumns <= 1 && FRows < 2) || frameIndex < 0
                               ? TRect(0, 0, size.Width, size.Height)
                               : GetFrameRect(frameIndex);
            // If the cached copy cannot be drawn, drawing falls through to the canvas path below.
            if (FCache->DrawCached(*buffer, rect, source)) return true;
        }
    }
    std::unique_ptr<TBitmap> frame;
    if (!(FColumns <= 1 && FRows <= 1) && frameIndex >= 0) {
        auto* bitmap = dynamic_cast<const TBitmap*>(graphic);
        if (!bitmap) return true; // frames of other graphics come from the cache alone
        TRect cell = GetFrameRect(frameIndex);
        if (cell.IsEmpty()) return true;
        // The cell is copied into its own bitmap because StretchDraw draws a whole graphic. Its
        // transparency is copied too, so the mask below applies to the frame.
        frame = std::make_unique<TBitmap>(cell.Width(), cell.Height(), bitmap->PixelFormat());
        for (int32_t y = 0; y < cell.Height(); ++y) {
            const uint32_t* source = bitmap->ScanLine(cell.Top + y) + cell.Left;
            std::copy(source, source + cell.Width(), frame->ScanLine(y));
        }
        frame->SetTransparent(bitmap->Transparent());
        frame->SetTransparentColor(bitmap->TransparentColor());
        graphic = frame.get();
    }
    // Clip changes are undone by RestoreState, so the canvas is left as it was found.
    int saved = canvas.SaveState();
    canvas.IntersectClipRect(rect);
    if (useMask)
        if (auto* bitmap = dynamic_cast<const TBitmap*>(graphic); bitmap && bitmap->Transparent())
            canvas.CombineClipRegion(MaskRegion(*bitmap, rect), roAnd);
    canvas.StretchDraw(rect, *graphic);
    canvas.RestoreState(saved);
    return true;
}

int64_t TPictureProp::MaskedOrdinal(const TCustomProp& prop) {
    return static_cast<const TPictureProp&>(prop).Masked();
}

void TPictureProp::StoreMasked(TCustomProp& prop, int64_t value) {
    auto& picture = static_cast<TPictureProp&>(prop);
    picture.FMasked = value != 0;
    // Also set on the graphic, because Masked() reads the graphic while there is one.
    if (picture.FGraphic) picture.FGraphic->SetTransparent(picture.FMasked);
}

int64_t TPictureProp::MaskColorOrdinal(const TCustomProp& prop) {
    return static_cast<const TPictureProp&>(prop).MaskColor();
}

void TPictureProp::StoreMaskColor(TCustomProp& prop, int64_t value) {
    auto& picture = static_cast<TPictureProp&>(prop);
    picture.FMaskColor = static_cast<TColor>(value);
    // Only bitmaps carry a transparent colour; for any other graphic the value is only stored.
    if (auto* bitmap = dynamic_cast<TBitmap*>(picture.FGraphic.get()))
        bitmap->SetTransparentColor(picture.FMaskColor);
}

TVariant TPictureProp::GetData(int) {
    // Encoded-only pictures return their bytes as they are, without decoding.
    if (!FEncoded.empty()) return TVariant::Bytes(FEncoded);
    return TVariant::Bytes(WritePersistedGraphic(FGraphic.get()));
}

void TPictureProp::SetData(int index, const TVariant& value) {
    if (!FLinkName.empty()) return; // a linked picture comes from its file
    const std::vector<uint8_t>& bytes = value.ByteArray();
    // A zero name length drops the picture, as ReadPersistedGraphic would return none for it.
    if (bytes.empty() || bytes[0] == 0) {
        SetGraphic(nullptr);
        return;
    }
    // Identical bytes change nothing and send no notifications. The comparison encodes the current
    // graphic.
    if (GetData(index).ByteArray() == bytes || IsReadOnly()) return;
    std::unique_ptr<TGraphic> graphic;
    std::exception_ptr failure;
    try {
        // On failure, graphic stays null, so the picture is dropped and the change is announced
        // before Failed reports or rethrows.
        graphic = ReadPersistedGraphic(bytes);
    } catch (const Exception&) {
        failure = std::current_exception();
    }
    DoBeforeChanged();
    Install(std::move(graphic));
    DoChanged();
    Failed(failure);
}

void TPictureProp::SetPublished(int index, const TVariant& value) {
    if (IsRowOf<&TPictureProp::FColumns>(index) || IsRowOf<&TPictureProp::FRows>(index)) {
        // Text values are trimmed and parsed as integers.
        int32_t count = value.IsString() ? StrToInt(Trim(value.AsString())) : value.AsInteger();
        // While a document is read FastBuffer (written after the grid) may not be set yet.
        TPropList* list = OwnerList();
        // Counts of 0 or less are refused, which keeps GetFrameSize from dividing by zero. The
        // grid is also refused where frames are not allowed, except while the list is loading.
        if (count <= 0 || (!FramesAllowed() && !(list && list->IsLoading()))) return;
        ChangeOrdinal(index, count);
        return;
    }
    if (IsRowOf<&TPictureProp::FFastBuffer>(index)) {
        if (!FEncoded.empty()) return; // not available while only the encoded bytes are kept
        TCustomProp::SetPublished(index, value);
        // Turning FastBuffer off frees the cache. It is rebuilt on the next buffered draw.
        if (!FFastBuffer) FCache.reset();
        return;
    }
    if (IsRowOf<&TPictureProp::FLinkName>(index)) {
        std::string name = value.AsString();
        // Setting the same name again, or setting it on a read-only picture, does nothing.
        if (name == FLinkName || IsReadOnly()) return;
        std::unique_ptr<TGraphic> graphic;
        std::exception_ptr failure;
        std::string path = name.empty() ? std::string() : ExpandProgramPath(name);
        if (!path.empty() && std::filesystem::exists(path)) { // a missing file drops the picture
            try {
                graphic = LoadGraphicFile(path);
            } catch (const Exception&) {
                failure = std::current_exception();
            }
        }
        DoBeforeChanged();
        FLinkName = name;
        // An empty name clears only the link and keeps the current picture. A non-empty one
        // installs the loaded graphic, or none if the file was missing or failed to load.
        if (!name.empty()) Install(std::move(graphic));
        DoChanged();
        Failed(failure);
        return;
    }
    // Every other row uses the base class behaviour.
    TCustomProp::SetPublished(index, value);
}
