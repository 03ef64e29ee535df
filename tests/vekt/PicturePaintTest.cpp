/*
 * Tests that picture controls and the picture cache paint the same pixels, through a real panel
 * drawn onto a white bitmap. Each case builds a fresh TVektPanel, sizes its page in document units
 * of 1000 per pixel, places a TVektPicture over a test graphic, sets the picture's options, paints
 * the panel onto a white surface and compares the result as a letter map or as RGB values. Most
 * cases run twice, drawn and with the fast buffer on, so both paths must give the same picture.
 * The last tests use TAlphaBuffer directly and check how it caches, stretches and refuses
 * graphics.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ControlTestUtil.h"
#include "PaintTestUtil.h"
#include "platform/Bitmap.h"
#include "platform/Icon.h"
#include "platform/Metafile.h"
#include "platform/SysUtils.h"
#include "platform/qt/QtCanvas.h"
#include "vekt/VektAlpha.h"
#include "vekt/VektPicture.h"

// Picture controls and the picture cache painted through the real raster back end.

namespace {

// The eight frame colours of FrameGrid and their letters in Map; '.' is white, 'g' grey (the
// placeholder), '?' anything else.
const TColor kFrameColours[8] = {clRed,     clLime, clBlue,  clYellow,
                                 clFuchsia, clAqua, clBlack, clMaroon};
// Letters by the same index as kFrameColours. Only the first eight are read, because Map's loop
// stops at 8.
const char kFrameLetters[] = "rlbymak#";

// One letter per pixel, row by row, with a newline after each row, so a 4 x 4 surface gives a 20
// character string. A frame colour overrides the white or grey letter. Black is in the frame list,
// so it reads '#'.
std::string Map(const TBitmap& b) {
    std::string s;
    for (int y = 0; y < b.Height(); ++y) {
        for (int x = 0; x < b.Width(); ++x) {
            TColor c = PixelToColor(b.ScanLine(y)[x]);
            char letter = c == clWhite ? '.' : c == clGray ? 'g' : '?';
            for (int i = 0; i < 8; ++i)
                if (c == kFrameColours[i]) letter = kFrameLetters[i];
            s += letter;
        }
        s += '\n';
    }
    return s;
}

// Drops the top byte so only the colour is compared. For example, 0xFF123456 gives 0x123456.
uint32_t Rgb(const TBitmap& b, int x, int y) {
    return b.ScanLine(y)[x] & 0xFFFFFF;
}

// Fills with 0xFFFFFFFF, so every pixel that painting leaves alone reads '.' in Map and 0xFFFFFF
// in Rgb.
TBitmap Surface(int w, int h) {
    TBitmap b(w, h);
    b.Fill(0xFFFFFFFF);
    return b;
}

// 8 x 4 pixels: a grid of 4 x 2 frames of 2 x 2 pixels, frame k in kFrameColours[k].
TBitmap FrameGrid() {
    // Pixel (x, y) belongs to frame (y / 2) * 4 + x / 2. For example, pixel (5, 3) is row 1,
    // column 2, which is frame 6, black.
    TBitmap bitmap(8, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            bitmap.ScanLine(y)[x] = 0xFF000000u | ColorToPixel(kFrameColours[(y / 2) * 4 + x / 2]);
    return bitmap;
}

// A page of w x h pixels.
void SizePage(TVektPanel& panel, int w, int h) {
    // Document units are 1000 per pixel here, so a 4 x 4 page is 4000 x 4000.
    panel.SetDocWidth(w * 1000);
    panel.SetDocHeight(h * 1000);
}

TVektPicture* NewPicture(TVektPanel& panel, TVektControl* parent, TRect pixels,
                         const TGraphic* graphic) {
    auto* picture = TVektControl::New<TVektPicture>(&panel, panel.ActiveLayer(), parent);
    // The pixel rectangle is scaled to document units and shifted by the parent's top-left corner,
    // so it is relative to the parent, which can be a group.
    TRect at = parent->DocRect();
    picture->SetDocRect(
        TRect(pixels.Left * 1000, pixels.Top * 1000, pixels.Right * 1000, pixels.Bottom * 1000)
            .Offsetted(at.Left, at.Top));
    // A null graphic leaves the picture empty, which the placeholder test relies on.
    if (graphic) picture->Picture()->SetGraphic(graphic);
    return picture;
}

TBitmap Paint(TVektPanel& panel, int w, int h, TVektPanel::TPaintOptions options = {}) {
    TBitmap surface = Surface(w, h);
    // Paints the whole panel into a rectangle the size of the surface, starting from the white
    // fill.
    panel.PaintTo(surface.Canvas(), TRect(0, 0, w, h), options, 100, {0, 0});
    return surface;
}

} // namespace

// The 8 x 4 grid is split into 4 columns and 2 rows. Frame 5 is column 1, row 1, so
// kFrameColours[5] is aqua. An index outside 0..7 paints the whole image squeezed to 4 x 4: each 2
// x 2 frame becomes 1 pixel wide and 2 high.
TEST(PicturePaint, FramesShowTheSameFromTheCacheAsDrawn) {
    struct Case {
        const char* name;
        int32_t frameIndex;
        const char* map; // the control covers the 4 x 4 page
    } cases[] = {
        {"frame 5 is column 1, row 1", 5, "aaaa\naaaa\naaaa\naaaa\n"},
        {"frame 0", 0, "rrrr\nrrrr\nrrrr\nrrrr\n"},
        {"frame 7 is the last", 7, "####\n####\n####\n####\n"},
        {"frame 8 is beyond the grid: the whole image", 8, "rlby\nrlby\nmak#\nmak#\n"},
        {"a negative frame: the whole image", -1, "rlby\nrlby\nmak#\nmak#\n"},
    };
    TBitmap grid = FrameGrid();
    for (bool fastBuffer : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (fastBuffer ? ", from the cache" : ", drawn"));
            TVektPanel panel;
            SizePage(panel, 4, 4);
            TVektPicture* picture =
                NewPicture(panel, panel.ActiveScheme(), TRect(0, 0, 4, 4), &grid);
            picture->Picture()->SetFastBuffer(fastBuffer);
            picture->Picture()->SetColumns(4);
            picture->Picture()->SetRows(2);
            picture->SetFrameIndex(c.frameIndex);
            EXPECT_EQ(Map(Paint(panel, 4, 4)), c.map);
            const TAlphaBuffer* cache = picture->Picture()->Cache();
            // A cache exists and holds the picture only when the fast buffer is on.
            EXPECT_EQ(cache && cache->IsCached(), fastBuffer);
            // After PaintTo the panel's own alpha buffer must not be left painting.
            EXPECT_FALSE(panel.AlphaBuffer().IsPainting());
        }
}

// The expected values follow the case names. At transparency 50 the alpha is 127 of 255, so a
// channel of 0x12 over white gives 18 x 127 / 255 + 255 x 128 / 255, about 137, which is 0x89. The
// group's 50 stacks on the picture's 50: alpha 127 x 127 / 255, about 63, gives 0xC4 in the red
// channel.
TEST(PicturePaint, TransparencyBlendsTheCachedAndTheDrawnPictureAlike) {
    struct Case {
        const char* name;
        int32_t transparency;
        bool inHalfGroup; // inside a group at Transparency 50
        uint32_t pixel;   // the picture's colour over white
    } cases[] = {
        {"opaque copies the image unchanged", 0, false, 0x123456},
        {"half: each channel half way, 255 x 50 div 100 = 127 of it", 50, false, 0x899AAB},
        {"fully transparent is not visible", 100, false, 0xFFFFFF},
        {"opaque in a half transparent group", 0, true, 0x899AAB},
        {"half in a half transparent group is a quarter", 50, true, 0xC4CDD5},
    };
    TBitmap bitmap(2, 2);
    bitmap.Fill(0xFF123456);
    for (bool fastBuffer : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (fastBuffer ? ", from the cache" : ", drawn"));
            TVektPanel panel;
            SizePage(panel, 4, 4);
            TVektControl* parent = panel.ActiveScheme();
            TVektGroup* group = nullptr;
            if (c.inHalfGroup) {
                group = TVektControl::New<TVektGroup>(&panel, panel.ActiveLayer(), parent);
                parent = group;
            }
            TVektPicture* picture = NewPicture(panel, parent, TRect(1, 1, 3, 3), &bitmap);
            picture->Picture()->SetFastBuffer(fastBuffer);
            picture->SetTransparency(c.transparency);
            if (group) {
                // The group is refitted only after its child exists, and its transparency is set
                // afterwards.
                group->Refit();
                group->SetTransparency(50);
            }
            TBitmap surface = Paint(panel, 4, 4);
            EXPECT_EQ(Rgb(surface, 1, 1), c.pixel);
            EXPECT_EQ(Rgb(surface, 2, 2), c.pixel);
            // These corners lie outside the picture's rectangle 1..3 and must stay white.
            EXPECT_EQ(Rgb(surface, 0, 0), 0xFFFFFFu);
            EXPECT_EQ(Rgb(surface, 3, 3), 0xFFFFFFu);
        }
    // The rule stated on plain black: grey 128 in every channel.
    TVektPanel panel;
    SizePage(panel, 2, 2);
    TBitmap black(1, 1);
    black.Fill(0xFF000000);
    NewPicture(panel, panel.ActiveScheme(), TRect(0, 0, 2, 2), &black)->SetTransparency(50);
    EXPECT_EQ(Rgb(Paint(panel, 2, 2), 1, 1), 0x808080u);
}

TEST(PicturePaint, MaskedBitmapsLeaveTheirTransparentColourUnpainted) {
    // 2 x 2 pixels, magenta on the diagonal, stretched to 4 x 4.
    TBitmap bitmap(2, 2);
    // Magenta sits top-left and bottom-right, blue on the other diagonal. Magenta matches the
    // transparent colour set below, so after stretching those 2 x 2 blocks stay white.
    bitmap.ScanLine(0)[0] = bitmap.ScanLine(1)[1] = 0xFFFF00FF;
    bitmap.ScanLine(0)[1] = bitmap.ScanLine(1)[0] = 0xFF0000FF;
    bitmap.SetTransparentColor(clFuchsia);
    struct Case {
        const char* name;
        bool fastBuffer, bitmapTransparency;
        int32_t transparency;
    } cases[] = {
        {"drawn", false, false, 0},
        {"drawn, cut to its mask", false, true, 0},
        {"drawn, cut to its mask by transparency", false, false, 1},
        {"from the cache", true, false, 0},
        {"from the cache with bitmap transparency", true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVektPanel panel;
        SizePage(panel, 4, 4);
        TVektPicture* picture = NewPicture(panel, panel.ActiveScheme(), TRect(0, 0, 4, 4), &bitmap);
        picture->Picture()->SetMasked(true);
        picture->Picture()->SetFastBuffer(c.fastBuffer);
        picture->SetTransparency(c.transparency);
        TBitmap surface = Paint(panel, 4, 4, {.BitmapTransparency = c.bitmapTransparency});
        // Blue, a trace lighter where one percent of transparency lets white through.
        std::string map = Map(surface);
        // One percent of transparency makes the blue slightly lighter than clBlue, so Map gives
        // '?'. Those letters are turned back into 'b' before the shared map is compared.
        if (c.transparency > 0)
            for (char& ch : map)
                if (ch == '?') ch = 'b';
        EXPECT_EQ(map, "..bb\n..bb\nbb..\nbb..\n");
    }
}

TEST(PicturePaint, PicturesThatCannotBeDrawnShowThePlaceholderInEditModeOnly) {
    // An icon whose directory holds but whose image is no image: it has a size, and no pixels.
    std::vector<uint8_t> icon = {0, 0, 1, 0,  1, 0, 4, 4,   0,   0,   1,   0,   32,  0,   8,
                                 0, 0, 0, 22, 0, 0, 0, 'n', 'o', 't', ' ', 'a', 'n', ' ', 'i'};
    struct Case {
        const char* name;
        // Each setup gets the same icon bytes, and only the icon case reads them.
        void (*setup)(TVektPicture&, const std::vector<uint8_t>& icon);
    } cases[] = {
        {"no picture", [](TVektPicture&, const std::vector<uint8_t>&) {}},
        {"a class this program cannot decode",
         [](TVektPicture& p, const std::vector<uint8_t>&) {
             std::vector<uint8_t> bytes = {11,  'T', 'd', 'x', 'P', 'N', 'G', 'I',
                                           'm', 'a', 'g', 'e', 1,   2,   3};
             p.Picture()->SetPropValue("Graphic", TVariant::Bytes(bytes));
         }},
        {"an icon whose image does not decode",
         [](TVektPicture& p, const std::vector<uint8_t>& bytes) {
             TIcon broken;
             broken.LoadFromBytes(bytes);
             // A failed ASSERT here returns from the lambda only, so the loops go on to the next
             // case.
             ASSERT_FALSE(broken.Empty());
             p.Picture()->SetGraphic(&broken);
         }},
    };
    for (const Case& c : cases)
        for (bool editMode : {false, true})
            for (bool exporting : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (editMode ? ", edit mode" : ", run mode") +
                             (exporting ? ", export" : ""));
                TVektPanel panel;
                SizePage(panel, 5, 5);
                panel.SetEditMode(editMode);
                TVektPicture* picture =
                    NewPicture(panel, panel.ActiveScheme(), TRect(0, 0, 5, 5), nullptr);
                c.setup(*picture, icon);
                std::string map = Map(Paint(panel, 5, 5, {.ForExport = exporting}));
                bool placeholder = map.find('g') != std::string::npos;
                // The grey placeholder must show only in edit mode when not exporting.
                EXPECT_EQ(placeholder, editMode && !exporting) << map;
                // No case may paint any colour other than white or the placeholder grey.
                EXPECT_EQ(map.find('?'), std::string::npos) << map;
            }
}

TEST(AlphaBuffer, CachesAGraphicAndCopiesItStretched) {
    // 4 x 2 pixels, the right half left out (transparent white).
    TBitmap graphic(4, 2);
    graphic.Fill(0xFFFFFFFF);
    graphic.ScanLine(0)[0] = 0xFF0000FF;
    graphic.ScanLine(0)[1] = 0xFF00FF00;
    graphic.ScanLine(1)[0] = 0xFFFF0000;
    graphic.ScanLine(1)[1] = 0xFF000000;
    graphic.SetTransparentColor(clWhite);
    graphic.SetTransparent(true);
    TAlphaBuffer cache;
    ASSERT_TRUE(cache.CacheGraphic(&graphic));
    EXPECT_EQ(cache.CapacityWidth(), 4);
    // In the cache a painted pixel has top byte 0 and keeps its colour. A left-out pixel is
    // 0xFF000000, which is the same value the targets below start from.
    EXPECT_EQ(cache.Pixels()->ScanLine(0)[0], 0x000000FFu); // painted: top byte 0
    EXPECT_EQ(cache.Pixels()->ScanLine(0)[3], 0xFF000000u); // left out: untouched

    struct Case {
        const char* name;
        TRect dest, src;
        bool result;
        const char* map; // the target's 5 x 4 pixels: '-' untouched (top byte 255)
    } cases[] = {
        {"one to one, left-out pixels stay untouched", TRect(0, 0, 4, 2), TRect(0, 0, 4, 2), true,
         "bl---\nr#---\n-----\n-----\n"},
        {"doubled", TRect(0, 0, 4, 4), TRect(0, 0, 2, 2), true, "bbll-\nbbll-\nrr##-\nrr##-\n"},
        {"into the corner, cut at the capacity", TRect(3, 2, 7, 6), TRect(1, 1, 2, 2), true,
         "-----\n-----\n---##\n---##\n"},
        {"a mirrored destination is taken upright", TRect(2, 2, 0, 0), TRect(0, 0, 1, 1), true,
         "bb---\nbb---\n-----\n-----\n"},
        {"a source outside the cache", TRect(0, 0, 4, 4), TRect(0, 0, 5, 2), false,
         "-----\n-----\n-----\n-----\n"},
        {"a negative source", TRect(0, 0, 4, 4), TRect(-1, 0, 2, 2), false,
         "-----\n-----\n-----\n-----\n"},
        {"an empty source", TRect(0, 0, 4, 4), TRect(1, 1, 1, 2), false,
         "-----\n-----\n-----\n-----\n"},
    };
    // In every case the target is 5 x 4, which is larger than the cache's capacity of 4, so
    // clipping to the target shows up in the maps.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TAlphaBuffer target;
        // Every target pixel starts as 0xFF000000, which reads '-', so any pixel that DrawCached
        // leaves alone stays '-'.
        ASSERT_TRUE(target.Allocate(5, 4, 0xFF000000, false));
        // In the corner case, only columns 3 and 4 of rows 2 and 3 of the destination 3..7 x 2..6
        // fit the target, and source pixel (1, 1) is black. The mirrored destination (2,2,0,0) is
        // drawn as 0..2 upright.
        EXPECT_EQ(cache.DrawCached(target, c.dest, c.src), c.result);
        std::string map;
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 5; ++x) {
                uint32_t p = target.Pixels()->ScanLine(y)[x];
                map += (p >> 24) == 255             ? '-'
                       : (p & 0xFFFFFF) == 0x0000FF ? 'b'
                       : (p & 0xFFFFFF) == 0x00FF00 ? 'l'
                       : (p & 0xFFFFFF) == 0xFF0000 ? 'r'
                       : (p & 0xFFFFFF) == 0        ? '#'
                                                    : '?';
            }
            map += '\n';
        }
        EXPECT_EQ(map, c.map);
    }
}

TEST(AlphaBuffer, RefusesToCacheWhatItShouldNot) {
    // An enhanced metafile header whose frame claims 10 x 10 metres: 16384 pixels a side, a
    // gigabyte of cache for a picture that draws nothing here.
    std::vector<uint8_t> emf(44, 0);
    // Writes v little-endian at offset at. For example, put(4, 44) stores the bytes 44, 0, 0, 0.
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            emf[at + i] = uint8_t(v >> (8 * i));
    };
    put(0, 1);
    put(4, 44);
    put(32, 1000000);
    put(36, 1000000);
    put(40, 0x464D4520);
    TMetafile huge;
    huge.LoadFromBytes(emf);
    // The loaded width is capped at kMaxBitmapDimension.
    ASSERT_EQ(huge.Width(), kMaxBitmapDimension);

    TBitmap small(2, 2);
    small.Fill(0xFF000000);
    TAlphaBuffer cache;
    ASSERT_TRUE(cache.CacheGraphic(&small));
    // Refusing the huge graphic also drops the small one cached just before, as the next two
    // checks show.
    EXPECT_FALSE(cache.CacheGraphic(&huge));
    EXPECT_FALSE(cache.IsCached());
    EXPECT_EQ(cache.Pixels(), nullptr); // the former picture's pixels went too
    EXPECT_FALSE(cache.CacheGraphic(nullptr));

    TBitmap target = Surface(2, 2);
    ASSERT_TRUE(cache.BeginPaint(target.Canvas(), TRect(0, 0, 2, 2)));
    // CacheGraphic is refused between BeginPaint and EndPaint.
    EXPECT_FALSE(cache.CacheGraphic(&small)); // not while painting
    cache.EndPaint(0);

    // The control paints the huge picture the slow way: nothing, and without a cache.
    TVektPanel panel;
    SizePage(panel, 4, 4);
    TVektPicture* picture = NewPicture(panel, panel.ActiveScheme(), TRect(0, 0, 4, 4), &huge);
    picture->Picture()->SetFastBuffer(true);
    // The page stays white because the huge picture draws nothing here.
    EXPECT_EQ(Map(Paint(panel, 4, 4)), "....\n....\n....\n....\n");
    // With the fast buffer on, the cache object exists but holds nothing, and turning the fast
    // buffer off removes it.
    ASSERT_NE(picture->Picture()->Cache(), nullptr);
    EXPECT_FALSE(picture->Picture()->Cache()->IsCached());
    picture->Picture()->SetFastBuffer(false);
    EXPECT_EQ(picture->Picture()->Cache(), nullptr);
}

// A frame's size comes from the image size divided by the grid. With 1000000 columns of an 8 pixel
// image, or 9 columns and 5 rows, the frame is 0 pixels wide and nothing is painted. An 8 x 4 grid
// has one frame per pixel, so frame 31 is pixel (7, 3), which is black. Indexes at either end of
// int32 paint the whole image.
TEST(PicturePaint, HostileFrameGridsPaintWholeFramesOrNothing) {
    struct Case {
        const char* name;
        int32_t columns, rows, frameIndex;
        const char* map;
    } cases[] = {
        {"frames narrower than a pixel", 1000000, 1, 0, "....\n....\n....\n....\n"},
        {"the highest index is beyond the grid", 4, 2, INT32_MAX, "rlby\nrlby\nmak#\nmak#\n"},
        {"the lowest is the whole picture", 4, 2, INT32_MIN, "rlby\nrlby\nmak#\nmak#\n"},
        {"a grid of one frame per pixel", 8, 4, 31, "####\n####\n####\n####\n"},
        {"a grid larger than the picture both ways", 9, 5, 0, "....\n....\n....\n....\n"},
    };
    TBitmap grid = FrameGrid();
    for (bool fastBuffer : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (fastBuffer ? ", from the cache" : ", drawn"));
            TVektPanel panel;
            SizePage(panel, 4, 4);
            TVektPicture* picture =
                NewPicture(panel, panel.ActiveScheme(), TRect(0, 0, 4, 4), &grid);
            picture->Picture()->SetFastBuffer(fastBuffer);
            picture->Picture()->SetColumns(c.columns);
            picture->Picture()->SetRows(c.rows);
            picture->SetFrameIndex(c.frameIndex);
            EXPECT_EQ(Map(Paint(panel, 4, 4)), c.map);
            // When the frame is 0 pixels wide, AutoSize must keep the control's 4000 x 4000 size.
            if (picture->Picture()->GetFrameSize().Width == 0) {
                picture->SetAutoSize(true); // an empty frame leaves the size alone
                EXPECT_EQ(picture->Width(), 4000);
                EXPECT_EQ(picture->Height(), 4000);
            }
        }
}
