/*
 * Tests the text output of the complex properties: pen, brush, line cap, font, background options
 * and picture. Each setter case builds a fresh TPropList with one property of each class and runs
 * a single setter. It then saves only the named property with SaveProp and compares the lines with
 * those that setter alone must produce. A coverage pass walks every published row of every
 * property in such a list and requires a case for it. A second test ties the pen's row index
 * constants to their row names.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "PropText.h"

namespace {

// One property of every complex class, under the names the cases below use.
void AddComplexProps(TPropList& list) {
    // The names given here are the ones TSetterCase::Prop refers to, and they select the class Get
    // casts to.
    new TPenProp(&list, "Pen");
    new TBrushProp(&list, "Brush");
    new TLineCapProp(&list, "Cap");
    new TFontProp(&list, "Font");
    new TBackgroundOptionsProp(&list, "Background");
    new TPictureProp(&list, "Picture");
}

// The data block lines of `bytes` as the text form writes them: 32 bytes of hex to a line.
std::vector<std::string> DataLines(const std::string& head, const std::vector<uint8_t>& bytes) {
    // Each byte becomes two upper-case hex digits, and a new two-space line starts every 32 bytes;
    // the head line comes first and " }" closes the last. For example, 33 bytes give the head
    // line, a full line and a line of one byte ending in " }"; no bytes give "head = { }".
    static const char* const hex = "0123456789ABCDEF";
    std::vector<std::string> lines = {head + " = {"};
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i % 32 == 0) lines.push_back("  ");
        lines.back() += hex[bytes[i] >> 4];
        lines.back() += hex[bytes[i] & 15];
    }
    lines.back() += " }";
    return lines;
}

// The bitmap has a single row, so its first pixel is also its bottom-left one, and the
// Picture.Graphic case expects a mask colour taken from that pixel.
TBitmap TinyBitmap() {
    TBitmap bitmap(2, 1);
    bitmap.ScanLine(0)[0] = 0xFF0000FF;
    bitmap.ScanLine(0)[1] = 0xFF00FF00;
    return bitmap;
}

// Shapes the text SaveProp writes once '\r' is removed: the header, each line indented two spaces,
// then "end". Data lines from DataLines already carry two spaces, so they end up with four.
std::string Block(const std::string& name, const std::vector<std::string>& subLines) {
    std::string text = "property " + name + "\n";
    for (const std::string& line : subLines)
        text += "  " + line + "\n";
    return text + "end\n";
}

// Lines are in the order the property writes them, which is not alphabetical; for example, Columns
// comes before FastBuffer and MaskColor before LinkName.
struct TSetterCase {
    const char* Prop;    // the property's name in the list, which tells its class
    const char* SubProp; // the published row the setter must change
    std::function<void(TPropList& list)> Set;
    std::vector<std::string> Lines; // the property's lines once the setter ran
};

template <class P>
P& Get(TPropList& list, const char* name) {
    return static_cast<P&>(*list.ByName(name));
}

// A font always writes its size; the cases of other rows expect it beside their own line.
const char* const kFontSize = "Size = 8250";

// The bitmap is captured by value, so each Set lambda keeps its own copy after this function
// returns. Colours are written in decimal: 0x123456 is 1193046 and 0xFF00 is 65280. A font height
// of -16000 is written as Size = 12000. A style mask of 0xF4 has bit 2 set, which writes
// fsUnderline, while its bits 4 to 7 write nothing.
std::vector<TSetterCase> SetterCases() {
    TBitmap bitmap = TinyBitmap();
    return {
        {"Pen",
         "Color",
         [](TPropList& l) { Get<TPenProp>(l, "Pen").SetColor(0x123456); },
         {"Color = 1193046"}},
        {"Pen",
         "Style",
         [](TPropList& l) { Get<TPenProp>(l, "Pen").SetPenStyle(psDash); },
         {"Style = psDash"}},
        {"Pen",
         "Mode",
         [](TPropList& l) { Get<TPenProp>(l, "Pen").SetMode(pmXor); },
         {"Mode = pmXor"}},
        {"Pen",
         "Width",
         [](TPropList& l) { Get<TPenProp>(l, "Pen").SetWidth(2500); },
         {"Width = 2500"}},
        {"Pen",
         "EndCap",
         [](TPropList& l) { Get<TPenProp>(l, "Pen").SetEndCap(pecFlat); },
         {"EndCap = pecFlat"}},
        {"Pen",
         "Join",
         [](TPropList& l) { Get<TPenProp>(l, "Pen").SetJoin(pjBevel); },
         {"Join = pjBevel"}},
        {"Pen",
         "SolidAsInside",
         [](TPropList& l) { Get<TPenProp>(l, "Pen").SetSolidAsInside(false); },
         {"SolidAsInside = False"}},

        {"Brush",
         "Method",
         [](TPropList& l) { Get<TBrushProp>(l, "Brush").SetMethod(bmBitmap); },
         {"Method = bmBitmap"}},
        {"Brush",
         "Color",
         [](TPropList& l) { Get<TBrushProp>(l, "Brush").SetColor(0xFF); },
         {"Color = 255"}},
        {"Brush",
         "Style",
         [](TPropList& l) { Get<TBrushProp>(l, "Brush").SetBrushStyle(bsDiagCross); },
         {"Style = bsDiagCross"}},
        {"Brush", "Bitmap",
         [bitmap](TPropList& l) { Get<TBrushProp>(l, "Brush").SetBitmap(&bitmap); },
         DataLines("Bitmap", bitmap.SaveToBytes())},
        {"Brush",
         "BitmapLinkName",
         [](TPropList& l) { Get<TBrushProp>(l, "Brush").SetBitmapLinkName("tile.bmp"); },
         {"BitmapLinkName = tile.bmp"}},
        {"Brush",
         "BitmapMasked",
         [](TPropList& l) { Get<TBrushProp>(l, "Brush").SetBitmapMasked(true); },
         {"BitmapMasked = True"}},
        {"Brush",
         "BitmapMaskColor",
         [](TPropList& l) { Get<TBrushProp>(l, "Brush").SetBitmapMaskColor(7); },
         {"BitmapMaskColor = 7"}},
        {"Brush",
         "BitmapCache",
         [](TPropList& l) { Get<TBrushProp>(l, "Brush").SetBitmapCache(true); },
         {"BitmapCache = True"}},
        {"Brush",
         "BitmapDisplay",
         [](TPropList& l) { Get<TBrushProp>(l, "Brush").SetBitmapDisplay(bdStretch); },
         {"BitmapDisplay = bdStretch"}},
        {"Brush",
         "GradStyle",
         [](TPropList& l) { Get<TBrushProp>(l, "Brush").SetGradStyle(gsElliptic); },
         {"GradStyle = gsElliptic"}},
        {"Brush",
         "GradBeginColor",
         [](TPropList& l) { Get<TBrushProp>(l, "Brush").SetGradBeginColor(11); },
         {"GradBeginColor = 11"}},
        {"Brush",
         "GradEndColor",
         [](TPropList& l) { Get<TBrushProp>(l, "Brush").SetGradEndColor(12); },
         {"GradEndColor = 12"}},

        {"Cap",
         "CapStyle",
         [](TPropList& l) { Get<TLineCapProp>(l, "Cap").SetCapStyle(3); },
         {"CapStyle = 3"}},
        {"Cap",
         "FixedSize",
         [](TPropList& l) { Get<TLineCapProp>(l, "Cap").SetFixedSize(true); },
         {"FixedSize = True"}},
        {"Cap",
         "Size",
         [](TPropList& l) { Get<TLineCapProp>(l, "Cap").SetSize(12000); },
         {"Size = 12000"}},
        {"Cap",
         "FixedOutlineColor",
         [](TPropList& l) { Get<TLineCapProp>(l, "Cap").SetFixedOutlineColor(true); },
         {"FixedOutlineColor = True"}},
        {"Cap",
         "OutlineColor",
         [](TPropList& l) { Get<TLineCapProp>(l, "Cap").SetOutlineColor(0x00FF00); },
         {"OutlineColor = 65280"}},
        {"Cap",
         "FixedFillColor",
         [](TPropList& l) { Get<TLineCapProp>(l, "Cap").SetFixedFillColor(true); },
         {"FixedFillColor = True"}},
        {"Cap",
         "FillColor",
         [](TPropList& l) { Get<TLineCapProp>(l, "Cap").SetFillColor(0); },
         {"FillColor = 0"}},

        // Fixed at 96: a document's value is ignored, and it is written only by save-all.
        {"Font",
         "PixelsPerInch",
         [](TPropList& l) { l.ByName("Font")->SetPropValue("PixelsPerInch", TVariant(120)); },
         {kFontSize}},
        {"Font",
         "Charset",
         [](TPropList& l) { Get<TFontProp>(l, "Font").SetCharset(0); },
         {"Charset = 0", kFontSize}},
        {"Font",
         "Color",
         [](TPropList& l) { Get<TFontProp>(l, "Font").SetColor(0xFF00); },
         {"Color = 65280", kFontSize}},
        // Height is written as the size it makes.
        {"Font",
         "Height",
         [](TPropList& l) { Get<TFontProp>(l, "Font").SetHeight(-16000); },
         {"Size = 12000"}},
        {"Font",
         "Name",
         [](TPropList& l) { Get<TFontProp>(l, "Font").SetFontName("Tahoma"); },
         {"Name = Tahoma", kFontSize}},
        {"Font",
         "Pitch",
         [](TPropList& l) { Get<TFontProp>(l, "Font").SetPitch(fpFixed); },
         {"Pitch = fpFixed", kFontSize}},
        {"Font",
         "Size",
         [](TPropList& l) { Get<TFontProp>(l, "Font").SetSize(9000); },
         {"Size = 9000"}},
        // Bits past the four styles are no style.
        {"Font",
         "Style",
         [](TPropList& l) { Get<TFontProp>(l, "Font").SetFontStyles(0xF4); },
         {kFontSize, "Style = [fsUnderline]"}},

        {"Background",
         "PictureEnabled",
         [](TPropList& l) {
             Get<TBackgroundOptionsProp>(l, "Background").SetPictureEnabled(false);
         },
         {"PictureEnabled = False"}},
        {"Background",
         "BrushEnabled",
         [](TPropList& l) { Get<TBackgroundOptionsProp>(l, "Background").SetBrushEnabled(false); },
         {"BrushEnabled = False"}},
        {"Background",
         "PictureOptions",
         [](TPropList& l) {
             // 0xF000 sets bits above every named option, and only the two named bits appear in
             // the written set.
             Get<TBackgroundOptionsProp>(l, "Background")
                 .SetPictureOptions(0xF000 | 1 << bpOffsetTop | 1 << bpAlignBottom);
         },
         {"PictureOptions = [bpOffsetTop,bpAlignBottom]"}},
        {"Background",
         "Top",
         [](TPropList& l) { Get<TBackgroundOptionsProp>(l, "Background").SetTop(-5); },
         {"Top = -5"}},
        {"Background",
         "Left",
         [](TPropList& l) { Get<TBackgroundOptionsProp>(l, "Background").SetLeft(6); },
         {"Left = 6"}},
        {"Background",
         "Width",
         [](TPropList& l) { Get<TBackgroundOptionsProp>(l, "Background").SetWidth(7); },
         {"Width = 7"}},
        {"Background",
         "Height",
         [](TPropList& l) { Get<TBackgroundOptionsProp>(l, "Background").SetHeight(8); },
         {"Height = 8"}},

        // A bitmap brings its transparent colour, the colour of its bottom-left pixel.
        {"Picture", "Graphic",
         [bitmap](TPropList& l) { Get<TPictureProp>(l, "Picture").SetGraphic(&bitmap); },
         [&bitmap] {
             // The expected lines come from WritePersistedGraphic run on the same bitmap, so the
             // Graphic row must match that persisted form byte for byte, and MaskColor follows it.
             std::vector<std::string> lines = DataLines("Graphic", WritePersistedGraphic(&bitmap));
             lines.push_back("MaskColor = 16711680");
             return lines;
         }()},
        // A grid needs a bitmap or FastBuffer first.
        {"Picture",
         "Columns",
         [](TPropList& l) {
             // FastBuffer is set before Columns so that the grid is accepted; both lines are then
             // written.
             Get<TPictureProp>(l, "Picture").SetFastBuffer(true);
             Get<TPictureProp>(l, "Picture").SetColumns(4);
         },
         {"Columns = 4", "FastBuffer = True"}},
        {"Picture",
         "Rows",
         [](TPropList& l) {
             Get<TPictureProp>(l, "Picture").SetFastBuffer(true);
             Get<TPictureProp>(l, "Picture").SetRows(3);
         },
         {"Rows = 3", "FastBuffer = True"}},
        {"Picture",
         "Masked",
         [](TPropList& l) { Get<TPictureProp>(l, "Picture").SetMasked(true); },
         {"Masked = True"}},
        // Without a picture or a link the mask colour is not written, so a link comes first.
        {"Picture",
         "MaskColor",
         [](TPropList& l) {
             // A link name containing spaces is written in quotes, while missing.bmp in the next
             // case is written bare.
             Get<TPictureProp>(l, "Picture").SetLinkName("no such picture.bmp");
             Get<TPictureProp>(l, "Picture").SetMaskColor(0xFF);
         },
         {"MaskColor = 255", "LinkName = 'no such picture.bmp'"}},
        {"Picture",
         "LinkName",
         [](TPropList& l) { Get<TPictureProp>(l, "Picture").SetLinkName("missing.bmp"); },
         {"LinkName = missing.bmp"}},
        {"Picture",
         "FastBuffer",
         [](TPropList& l) { Get<TPictureProp>(l, "Picture").SetFastBuffer(true); },
         {"FastBuffer = True"}},
    };
}

} // namespace

// Each setter changes its own sub-property: a setter that wrote the wrong field would still
// round-trip, so the written lines are compared with what the setter alone must produce.
TEST(PropComplex, EverySetterWritesItsOwnSubProperty) {
    std::set<std::string> covered;
    for (const TSetterCase& c : SetterCases()) {
        std::string name = std::string(c.Prop) + "." + c.SubProp;
        // Each case records its Prop.SubProp name so the coverage pass below can find any row left
        // without a case.
        covered.insert(name);
        TPropList list;
        AddComplexProps(list);
        c.Set(list);
        TMemoryStream stream;
        TVektFiler filer(stream);
        // The false flag means the default save rather than save-all, so only rows that differ
        // from their defaults (and the font's size) appear.
        list.SaveProp(filer, *list.ByName(c.Prop), false, c.Prop, 0);
        std::string text;
        // Dropping '\r' lets the expected block be written with plain "\n".
        for (char ch : StreamText(stream))
            if (ch != '\r') text += ch;
        EXPECT_EQ(text, Block(c.Prop, c.Lines)) << name;
    }
    // A new row needs a case here.
    TPropList list;
    AddComplexProps(list);
    // This loop only checks that each published row has a case; a case naming a row that does not
    // exist would go unnoticed here.
    for (int i = 0; i < list.Count(); ++i)
        for (const TSubPropInfo& row : list.Props(i)->Published())
            EXPECT_TRUE(covered.count(list.Names(i) + "." + row.Name))
                << list.Names(i) << "." << row.Name << " has no setter case";
}

// Subclasses append their rows after the pen's and address them through these indexes.
TEST(PropComplex, PenRowIndexesNameTheirRows) {
    struct TRowIndex {
        int Index;
        const char* Name;
    } const rows[] = {
        {TPenProp::kColor, "Color"},
        {TPenProp::kStyle, "Style"},
        {TPenProp::kMode, "Mode"},
        {TPenProp::kWidth, "Width"},
        {TPenProp::kEndCap, "EndCap"},
        {TPenProp::kJoin, "Join"},
        {TPenProp::kSolidAsInside, "SolidAsInside"},
    };
    // A standalone pen with no list is enough; matching the count means no published row lacks an
    // index constant.
    TPenProp pen(nullptr, "Pen");
    ASSERT_EQ(pen.Published().size(), std::size(rows));
    for (const TRowIndex& row : rows)
        EXPECT_EQ(pen.IndexOfPublished(row.Name), row.Index) << row.Name;
}
