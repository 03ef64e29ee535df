/*
 * Tests the picture control's model on a real panel. Helpers create controls on the panel's active
 * layer and scheme, save the whole panel through a filer in text or binary form, and load text or
 * binary bytes back with lmReplace, so a round trip is checked by comparing saved strings. Pixels
 * makes bitmaps whose pixels all differ, and PictureDocument builds a text document whose first
 * picture carries arbitrary persisted Graphic bytes. The tests cover defaults and both save forms,
 * AutoSize following one frame, hit testing and the nine default link points, and passing a broken
 * picture to the panel's OnPropLoadError handler.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ControlTestUtil.h"
#include "PropText.h"
#include "platform/Bitmap.h"
#include "platform/Metafile.h"
#include "platform/SysUtils.h"
#include "vekt/VektPicture.h"

// The picture control's model: properties and storage, AutoSize, hit testing, link points and
// pictures that fail to load. Its pixels are PicturePaintTest.cpp.

namespace {

// Every pixel is opaque, with 40 added per column in the second byte and 60 per row in the low
// byte, so neighbouring pixels differ; for example (2, 1) is 0xFF00503C.
TBitmap Pixels(int32_t width, int32_t height) {
    TBitmap bitmap(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            bitmap.ScanLine(y)[x] = 0xFF000000u | uint32_t(x * 40) << 8 | uint32_t(y * 60);
    return bitmap;
}

// Placing the control on the active layer and scheme is what lets SaveToFiler write it and
// FindControlAtPoint find it.
TVektPicture* NewPicture(TVektPanel& panel) {
    return TVektControl::New<TVektPicture>(&panel, panel.ActiveLayer(), panel.ActiveScheme());
}

// SaveAsBinary is set before the filer is created, so one panel can be saved in both forms in
// turn; the stream's whole contents come back as a string.
std::string Save(TVektPanel& panel, bool binary) {
    TMemoryStream stream;
    panel.SaveAsBinary = binary;
    std::unique_ptr<TVektFiler> filer = panel.CreateFiler(stream, ppSave, false);
    panel.SaveToFiler(*filer, false);
    return StreamText(stream);
}

// Used for both forms, because the round-trip test loads text and binary bytes alike through this
// one call.
void Load(TVektPanel& panel, const std::string& bytes) {
    TMemoryStream stream;
    panel.LoadFromStream(WriteText(stream, bytes), TVektPanel::lmReplace);
}

// The hex lines of a persisted picture in a Graphic value, as the text form writes them.
std::string GraphicLines(const std::vector<uint8_t>& persisted, const std::string& indent) {
    // Each byte becomes two upper-case hex digits, cut into lines of 64 digits (32 bytes) under
    // the indent plus two spaces; " }" closes the last line. The 13 truncated bytes give 26
    // digits, so a single line ends in " }".
    std::string hex;
    for (uint8_t b : persisted)
        hex += Format("%02X", b);
    std::string text = indent + "Graphic = {\r\n";
    for (size_t at = 0; at < hex.size(); at += 64)
        text += indent + "  " + hex.substr(at, 64) + (at + 64 >= hex.size() ? " }" : "") + "\r\n";
    return text;
}

// A document with one picture control of that persisted picture.
std::string PictureDocument(const std::vector<uint8_t>& persisted) {
    // Broken is 5000 units square and holds the given Picture; After follows it in the same
    // scheme, so a test can tell whether reading went on past a failed property. The load-error
    // test looks them up by IDs 4 and 5.
    return "document D\r\n  ID = 1\r\n  Version = 170\r\n"
           "  object Layer1: TVektLayer\r\n    ID = 2\r\n  end\r\n"
           "  object Scheme1: TVektScheme\r\n    ID = 3\r\n"
           "    object Broken: TVektPicture\r\n      Height = 5000\r\n      ID = 4\r\n"
           "      Layer = Layer1\r\n      Left = 0\r\n"
           "      property Picture\r\n" +
           GraphicLines(persisted, "        ") +
           "      end\r\n      Top = 0\r\n      Width = 5000\r\n    end\r\n"
           "    object After: TVektPicture\r\n      Height = 1000\r\n      ID = 5\r\n"
           "      Layer = Layer1\r\n      Left = 0\r\n      Top = 0\r\n      Width = 1000\r\n"
           "    end\r\n  end\r\nend\r\n";
}

} // namespace

TEST(Picture, ADocumentWithPicturesRoundTripsInBothForms) {
    TVektPanel panel;
    TVektPicture* plain = NewPicture(panel);
    EXPECT_EQ(plain->Width(), 1);
    EXPECT_EQ(plain->Height(), 1);
    EXPECT_TRUE(plain->Visible());
    EXPECT_EQ(plain->CursorInCreate(), 11);
    EXPECT_EQ(SaveText(*plain).find("AutoSize"), std::string::npos); // defaults are not written
    EXPECT_EQ(SaveText(*plain).find("FrameIndex"), std::string::npos);

    // An 8x4 bitmap in a 4x2 grid makes 2x2-pixel frames; FrameIndex -1, AutoSize and the mask are
    // changed from their defaults, so each must be written out.
    TVektPicture* frames = NewPicture(panel);
    TBitmap grid = Pixels(8, 4);
    frames->Picture()->SetGraphic(&grid);
    frames->Picture()->SetColumns(4);
    frames->Picture()->SetRows(2);
    frames->Picture()->SetMaskColor(clFuchsia);
    frames->Picture()->SetMasked(true);
    frames->SetFrameIndex(-1);
    frames->SetAutoSize(true);
    frames->SetTransparency(30);
    TVektPicture* buffered = NewPicture(panel);
    TMetafile metafile;
    metafile.SetSize(3, 3);
    buffered->Picture()->SetGraphic(&metafile);
    buffered->Picture()->SetFastBuffer(true);
    buffered->SetFrameIndex(2);

    // The expected text places AutoSize straight after the class line and before FrameIndex, so
    // the write order is checked as well as the values.
    std::string text = Save(panel, false);
    EXPECT_NE(text.find(": TVektPicture\r\n      AutoSize = True\r\n      FrameIndex = -1\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("        FastBuffer = True\r\n"), std::string::npos) << text;

    // Text must reload to identical text, and binary must reload to both identical text and
    // identical binary, so neither form drops or reorders a property.
    TVektPanel copy;
    Load(copy, text);
    EXPECT_EQ(Save(copy, false), text);
    std::string binary = Save(copy, true);
    TVektPanel fromBinary;
    Load(fromBinary, binary);
    EXPECT_EQ(Save(fromBinary, false), text);
    EXPECT_EQ(Save(fromBinary, true), binary);

    // The ID taken from the original panel finds the control after two round trips, which shows
    // IDs survive both forms.
    auto* loaded = dynamic_cast<TVektPicture*>(fromBinary.FindByID(frames->ID()));
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->AutoSize());
    // Frame size is picture size divided by the grid: 8/4 columns by 4/2 rows gives 2x2.
    EXPECT_EQ(loaded->Picture()->PictureSize(), TSize(8, 4));
    EXPECT_EQ(loaded->Picture()->GetFrameSize(), TSize(2, 2));
    EXPECT_TRUE(loaded->Picture()->Masked());
    // As stored (AutoSize is written before the size, which must not be locked out), and not
    // fitted again by the load.
    EXPECT_EQ(loaded->Width(), 2000);
    // The loaded control keeps the width lock that AutoSize imposes, and 2000 is the 2-pixel frame
    // at 1000 units a pixel.
    EXPECT_TRUE(loaded->PropWidth()->IsReadOnly());
}

TEST(Picture, AutoSizeTakesTheSizeOfOneFrame) {
    TVektPanel panel;
    TVektPicture* picture = NewPicture(panel);
    // With 2 columns and 1 row, the 64x32 bitmap makes 32x32 frames, which become 32000x32000
    // units once AutoSize is on.
    TBitmap bitmap = Pixels(64, 32);
    picture->Picture()->SetGraphic(&bitmap);
    picture->Picture()->SetColumns(2);
    EXPECT_EQ(picture->Width(), 1); // nothing follows the picture without AutoSize

    picture->SetAutoSize(true);
    EXPECT_EQ(picture->Width(), 32000);
    EXPECT_EQ(picture->Height(), 32000);
    EXPECT_TRUE(picture->PropWidth()->IsReadOnly());
    EXPECT_TRUE(picture->PropHeight()->IsReadOnly());
    picture->SetWidth(5000); // refused
    EXPECT_EQ(picture->Width(), 32000);

    // The changes apply in order to one picture, so each expected size follows the state left by
    // the one before. Four rows make the frame 32x8 (32000x8000). A 10x6 bitmap in the kept 2x4
    // grid gives 10/2=5 by 6/4=1 (5000x1000). Removing the graphic, or setting a metafile with no
    // pixels, leaves that size unchanged.
    struct Change {
        const char* name;
        void (*change)(TVektPicture&);
        TSize size; // document units afterwards
    } changes[] = {
        {"more rows: a lower frame", [](TVektPicture& p) { p.Picture()->SetRows(4); },
         TSize(32000, 8000)},
        {"a new bitmap keeps the grid",
         [](TVektPicture& p) {
             TBitmap other = Pixels(10, 6);
             p.Picture()->SetGraphic(&other);
         },
         TSize(5000, 1000)},
        {"no picture keeps the size", [](TVektPicture& p) { p.Picture()->SetGraphic(nullptr); },
         TSize(5000, 1000)},
        {"a picture without pixels keeps it too",
         [](TVektPicture& p) {
             TMetafile empty;
             p.Picture()->SetGraphic(&empty);
         },
         TSize(5000, 1000)},
    };
    for (const Change& c : changes) {
        c.change(*picture);
        EXPECT_EQ(TSize(picture->Width(), picture->Height()), c.size) << c.name;
        // Height stays read-only through every change, because AutoSize is still on.
        EXPECT_TRUE(picture->PropHeight()->IsReadOnly()) << c.name;
    }

    // Turning AutoSize off releases the lock, and an explicit width is accepted again.
    picture->SetAutoSize(false);
    EXPECT_FALSE(picture->PropWidth()->IsReadOnly());
    picture->SetWidth(7000);
    EXPECT_EQ(picture->Width(), 7000);
}

TEST(Picture, HitTestingAndLinkPoints) {
    struct Case {
        const char* name;
        bool picture, editMode, hit;
    } cases[] = {
        {"a picture in run mode", true, false, true},
        {"no picture in run mode", false, false, false},
        {"no picture in edit mode", false, true, true},
        {"a picture in edit mode", true, true, true},
    };
    TBitmap bitmap = Pixels(2, 2);
    // A fresh panel for each case, so the edit mode and the single control do not carry over
    // between cases.
    for (const Case& c : cases) {
        TVektPanel panel;
        panel.SetEditMode(c.editMode);
        TVektPicture* picture = NewPicture(panel);
        // 10000 units cover pixels 0 to 9 at 1000 units a pixel, so (5, 5) lies inside and x = 10
        // lies just past the right edge.
        picture->SetDocRect(TRect(0, 0, 10000, 10000));
        if (c.picture) picture->Picture()->SetGraphic(&bitmap);
        EXPECT_EQ(picture->IsPointInside(5, 5), c.hit) << c.name;
        EXPECT_EQ(panel.ActiveScheme()->FindControlAtPoint(5, 5), c.hit ? picture : nullptr)
            << c.name;
        EXPECT_FALSE(picture->IsPointInside(10, 5)) << c.name << ": right edge is outside";
    }

    TVektPanel panel;
    TVektPicture* picture = NewPicture(panel);
    picture->SetDocRect(TRect(0, 0, 11000, 7000)); // the last pixel inside: (10000, 6000)
    // The expected order runs clockwise from the top-left corner through the edge midpoints and
    // ends at the centre; midpoints are half the last pixel's position, so 10000 gives 5000 and
    // 6000 gives 3000.
    ASSERT_EQ(picture->GetDefaultLinkPointCount(), 9);
    const TPoint expected[9] = {{0, 0},       {5000, 0}, {10000, 0}, {10000, 3000}, {10000, 6000},
                                {5000, 6000}, {0, 6000}, {0, 3000},  {5000, 3000}};
    for (int i = 0; i < 9; ++i) {
        TPoint point;
        EXPECT_TRUE(picture->GetDefaultLinkPoint(i, point)) << i;
        EXPECT_EQ(point, expected[i]) << i;
    }
    // Indexes just past each end (9 and -1) must both return false.
    TPoint point(1, 1);
    EXPECT_FALSE(picture->GetDefaultLinkPoint(9, point));
    EXPECT_FALSE(picture->GetDefaultLinkPoint(-1, point));
}

TEST(Picture, APictureThatFailsToLoadGoesToThePanelsHandler) {
    // "TBitmap" with a size of 255 bytes and one byte behind it.
    std::vector<uint8_t> truncated = {7, 'T', 'B', 'i', 't', 'm', 'a', 'p', 0xFF, 0, 0, 0, 'B'};
    // The truncated bytes go into Broken's Graphic, while After stays intact.
    const std::string document = PictureDocument(truncated);
    const std::string message = "Picture data of TBitmap claims 255 bytes, 1 are left";

    // With no handler set, the graphic's exception propagates out of the load; rfind(message, 0)
    // == 0 checks that the message starts with the expected text and allows more after it.
    TVektPanel without;
    try {
        Load(without, document);
        ADD_FAILURE() << "the document loaded";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message().rfind(message, 0), 0u) << e.Message();
    }

    // With a handler set, the error is reported once as control name, property name and message,
    // and the load does not stop.
    TVektPanel with;
    std::vector<std::string> reports;
    with.OnPropLoadError = [&](TCustomProp& sender, const Exception& e) {
        reports.push_back(sender.OwnerControl()->GetName() + "." + sender.Name() + ": " +
                          e.Message());
    };
    Load(with, document);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rfind("Broken.Picture: " + message, 0), 0u) << reports[0];
    auto* broken = dynamic_cast<TVektPicture*>(with.FindByID(4));
    ASSERT_NE(broken, nullptr);
    // Broken comes up with no picture; its Width of 5000 is written after the Picture block, so
    // reading went on within the same object, and finding After shows it went on past that object
    // too.
    EXPECT_FALSE(broken->Picture()->HasPicture());
    EXPECT_EQ(broken->Width(), 5000);
    EXPECT_NE(with.FindByID(5), nullptr); // the rest of the document was read
}
