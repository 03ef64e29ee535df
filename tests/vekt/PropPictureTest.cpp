/*
 * Tests the persisted picture format: a one-byte-length class name, then data of that class, read
 * by ReadPersistedGraphic and written by WritePersistedGraphic. It also tests TPictureProp, the
 * property that carries such a picture in a "Graphic" hex block of the text form. The helpers in
 * the unnamed namespace build these byte forms and text blocks by hand, so each case controls
 * every length field. The tests cover round trips, refusals with exact messages, and frames of a
 * bitmap grid. They also cover drawing through a recording canvas, pictures linked to files, and
 * pictures that stay encoded until drawn.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "PropText.h"
#include "platform/JpegImage.h"
#include "platform/Metafile.h"
#include "platform/RecordingCanvas.h"
#include "platform/SysUtils.h"
#include "vekt/VektBase.h"
#include "vekt/VektProps.h"

namespace {

using TBytes = std::vector<uint8_t>;

// Builds the class-name prefix of a persisted picture: one length byte, then the name's
// characters. For example, "TBitmap" gives 8 bytes, 7 followed by the seven letters. The length is
// cast to one byte, so only names under 256 characters are represented correctly.
TBytes Name(const std::string& className) {
    TBytes out(className.size() + 1);
    out[0] = static_cast<uint8_t>(className.size());
    std::copy(className.begin(), className.end(), out.begin() + 1);
    return out;
}

// Little-endian 32-bit value, lowest byte first; LE32(22) is {22, 0, 0, 0}.
TBytes LE32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// Takes a by value and appends b, so chains like Name(...) + LE32(...) + data read left to right
// and leave their operands unchanged.
TBytes operator+(TBytes a, const TBytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Opaque pixels with the green channel set from x and the blue channel from y, so the small test
// pictures differ from column to column and from row to row.
TBitmap Picture(int32_t width, int32_t height) {
    TBitmap bitmap(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            bitmap.ScanLine(y)[x] = 0xFF000000u | uint32_t(x * 30) << 8 | uint32_t(y * 50);
    return bitmap;
}

// An icon directory with one image of `image` bytes right after it.
TBytes Icon(const TBytes& image) {
    // The eight-byte entry is followed by the image size and the image offset. The offset is 22
    // because the 6-byte directory header and the 16-byte entry come before the image, so the
    // image starts right after them.
    TBytes entry = TBytes{16, 16, 0, 0, 1, 0, 32, 0} + LE32(uint32_t(image.size())) + LE32(22);
    return TBytes{0, 0, 1, 0, 1, 0} + entry + image;
}

// A 3 x 2 grey picture as the JPEG encoder writes it.
const TBytes kGreyJpeg{
    0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01,
    0x00, 0x01, 0x00, 0x00, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x10, 0x0B, 0x0C, 0x0E, 0x0C, 0x0A, 0x10,
    0x0E, 0x0D, 0x0E, 0x12, 0x11, 0x10, 0x13, 0x18, 0x28, 0x1A, 0x18, 0x16, 0x16, 0x18, 0x31, 0x23,
    0x25, 0x1D, 0x28, 0x3A, 0x33, 0x3D, 0x3C, 0x39, 0x33, 0x38, 0x37, 0x40, 0x48, 0x5C, 0x4E, 0x40,
    0x44, 0x57, 0x45, 0x37, 0x38, 0x50, 0x6D, 0x51, 0x57, 0x5F, 0x62, 0x67, 0x68, 0x67, 0x3E, 0x4D,
    0x71, 0x79, 0x70, 0x64, 0x78, 0x5C, 0x65, 0x67, 0x63, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x02,
    0x00, 0x03, 0x01, 0x01, 0x11, 0x00, 0xFF, 0xC4, 0x00, 0x14, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xC4, 0x00, 0x14,
    0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0x3F, 0xFF, 0xD9};

// About a hundred bytes of RLE bitmap whose header claims 16384 x 16384 pixels: read as
// claimed, a gigabyte each.
TBytes HostileRleBitmap() {
    // The pixel data is 8 pairs plus 8 more bytes, 24 in all, which matches the "24 bytes of RLE
    // data" in the expected refusal.
    TBytes data;
    for (int i = 0; i < 8; ++i)
        data.insert(data.end(), {255, 1});
    data.insert(data.end(), {0, 0, 10, 1, 0, 0, 0, 1});
    // The pixel offset is 62: the 14-byte file header (2 + 4 + 4 + 4) and the 40-byte info header
    // make 54, and two 4-byte palette entries make 62. The whole bitmap is 62 + 24 = 86 bytes.
    TBytes header = TBytes{'B', 'M'} + LE32(62 + uint32_t(data.size())) + LE32(0) + LE32(62) +
                    LE32(40) + LE32(16384) + LE32(16384) + TBytes{1, 0, 8, 0} + LE32(1) +
                    LE32(uint32_t(data.size())) + LE32(3780) + LE32(3780) + LE32(2) + LE32(0);
    return header + LE32(0) + LE32(0xFFFFFF) + data;
}

// A persisted picture as the text form writes it, in a property block of that name.
std::string PictureBlock(const std::string& name, const TBytes& persisted,
                         const std::string& indent = "") {
    // Upper-case hex with two digits per byte, so a 98-byte persisted picture gives 196 digits.
    std::string hex;
    for (uint8_t b : persisted)
        hex += Format("%02X", b);
    std::string text = indent + "property " + name + "\r\n" + indent + "  Graphic = {\r\n";
    // Writes 64 digits (32 bytes) per line, and puts " }" on the last line. For example, 196
    // digits take 4 lines of 64, 64, 64 and 4 digits.
    for (size_t at = 0; at < hex.size(); at += 64)
        text += indent + "    " + hex.substr(at, 64) + (at + 64 >= hex.size() ? " }" : "") + "\r\n";
    return text + indent + "end\r\n";
}

std::string TempFile(const std::string& name, const TBytes& bytes) {
    // The process id in the file name keeps concurrent test runs from sharing a file.
    std::string path = (std::filesystem::temp_directory_path() /
                        ("props-" + std::to_string(::getpid()) + "-" + name))
                           .string();
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

} // namespace

// Each case reads the persisted bytes, checks the class and width it decoded, and writes it back.
// The result must be the same bytes, or the normalised form in written when that is not empty.
TEST(PersistedPicture, EveryClassReadsAndWritesBack) {
    TBitmap bitmap = Picture(3, 2);
    TBytes bmp = bitmap.SaveToBytes();
    const TBytes& jpeg = kGreyJpeg;
    TBytes emf{1, 2, 3, 4, 5};
    TBytes icon = Icon({9, 8, 7, 6});
    struct Case {
        const char* name;
        TBytes bytes;
        const char* className;
        int32_t width;
        TBytes written; // empty: the bytes themselves
    } cases[] = {
        {"bitmap", Name("TBitmap") + LE32(uint32_t(bmp.size())) + bmp, "TBitmap", 3, {}},
        {"empty bitmap", Name("TBitmap") + LE32(0), "TBitmap", 0, {}},
        {"jpeg decoded, bytes kept",
         Name("TJPEGImage") + LE32(uint32_t(jpeg.size())) + jpeg,
         "TJPEGImage",
         3,
         {}},
        {"metafile length counts itself", Name("TMetafile") + LE32(9) + emf, "TMetafile", 0, {}},
        {"empty metafile", Name("TMetafile") + LE32(3), "TMetafile", 0,
         Name("TMetafile") + LE32(4)},
        {"icon ends after its last image", Name("TIcon") + icon + TBytes{0xEE, 0xEE}, "TIcon", 16,
         Name("TIcon") + icon},
        {"further class by name",
         Name("TdxPNGImage") + TBytes{0x89, 'P', 'N', 'G'},
         "TdxPNGImage",
         0,
         {}},
        {"bytes after a bitmap are not read", Name("TBitmap") + LE32(0) + TBytes{1, 2, 3},
         "TBitmap", 0, Name("TBitmap") + LE32(0)},
    };
    // ASSERT stops the test at the first case that gives no graphic, before the dereferences below
    // could run on null.
    for (const Case& c : cases) {
        std::unique_ptr<TGraphic> graphic = ReadPersistedGraphic(c.bytes);
        ASSERT_TRUE(graphic) << c.name;
        EXPECT_STREQ(graphic->ClassName(), c.className) << c.name;
        EXPECT_EQ(graphic->Width(), c.width) << c.name;
        EXPECT_EQ(WritePersistedGraphic(graphic.get()), c.written.empty() ? c.bytes : c.written)
            << c.name;
    }
    // A zero-length class name, or a class the reader does not know, reads as no picture rather
    // than an error. Writing no picture gives that single zero byte.
    EXPECT_EQ(ReadPersistedGraphic(TBytes{0}), nullptr);
    EXPECT_EQ(ReadPersistedGraphic(Name("TFancyImage") + LE32(0)), nullptr);
    EXPECT_EQ(WritePersistedGraphic(nullptr), TBytes{0});
}

TEST(PersistedPicture, RefusesSizesThatDoNotFit) {
    // A name length of 64 is refused on its own; the 64 characters that follow it are not looked
    // at.
    TBytes longName = TBytes{64} + TBytes(64, 'T');
    struct Case {
        TBytes bytes;
        const char* message;
    } cases[] = {
        {longName, "Picture class name of 64 characters"},
        {TBytes{7, 'T', 'B', 'i'}, "Picture data ends inside the class name"},
        {Name("TBitmap") + TBytes{1, 0}, "Picture data of TBitmap ends inside its size"},
        {Name("TBitmap") + LE32(100) + TBytes{'B', 'M', 0},
         "Picture data of TBitmap claims 100 bytes, 3 are left"},
        {Name("TJPEGImage") + LE32(0xFFFFFFFFu),
         "Picture data of TJPEGImage claims 4294967295 bytes, 0 are left"},
        {Name("TJPEGImage") + LE32(4) + TBytes{0xFF, 0xD8, 0xFF, 0xD9},
         "JPEG image is not valid: JPEG datastream contains no image (at byte 4)"},
        {Name("TMetafile") + LE32(10) + TBytes{1},
         "Picture data of TMetafile claims 6 bytes, 1 are left"},
        {Name("TBitmap") + LE32(2) + TBytes{'X', 'X'}, "Bitmap data does not start with \"BM\""},
        {Name("TIcon") + TBytes{0, 0, 1, 0, 5, 0},
         "Icon directory of 5 images does not fit 6 bytes"},
        {Name("TIcon") + TBytes{0, 0, 1, 0, 1, 0} + TBytes(8, 0) + LE32(100) + LE32(22),
         "Icon image 0 lies outside the 22 bytes of the icon"},
        {Name("TIcon") + TBytes{1, 2, 3}, "Icon data has no icon directory"},
    };
    // Every case must throw EInvalidGraphic with exactly this message; returning normally is a
    // failure.
    for (const Case& c : cases) {
        try {
            ReadPersistedGraphic(c.bytes);
            ADD_FAILURE() << c.message << ": no error";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

// SaveText writes LF line ends, as the rfind and find checks show, while the loader is given CR LF
// through CrLfText. Mask colour 0x123456 is written in decimal as 1193046. A second save after the
// round trip must give the same text.
TEST(PictureProp, TextFormRoundTripAndDecodingFailures) {
    TPropList source, target;
    auto* picture = new TPictureProp(&source, "Picture");
    TBitmap bitmap = Picture(4, 3);
    picture->SetGraphic(&bitmap);
    picture->SetMaskColor(0x123456);
    picture->SetMasked(true);
    std::string text = SaveText(source);
    EXPECT_EQ(text.rfind("property Picture\n  Graphic = {\n", 0), 0u);
    EXPECT_NE(text.find("  Masked = True\n  MaskColor = 1193046\n"), std::string::npos);
    auto* copy = new TPictureProp(&target, "Picture");
    LoadText(target, CrLfText(text));
    ASSERT_TRUE(copy->Graphic());
    EXPECT_EQ(copy->PictureSize(), TSize(4, 3));
    EXPECT_TRUE(copy->Masked());
    EXPECT_EQ(copy->MaskColor(), 0x123456);
    EXPECT_EQ(SaveText(target), text);

    // A picture that does not decode: raised with its place, or handed to the hook.
    std::string bad = "property Picture\r\n  Graphic = {\r\n  07544269746D6170FF }\r\nend\r\n";
    try {
        LoadText(target, bad);
        ADD_FAILURE() << "no error";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), "Picture data of TBitmap ends inside its size (property "
                               "Picture.Graphic, line 3)");
    }
    // A load that fails on the picture leaves the property without a picture.
    EXPECT_FALSE(copy->HasPicture());
    std::vector<std::string> errors;
    // A picture is set again so the hook case below can show that a failed decode clears it too.
    copy->SetGraphic(&bitmap);
    copy->OnLoadError = [&](TPictureProp&, const Exception& e) { errors.push_back(e.Message()); };
    // With OnLoadError set, the error goes to the hook once and is not raised, and the load goes
    // on to the Tag line after the block.
    LoadText(target, bad + "Tag = 1\r\n");
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_FALSE(copy->HasPicture());
}

// An 8 x 4 bitmap in 4 columns and 2 rows gives 2 x 2 frames. Frame n lies in column n % 4 and row
// n / 4, so frame 5 is column 1, row 1: (2,2,4,4). Frame numbers outside 0..7, such as 8 or -1,
// give the whole picture.
TEST(PictureProp, FramesOfABitmap) {
    TPictureProp picture(nullptr, "Picture");
    TBitmap bitmap = Picture(8, 4);
    picture.SetGraphic(&bitmap);
    picture.SetColumns(4);
    picture.SetRows(2);
    picture.SetColumns(0); // ignored
    EXPECT_EQ(picture.GetFrameSize(), TSize(2, 2));
    struct Case {
        int32_t frame;
        TRect rect;
    } cases[] = {{0, TRect(0, 0, 2, 2)},
                 {5, TRect(2, 2, 4, 4)},
                 {7, TRect(6, 2, 8, 4)},
                 {8, TRect(0, 0, 8, 4)},
                 {-1, TRect(0, 0, 8, 4)}};
    for (const Case& c : cases)
        EXPECT_EQ(picture.GetFrameRect(c.frame), c.rect) << c.frame;

    TRecordingCanvas canvas;
    // Frame 5 alone is drawn: the log shows a 2 x 2 bitmap stretched over the 20 x 20 target,
    // inside a clip that is saved and then restored.
    picture.Draw(canvas, TRect(10, 10, 30, 30), false, 5);
    EXPECT_EQ(canvas.Log(false), "SaveState()\nIntersectClipRect(10,10,30,30)\n"
                                 "StretchDraw(10,10,30,30,TBitmap 2x2)\nRestoreState(1)\n");

    TMetafile metafile;
    metafile.SetSize(10, 10);
    // Setting a graphic that is not a bitmap resets the grid to one column, and later column
    // counts are ignored.
    picture.SetGraphic(&metafile); // not a bitmap: the grid goes
    EXPECT_EQ(picture.Columns(), 1);
    picture.SetColumns(3);
    EXPECT_EQ(picture.Columns(), 1);
    picture.SetFastBuffer(true); // any graphic may have frames then
    picture.SetColumns(2);
    // With FastBuffer on, the 10 x 10 metafile in 2 columns has frames of 10 / 2 = 5 by 10.
    EXPECT_EQ(picture.GetFrameSize(), TSize(5, 10));

    // FastBuffer is written after the grid: reading must not lose the grid of such a picture.
    TPropList list;
    // This list gets its properties before loading, and the text comes from a separate source
    // list; only the loaded list is checked.
    auto* loaded = new TPictureProp(&list, "Picture");
    TPropList source;
    auto* original = new TPictureProp(&source, "Picture");
    original->SetGraphic(&metafile);
    original->SetFastBuffer(true);
    original->SetColumns(2);
    LoadText(list, CrLfText(SaveText(source)));
    EXPECT_EQ(loaded->Columns(), 2);
    EXPECT_TRUE(loaded->FastBuffer());
}

// The left pixel has the transparent colour, so at twice the size only the right half, x 12..14 of
// the 10..14 target, stays in the clip region. The whole bitmap is then stretched over the target
// inside that clip.
TEST(PictureProp, MaskedBitmapsAreCutToTheirPixels) {
    // A 2 x 1 bitmap whose left pixel is the transparent magenta, drawn at twice its size.
    TBitmap bitmap(2, 1);
    bitmap.ScanLine(0)[0] = 0xFFFF00FF;
    bitmap.ScanLine(0)[1] = 0xFFFF0000;
    bitmap.SetTransparentColor(clFuchsia);
    TPictureProp picture(nullptr, "Picture");
    picture.SetGraphic(&bitmap);
    picture.SetMasked(true);
    TRecordingCanvas canvas;
    picture.Draw(canvas, TRect(10, 10, 14, 12), true);
    EXPECT_EQ(canvas.Log(false), "SaveState()\nIntersectClipRect(10,10,14,12)\n"
                                 "CombineClipRegion([(12,10,14,12)], roAnd)\n"
                                 "StretchDraw(10,10,14,12,TBitmap 2x1)\nRestoreState(1)\n");
}

// A linked picture is loaded from its file, stores LinkName instead of Graphic, and ignores
// Graphic values. A missing file leaves no picture. A file that does not decode raises
// EInvalidGraphic and keeps the name. A device with no end raises EFOpenError instead of being
// read.
TEST(PictureProp, LinkedFilesAndEncodedOnlyPictures) {
    TBitmap bitmap = Picture(5, 4);
    std::string good = TempFile("good.bmp", bitmap.SaveToBytes());
    std::string junk = TempFile("junk.bmp", {'n', 'o', 't', ' ', 'b', 'm', 'p'});
    TPropList list;
    auto* picture = new TPictureProp(&list, "Picture");
    picture->SetLinkName(good);
    ASSERT_TRUE(picture->HasPicture());
    EXPECT_EQ(picture->PictureSize(), TSize(5, 4));
    EXPECT_FALSE(picture->IsSubPropStored("Graphic")); // the file carries it
    EXPECT_TRUE(picture->IsSubPropStored("LinkName"));
    picture->SetPropValue("Graphic", TVariant()); // a linked picture ignores Graphic
    EXPECT_TRUE(picture->HasPicture());

    picture->SetLinkName(good + ".missing");
    EXPECT_FALSE(picture->HasPicture());
    EXPECT_THROW(picture->SetLinkName(junk), EInvalidGraphic);
    EXPECT_EQ(picture->LinkName(), junk);
    EXPECT_FALSE(picture->HasPicture());
    EXPECT_THROW(picture->SetLinkName("/dev/zero"), EFOpenError); // never read endlessly
    EXPECT_EQ(ExpandProgramPath("/a/b/../c.bmp"), "/a/c.bmp");
    // A backslash in a relative path is taken as a separator, so the result ends in the file name.
    EXPECT_EQ(std::filesystem::path(ExpandProgramPath("pics\\plan.bmp")).filename(), "plan.bmp");
    std::filesystem::remove(good);
    std::filesystem::remove(junk);

    // KeepEncodedOnly drops the decoded graphic and keeps the encoded bytes. The picture still
    // reports its size, returns the same Graphic bytes and can be drawn.
    TPictureProp stored(nullptr, "Picture");
    stored.SetGraphic(&bitmap);
    TVariant bytes = stored.GetPropValue("Graphic");
    stored.KeepEncodedOnly();
    EXPECT_EQ(stored.Graphic(), nullptr);
    EXPECT_TRUE(stored.HasPicture());
    EXPECT_EQ(stored.PictureSize(), TSize(5, 4));
    EXPECT_EQ(stored.GetPropValue("Graphic"), bytes);
    TRecordingCanvas canvas;
    stored.Draw(canvas, TRect(0, 0, 5, 4), false);
    EXPECT_NE(canvas.Log(false).find("StretchDraw(0,0,5,4,TBitmap 5x4)"), std::string::npos);
}

// The bitmap header claims far more pixels than its 24 RLE bytes can paint, and it must be refused
// from the header alone. Six such pictures in one list each go to their own hook, and no picture
// is kept.
TEST(PictureProp, HostileHeadersAreRefusedBeforeAnythingIsAllocated) {
    TBytes bmp = HostileRleBitmap();
    ASSERT_LT(bmp.size(), 100u);
    TBytes persisted = Name("TBitmap") + LE32(uint32_t(bmp.size())) + bmp;
    const std::string refused = "Bitmap image is not valid: 16384 x 16384 pixels are more than "
                                "the 24 bytes of RLE data at offset 62 can paint (3060)";

    // Six in one list, each reported to its hook; none is installed.
    TPropList list;
    std::vector<TPictureProp*> pictures;
    std::vector<std::string> errors;
    std::string text;
    for (int i = 1; i <= 6; ++i) {
        std::string name = "Picture" + std::to_string(i);
        pictures.push_back(new TPictureProp(&list, name));
        pictures.back()->OnLoadError = [&](TPictureProp& p, const Exception& e) {
            errors.push_back(p.Name() + ": " + e.Message());
        };
        text += PictureBlock(name, persisted);
    }
    LoadText(list, text);
    ASSERT_EQ(errors.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        // rfind at 0 checks that the message starts with the property's name and the refusal;
        // anything after that is not compared.
        EXPECT_EQ(errors[i].rfind("Picture" + std::to_string(i + 1) + ": " + refused, 0), 0u)
            << errors[i];
        EXPECT_FALSE(pictures[i]->HasPicture()) << errors[i];
    }

    // A document with six such backgrounds: without a hook the first aborts the load, saying
    // where it is.
    std::string document = "document Document\r\n  ID = 1\r\n  Version = 170\r\n"
                           "  object Layer1: TVektLayer\r\n    ID = 2\r\n  end\r\n";
    for (int i = 1; i <= 6; ++i)
        document += "  object Scheme" + std::to_string(i) +
                    ": TVektScheme\r\n    ID = " + std::to_string(i + 2) + "\r\n" +
                    PictureBlock("Picture", persisted, "    ") + "  end\r\n";
    document += "end\r\n";
    TVektPanel panel;
    TMemoryStream stream;
    try {
        // Without hooks, the first bad picture stops LoadFromStream with the error.
        panel.LoadFromStream(WriteText(stream, document), TVektPanel::lmReplace);
        ADD_FAILURE() << "the document loaded";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), refused + " (property Picture.Graphic, line 14)");
    }
}

// For each class, the text the engine writes is read back into a new list. The picture must report
// its size, write back the same text and Graphic bytes, and stay undecoded until it is drawn.
TEST(PictureProp, LoadedPicturesStayEncodedUntilDrawn) {
    TBitmap original = Picture(5, 4);
    TBytes bmp = original.SaveToBytes();
    struct Case {
        const char* name;
        TBytes persisted;
        TSize size;
        bool (*decoded)(const TGraphic&);
    } cases[] = {
        {"bitmap", Name("TBitmap") + LE32(uint32_t(bmp.size())) + bmp, TSize(5, 4),
         [](const TGraphic& g) { return dynamic_cast<const TBitmap&>(g).Decoded(); }},
        {"JPEG", Name("TJPEGImage") + LE32(uint32_t(kGreyJpeg.size())) + kGreyJpeg, TSize(3, 2),
         [](const TGraphic& g) { return dynamic_cast<const TJPEGImage&>(g).Decoded(); }},
    };
    for (const Case& c : cases) {
        // The text as the engine writes it (a bitmap's mask colour included), read back.
        TPropList source, list;
        // Only a property named Picture has to exist in source for the block to load; the pointer
        // is not needed.
        new TPictureProp(&source, "Picture");
        LoadText(source, PictureBlock("Picture", c.persisted));
        std::string text = CrLfText(SaveText(source));
        auto* picture = new TPictureProp(&list, "Picture");
        LoadText(list, text);
        ASSERT_TRUE(picture->Graphic()) << c.name;
        const TGraphic& graphic = *picture->Graphic();
        EXPECT_EQ(picture->PictureSize(), c.size) << c.name;
        EXPECT_EQ(CrLfText(SaveText(list)), text) << c.name << ": written back byte for byte";
        EXPECT_EQ(picture->GetPropValue("Graphic"), TVariant::Bytes(c.persisted)) << c.name;
        // Loading, reading the size and saving all work from the encoded bytes alone.
        EXPECT_FALSE(c.decoded(graphic)) << c.name << ": loading and saving need no pixels";

        TRecordingCanvas canvas;
        picture->Draw(canvas, TRect(0, 0, 10, 10), false);
        // Drawing is what decodes the pixels; the same graphic object now reports itself decoded.
        EXPECT_TRUE(c.decoded(graphic)) << c.name << ": drawing decodes";
    }

    // A bitmap's mask colour is its bottom-left pixel until one is set; it is known without
    // decoding, and written back as before.
    TPropList list;
    auto* picture = new TPictureProp(&list, "Picture");
    // The bitmap case's persisted bytes, with no mask colour set in the text.
    LoadText(list, PictureBlock("Picture", cases[0].persisted));
    // The mask colour read without decoding must equal the one the original bitmap reports.
    EXPECT_EQ(picture->MaskColor(), original.TransparentColor());
    EXPECT_FALSE(dynamic_cast<const TBitmap&>(*picture->Graphic()).Decoded());
}
