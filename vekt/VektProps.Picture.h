#pragma once

// The picture property and the registry of graphic classes it reads pictures into. Part of
// VektProps.h, which is the header to include.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "vekt/VektProps.h"

class TAlphaBuffer;

// The graphic classes a picture can be read into, by the class name the persisted form
// carries. TBitmap and TMetafile are registered from the start; other decoders register
// themselves when the drawing layer has them.
using TGraphicFactory = std::function<std::unique_ptr<TGraphic>()>;
void RegisterGraphicClass(const std::string& className, TGraphicFactory factory);
std::unique_ptr<TGraphic> CreateGraphic(std::string_view className);

// A picture of a class this process accepts but cannot decode: it has no size and draws
// nothing, and its bytes are kept so that it is written back unchanged.
class TUndecodedGraphic : public TGraphic {
public:
    explicit TUndecodedGraphic(std::string className)
        : FClassName(std::move(className)) {}
    const char* ClassName() const override { return FClassName.c_str(); }
    int32_t Width() const override { return 0; }
    int32_t Height() const override { return 0; }
    void Draw(TCanvas&, const TRect&) const override {}
    void LoadFromBytes(std::span<const uint8_t> bytes) override {
        FBytes.assign(bytes.begin(), bytes.end());
    }
    std::vector<uint8_t> SaveToBytes() const override { return FBytes; }
    std::unique_ptr<TGraphic> Clone() const override {
        return std::make_unique<TUndecodedGraphic>(*this);
    }

private:
    std::string FClassName;
    std::vector<uint8_t> FBytes;
};

// The persisted picture form: the class name as a one-byte length (at most 63) and its
// characters, then the class's data ("TBitmap" and "TJPEGImage": a 4-byte size and that many
// bytes; "TMetafile": a 4-byte length that counts itself, then the metafile; "TIcon": an icon
// file image). A zero length is no picture (nullptr), and so is a class name no accepted class
// has. Sizes that do not fit the bytes raise EInvalidGraphic; nothing past the data is read.
std::unique_ptr<TGraphic> ReadPersistedGraphic(std::span<const uint8_t> bytes);
// The same form for a graphic; a single zero byte for none.
std::vector<uint8_t> WritePersistedGraphic(const TGraphic* graphic);
// A graphic from an image file, chosen by the file's extension. Raises EInvalidGraphic (or a
// file error) when it cannot be read; files larger than 64 MiB or not regular are refused.
std::unique_ptr<TGraphic> LoadGraphicFile(const std::string& fileName);
// A file name of a document expanded against the folder of the program.
std::string ExpandProgramPath(const std::string& fileName);

class TPictureProp : public TCustomProp {
public:
    using TOnLoadError = std::function<void(TPictureProp& picture, const Exception& error)>;

    TPictureProp(TPropList* list, const std::string& name, uint8_t style = 0);
    ~TPictureProp() override;
    const char* ClassName() const override { return "TPictureProp"; }

    // The graphic; none without a picture. A picture that keeps only its encoded bytes returns
    // none here (see DecodedCopy). Graphics read from a document or a file were checked whole
    // then, but bitmaps and JPEG images decode their pixels only when first drawn, so loading
    // a document costs the pictures' encoded bytes and no more.
    TGraphic* Graphic() const { return FGraphic.get(); }
    bool HasPicture() const { return FGraphic != nullptr || !FEncoded.empty(); }
    bool IsBitmap() const;
    // Replaces the graphic through the change protocol (a copy is kept); none drops it.
    void SetGraphic(const TGraphic* graphic);
    // The picture decoded: the graphic itself, or a decoded copy of the encoded bytes.
    std::unique_ptr<TGraphic> DecodedCopy() const;
    // Keeps only the encoded bytes until the picture is needed (pictures of inactive schemes).
    void KeepEncodedOnly();
    bool IsEncodedOnly() const { return !FEncoded.empty(); }
    // Pixel size of the picture; (0, 0) without one.
    TSize PictureSize() const;
    bool Empty() const;

    int32_t Columns() const { return FColumns; }
    void SetColumns(int32_t value) { SetPropValue("Columns", TVariant(value)); }
    int32_t Rows() const { return FRows; }
    void SetRows(int32_t value) { SetPropValue("Rows", TVariant(value)); }
    bool Masked() const;
    void SetMasked(bool value) { ChangeOrdinal(RowOf(&MaskedOrdinal), value); }
    TColor MaskColor() const;
    void SetMaskColor(TColor value) { ChangeOrdinal(RowOf(&MaskColorOrdinal), value); }
    const std::string& LinkName() const { return FLinkName; }
    // Loads the picture from that file (see ExpandProgramPath); a missing file drops it.
    void SetLinkName(const std::string& value) { SetPropValue("LinkName", TVariant(value)); }
    bool FastBuffer() const { return FFastBuffer; }
    void SetFastBuffer(bool value) { SetPropValue("FastBuffer", TVariant(value)); }

    // Frames: with Columns x Rows above 1 (bitmaps, or any graphic with FastBuffer), frame k is
    // the cell (k mod Columns, k div Columns); frames outside the grid give the whole picture.
    TSize GetFrameSize() const;
    TRect GetFrameRect(int32_t frameIndex) const;
    // Draws the picture (or one frame of it, a negative frameIndex the whole picture) stretched
    // over rect; with useMask a transparent bitmap is cut to the pixels that are not its
    // transparent colour. With FastBuffer and a buffer (the alpha buffer the control paints
    // through) the picture is copied from its cache into the buffer's pixels instead; the cache
    // is rendered on the first such draw after the picture changed. False when the picture
    // could not be drawn at all: none, or one whose pixels cannot be had (decoding failed or
    // ran out of memory); the canvas is then left alone.
    bool Draw(TCanvas& canvas, const TRect& rect, bool useMask, int32_t frameIndex = -1);
    bool Draw(TCanvas& canvas, const TRect& rect, TAlphaBuffer* buffer, bool useMask,
              int32_t frameIndex);
    // The FastBuffer cache, none while FastBuffer is off or before the first buffered draw.
    const TAlphaBuffer* Cache() const { return FCache.get(); }

    void DoChanged() override;

    // Where decoding failures go; without it they are raised again.
    TOnLoadError OnLoadError;

    std::string GetDisplayValue() override { return "(Picture)"; }
    const std::vector<TSubPropInfo>& Published() const override;

protected:
    // The Graphic row, the only Data row.
    TVariant GetData(int index) override;
    void SetData(int index, const TVariant& value) override;
    // The grid, FastBuffer and LinkName rows have rules of their own before the change.
    void SetPublished(int index, const TVariant& value) override;

private:
    // The Masked and MaskColor rows: the graphic's own transparency while there is one.
    static int64_t MaskedOrdinal(const TCustomProp& prop);
    static void StoreMasked(TCustomProp& prop, int64_t value);
    static int64_t MaskColorOrdinal(const TCustomProp& prop);
    static void StoreMaskColor(TCustomProp& prop, int64_t value);
    // Installs a graphic without notifications, taking its transparency into the flags.
    void Install(std::unique_ptr<TGraphic> graphic);
    // Hands a decoding failure, if there was one, to OnLoadError; without one raises it again.
    void Failed(const std::exception_ptr& failure);
    bool FramesAllowed() const;
    // The graphic, decoded and kept if only its bytes were; none when it cannot be had.
    const TGraphic* DecodedGraphic();

    std::unique_ptr<TGraphic> FGraphic;
    std::vector<uint8_t> FEncoded; // the persisted form while only it is kept
    TSize FEncodedSize;
    bool FEncodedIsBitmap = false;
    int32_t FColumns = 1;
    int32_t FRows = 1;
    bool FMasked = false;
    TColor FMaskColor = 0;
    std::string FLinkName;
    bool FFastBuffer = false;
    std::unique_ptr<TAlphaBuffer> FCache;
    bool FCacheStale = true; // the picture changed since the cache was rendered (or tried)
};
