/*
 * Generates a demo site as a map from file paths to file contents: two versions of a three-floor
 * drawing document in the engine's text form, two HTML instruction pages and a site.json holding
 * settings, monitored objects and a timed scenario. TDrawing builds the drawing as a tree of
 * TObject blocks, walking the Floors() table floor by floor, and writes it with each block's
 * properties sorted by name before converting it to the single-byte code page. Fixed ids tie the
 * drawing's Link properties to the objects in Objects() and to the events in Shift(). Zone ids
 * come from the order of zones across Floors(), so the drawing, Objects and ZoneId must walk that
 * table in the same order.
 */
#include "tools/demogen/DemoSite.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::ordered_json;

// --- the document's text form ----------------------------------------------------------------

// Colours as the documents store them: red in the low byte.
constexpr int64_t Rgb(int r, int g, int b) {
    // Red takes bits 0-7, green 8-15 and blue 16-23; e.g. Rgb(150, 110, 60) = 150 + 110*256 +
    // 60*65536 = 3960470.
    return r | (g << 8) | (b << 16);
}
constexpr int64_t kBlack = Rgb(0, 0, 0);
constexpr int64_t kWhite = Rgb(255, 255, 255);
constexpr int64_t kWallGrey = Rgb(60, 60, 60);
constexpr int64_t kDoorBrown = Rgb(150, 110, 60);
constexpr int64_t kLabelGrey = Rgb(70, 70, 70);
constexpr int64_t kNavBlue = Rgb(0, 70, 140);

// One object block. Properties are kept by name and written in the order the engine writes
// them (alphabetical, ignoring case), so the file reads like one the engine saved.
struct TObject {
    std::string Name;
    std::string Class;
    // Each entry pairs a property name with the text lines it writes; the name is kept apart so
    // Write can sort by it and Offset can find Left and Top.
    std::vector<std::pair<std::string, std::vector<std::string>>> Props;
    // Owned child blocks, written after the properties at two more spaces of indent.
    std::vector<std::unique_ptr<TObject>> Children;

    TObject& Set(const std::string& name, const std::string& value) {
        // Appends a one-line "name = value" entry; no earlier entry of the same name is replaced,
        // so setting a name twice writes it twice.
        Props.push_back({name, {name + " = " + value}});
        return *this;
    }
    TObject& Set(const std::string& name, int64_t value) {
        return Set(name, std::to_string(value));
    }
    TObject& Text(const std::string& name, const std::string& value) {
        // Quotes the value in single quotes with inner quotes doubled, e.g. O'Neil is written as
        // 'O''Neil'.
        return Set(name, "'" + Escaped(value) + "'");
    }
    TObject& Lines(const std::string& name, const std::vector<std::string>& lines) {
        // Writes a parenthesised list of quoted strings, the closing " )" appended to the last
        // one; e.g. Lines("Text", {"a"}) gives "Text = (" then "  'a' )".
        std::vector<std::string> out{name + " = ("};
        for (size_t i = 0; i < lines.size(); ++i)
            out.push_back("  '" + Escaped(lines[i]) + "'" + (i + 1 == lines.size() ? " )" : ""));
        Props.push_back({name, out});
        return *this;
    }
    TObject& Block(const std::string& name, const std::vector<std::string>& lines) {
        // A nested section: "property name", the given lines indented two spaces, then "end"; Pen,
        // Brush, Font and Picture are built this way.
        std::vector<std::string> out{"property " + name};
        for (const std::string& line : lines)
            out.push_back("  " + line);
        out.push_back("end");
        Props.push_back({name, out});
        return *this;
    }
    TObject& Bounds(int64_t left, int64_t top, int64_t width, int64_t height) {
        // Offset later finds the position by these exact names, Left and Top.
        return Set("Left", left).Set("Top", top).Set("Width", width).Set("Height", height);
    }
    // Moves the block's own position (a child's is relative to its parent).
    void Offset(int64_t dx, int64_t dy) {
        // Reads the number after "= " on the entry's first line and rewrites the line shifted,
        // e.g. "Left = 60000" with dx 50000 becomes "Left = 110000". Other properties, and a zero
        // shift, are left alone. Children are not visited: their positions stay relative to this
        // block.
        for (auto& [name, lines] : Props) {
            int64_t delta = name == "Left" ? dx : name == "Top" ? dy : 0;
            if (delta == 0) continue;
            int64_t value = std::stoll(lines[0].substr(lines[0].find('=') + 2));
            lines[0] = name + " = " + std::to_string(value + delta);
        }
    }
    TObject& Add(std::unique_ptr<TObject> child) {
        // Takes ownership and returns the stored child, so a caller can keep configuring it.
        Children.push_back(std::move(child));
        return *Children.back();
    }

    static std::string Escaped(const std::string& text) {
        std::string out;
        for (char c : text) {
            // Each single quote is copied twice, which is how a quote is written inside a quoted
            // text.
            out += c;
            if (c == '\'') out += '\'';
        }
        return out;
    }

    void Write(std::string& out, int indent, bool document) const {
        std::string pad(static_cast<size_t>(indent), ' ');
        // The root writes "document Name"; every other block writes "object Name: Class". Each
        // line ends in CR LF.
        out += pad + (document ? "document " + Name : "object " + Name + ": " + Class) + "\r\n";
        // Sorting a copy keeps Props in insertion order; stable_sort keeps entries whose names
        // compare equal ignoring case in the order they were set.
        auto sorted = Props;
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
            return std::lexicographical_compare(
                a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
                [](char x, char y) { return std::tolower(x) < std::tolower(y); });
        });
        for (const auto& [name, lines] : sorted)
            for (const std::string& line : lines)
                out += pad + "  " + line + "\r\n";
        // Children come after all the properties, two spaces deeper, and the block closes with
        // "end" at its own indent.
        for (const auto& child : Children)
            child->Write(out, indent + 2, false);
        out += pad + "end\r\n";
    }
};

std::unique_ptr<TObject> Object(const std::string& name, const std::string& cls) {
    auto object = std::make_unique<TObject>();
    object->Name = name;
    object->Class = cls;
    return object;
}

std::vector<std::string> Pen(int64_t color, int64_t width) {
    // Lines for a Pen block; width is in document units, so 3000 is three pixels at 100 %.
    return {"Color = " + std::to_string(color), "Width = " + std::to_string(width)};
}
std::vector<std::string> SolidBrush(int64_t color) {
    return {"Color = " + std::to_string(color), "Style = bsSolid"};
}
std::vector<std::string> ClearBrush() {
    return {"Style = bsClear"};
}
// Size is in document units like positions; the Style line is added only for bold text.
std::vector<std::string> Font(int64_t size, int64_t color, bool bold) {
    std::vector<std::string> lines = {"Color = " + std::to_string(color), "Name = 'Tahoma'",
                                      "Size = " + std::to_string(size)};
    if (bold) lines.push_back("Style = [fsBold]");
    return lines;
}

// The documents carry the Windows-1252 code page. Every text of this site is Latin-1, where
// the code page and Unicode agree, so a decoded UTF-8 character is its own byte.
std::string ToCodePage(const std::string& utf8) {
    // Bytes below 0x80 are copied as they are. A two-byte UTF-8 sequence becomes ((lead & 0x1F) <<
    // 6) | (next & 0x3F) and is kept as one byte when that value lies in 0xA0-0xFF; e.g. ä (C3 A4)
    // gives (3 << 6) | 0x24 = 0xE4, and » (C2 BB) gives 0xBB. Any other byte becomes '?', so a
    // three-byte character turns into three of them, and so does a lead byte at the string's end.
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
            unsigned code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3Fu);
            out.push_back(code >= 0xA0 && code <= 0xFF ? static_cast<char>(code) : '?');
        } else {
            out.push_back('?');
        }
    }
    return out;
}

// --- the background picture: the yard around the building ------------------------------------

// The yard as a BMP file: lawn, an asphalt drive along the south side with parking bays, a path
// to the front door and a row of trees. A picture under a floor is that floor's page, one
// pixel a document pixel, so it is as large as the page; run-length coding keeps the file
// small. Drawn pixel by pixel so the bytes never depend on a library's version.
std::string YardBitmap(int width, int height) {
    // The enum values are the palette indices written into the runs, so they must follow the
    // palette's row order.
    enum : uint8_t { Lawn, LawnStripe, Drive, BayLine, Path, Tree };
    static const uint8_t palette[][3] = {{140, 192, 122}, {150, 200, 130}, {120, 120, 125},
                                         {235, 235, 235}, {200, 190, 170}, {40, 110, 50}};
    auto pixel = [&](int x, int y) -> uint8_t {
        // The drive fills the bottom 48 rows; in it every 50th column is a bay line except in the
        // last 10 rows. With height 500 that is rows 452-499, with lines at x 0, 50, 100 ... from
        // row 452 to 489.
        if (y >= height - 48) return (x % 50 == 0 && y < height - 10) ? BayLine : Drive;
        // The path takes columns 162-197 in the 80 bottom rows; the drive is tested first, so for
        // height 500 only rows 420-451 show path.
        if (x >= 162 && x < 198 && y >= height - 80) return Path;
        // tx is x's offset from the centre of its 40-pixel cell and ty the offset from row 16;
        // e.g. x 460, y 16 gives tx 0, ty 0, inside the 14-pixel radius.
        int tx = x % 40 - 20, ty = y - 16;
        if (y < 48 && x > 440 && x < 780 && tx * tx + ty * ty < 14 * 14) return Tree;
        // Mowing stripes keep the lawn from looking like a flat fill.
        return (y / 12) % 2 ? LawnStripe : Lawn;
    };
    std::string runs;
    // BMP rows are stored bottom first, hence y counts down from the last row.
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width;) {
            uint8_t index = pixel(x, y);
            int count = 1;
            // Each run is a count byte and a palette index; counts stop at 255 because they must
            // fit in one byte, and a run never crosses a row.
            while (x + count < width && count < 255 && pixel(x + count, y) == index)
                ++count;
            runs.push_back(static_cast<char>(count));
            runs.push_back(static_cast<char>(index));
            x += count;
        }
        // 00 00 ends a row; 00 01 after the top row ends the bitmap.
        runs.append(y > 0 ? std::string("\0\0", 2) : std::string("\0\1", 2));
    }
    const uint32_t colours = static_cast<uint32_t>(std::size(palette));
    // 14 bytes of file header and 40 of info header, then 4 bytes a palette entry: 54 + 6*4 = 78
    // bytes before the runs.
    const uint32_t offset = 54 + colours * 4;
    std::string bmp;
    auto le = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            bmp.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    bmp += "BM";
    // File size, two reserved words, then the offset of the pixel data.
    le(offset + static_cast<uint32_t>(runs.size()), 4);
    le(0, 4);
    le(offset, 4);
    le(40, 4);
    le(static_cast<uint32_t>(width), 4);
    // A positive height marks the rows as stored bottom first, matching the runs.
    le(static_cast<uint32_t>(height), 4);
    le(1, 2);
    le(8, 2);
    le(1, 4); // run-length coded, 8 bits a pixel
    le(static_cast<uint32_t>(runs.size()), 4);
    // The two resolution fields, in pixels per metre.
    le(3780, 4);
    le(3780, 4);
    // Colours used, then colours important, where 0 counts them all.
    le(colours, 4);
    le(0, 4);
    for (const auto& rgb : palette) {
        // BMP palette entries are blue, green, red, then a reserved zero byte.
        bmp.push_back(static_cast<char>(rgb[2]));
        bmp.push_back(static_cast<char>(rgb[1]));
        bmp.push_back(static_cast<char>(rgb[0]));
        bmp.push_back('\0');
    }
    return bmp + runs;
}

// The picture property's value: the graphic's class name and size before the file's bytes,
// as hexadecimal lines of 64 digits.
std::vector<std::string> PictureBlock(const std::string& bmp) {
    std::string data;
    // A length byte and the class name; the 7 counts the letters of "TBitmap" and must change with
    // the name.
    data.push_back(static_cast<char>(7));
    data += "TBitmap";
    // The BMP's size as four little-endian bytes, then the BMP itself.
    for (int i = 0; i < 4; ++i)
        data.push_back(static_cast<char>((bmp.size() >> (8 * i)) & 0xFF));
    data += bmp;
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : data) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 15]);
    }
    std::vector<std::string> lines = {"Graphic = {"};
    // 64 hex digits hold 32 bytes a line; the last line carries the closing " }".
    for (size_t at = 0; at < hex.size(); at += 64)
        lines.push_back("  " + hex.substr(at, 64) + (at + 64 >= hex.size() ? " }" : ""));
    return lines;
}

// --- the building --------------------------------------------------------------------------

// Document units: 1000 a pixel at 100 %. The page is 800 x 500 pixels; the building stands in
// the middle of it with the yard around.
constexpr int64_t kPageW = 800000, kPageH = 500000;
// The building's edges; the yard shows in the margin of 60000 units, 60 pixels, around it.
constexpr int64_t kBuildingL = 60000, kBuildingT = 60000, kBuildingR = 740000, kBuildingB = 420000;
constexpr int64_t kZoneSize = 16000, kLightSize = 16000;
// 50 pixels, the border the console puts around the ground floor's picture.
constexpr int64_t kPictureMargin = 50000;

struct TRoom {
    const char* Name;
    int64_t L, T, R, B;
    // Room edges are in document units with L < R and T < B; Objects treats R and B as outside the
    // room.
    int Partition; // index into kPartitions, or -1
};

struct TDoor {
    int64_t X, Y;    // centre
    // A door in a horizontal wall is drawn 36000 wide by 7000 high, otherwise 7000 by 36000.
    bool Horizontal; // in a horizontal wall
};

enum class TZoneKind { Door, Motion, Window, Smoke };

struct TZoneSpec {
    const char* Name;
    TZoneKind Kind;
    int64_t X, Y; // centre
};

struct TFloor {
    const char* Name;
    std::vector<TRoom> Rooms;
    std::vector<TDoor> Doors;
    std::vector<TZoneSpec> Zones;
};

struct TPartitionSpec {
    const char* Name;
    // Index of the floor in Floors() whose scheme draws this partition.
    int Floor;
};

// The position here gives each partition its id (11 onward) and its PartitionNumber (1 onward),
// and TRoom.Partition refers to it.
const TPartitionSpec kPartitions[] = {
    {"Aula", 0}, {"Varasto", 0}, {"Toimisto", 1}, {"Laboratorio", 2}};

// The three floors. Room outlines are what the partitions are drawn from; zones sit at their
// doors, windows and ceilings.
std::vector<TFloor> Floors() {
    using K = TZoneKind;
    // Built anew on each call. The zones run 14, 13 and 13 a floor, so walking them in order gives
    // ids 101-114, 115-127 and 128-140 and zone numbers 1 to 40.
    return {
        {"1. kerros",
         {{"Aula", 60000, 60000, 300000, 260000, 0},
          {"Vastaanotto", 60000, 260000, 300000, 420000, 0},
          {"Varasto", 300000, 60000, 560000, 420000, 1},
          {"Tekninen tila", 560000, 60000, 740000, 220000, 1},
          {"Sosiaalitilat", 560000, 220000, 740000, 420000, -1}},
         {{180000, 420000, true},
          {300000, 160000, false},
          {300000, 340000, false},
          {560000, 140000, false},
          {650000, 220000, true},
          {430000, 420000, true}},
         {{"1.01 Pääovi", K::Door, 180000, 400000},
          {"1.02 Aula, liike", K::Motion, 180000, 160000},
          {"1.03 Vastaanotto, liike", K::Motion, 120000, 330000},
          {"1.04 Vastaanoton ikkuna", K::Window, 80000, 380000},
          {"1.05 Varaston ovi", K::Door, 320000, 160000},
          {"1.06 Varasto, liike 1", K::Motion, 430000, 120000},
          {"1.07 Varasto, liike 2", K::Motion, 430000, 330000},
          {"1.08 Lastausovi", K::Door, 430000, 400000},
          {"1.09 Tekninen tila, ovi", K::Door, 580000, 140000},
          {"1.10 Tekninen tila, liike", K::Motion, 680000, 100000},
          {"1.11 Palovaroitin, tekninen", K::Smoke, 700000, 180000},
          {"1.12 Sosiaalitilat, liike", K::Motion, 650000, 320000},
          {"1.13 Takaovi", K::Door, 720000, 400000},
          {"1.14 Aulan ikkuna", K::Window, 80000, 90000}}},
        {"2. kerros",
         {{"Avotoimisto", 60000, 60000, 460000, 300000, 2},
          {"Neuvotteluhuone", 60000, 300000, 300000, 420000, 2},
          {"Johtaja", 300000, 300000, 460000, 420000, 2},
          {"Porrashuone", 460000, 60000, 600000, 420000, -1},
          {"Arkisto", 600000, 60000, 740000, 420000, 2}},
         {{460000, 180000, false},
          {180000, 300000, true},
          {380000, 300000, true},
          {600000, 240000, false}},
         {{"2.01 Toimiston ovi", K::Door, 440000, 180000},
          {"2.02 Avotoimisto, liike 1", K::Motion, 160000, 140000},
          {"2.03 Avotoimisto, liike 2", K::Motion, 340000, 140000},
          {"2.04 Toimiston ikkuna", K::Window, 80000, 200000},
          {"2.05 Neuvotteluhuone, ovi", K::Door, 180000, 320000},
          {"2.06 Neuvotteluhuone, liike", K::Motion, 120000, 380000},
          {"2.07 Johtajan ovi", K::Door, 380000, 320000},
          {"2.08 Johtaja, liike", K::Motion, 420000, 390000},
          {"2.09 Porrashuone, liike", K::Motion, 530000, 120000},
          {"2.10 Palovaroitin, porras", K::Smoke, 530000, 360000},
          {"2.11 Arkiston ovi", K::Door, 620000, 240000},
          {"2.12 Arkisto, liike", K::Motion, 680000, 140000},
          {"2.13 Arkiston ikkuna", K::Window, 720000, 380000}}},
        {"3. kerros",
         {{"Laboratorio A", 60000, 60000, 360000, 260000, 3},
          {"Laboratorio B", 60000, 260000, 360000, 420000, 3},
          {"Kylmiö", 360000, 60000, 520000, 200000, 3},
          {"Käytävä", 360000, 200000, 740000, 280000, -1},
          {"Taukotila", 520000, 60000, 740000, 200000, -1},
          {"Varasto 3", 360000, 280000, 740000, 420000, -1}},
         {{360000, 240000, false},
          {440000, 200000, true},
          {200000, 260000, true},
          {630000, 200000, true},
          {550000, 280000, true}},
         {{"3.01 Laboratorion ovi", K::Door, 340000, 240000},
          {"3.02 Laboratorio A, liike", K::Motion, 200000, 140000},
          {"3.03 Laboratorio A, ikkuna", K::Window, 80000, 100000},
          {"3.04 Laboratorio B, liike", K::Motion, 200000, 350000},
          {"3.05 Laboratorio B, ikkuna", K::Window, 80000, 380000},
          {"3.06 Kylmiön ovi", K::Door, 440000, 180000},
          {"3.07 Kylmiö, liike", K::Motion, 440000, 110000},
          {"3.08 Käytävä, liike", K::Motion, 640000, 240000},
          {"3.09 Taukotila, liike", K::Motion, 630000, 130000},
          {"3.10 Palovaroitin, käytävä", K::Smoke, 480000, 240000},
          {"3.11 Varasto 3, liike", K::Motion, 550000, 350000},
          {"3.12 Varasto 3, ikkuna", K::Window, 720000, 390000},
          {"3.13 Laboratorion väliovi", K::Door, 200000, 280000}}},
    };
}

// Ids of the monitored objects, shared by the drawing, the objects and the scenario.
constexpr int32_t kServiceId = 4, kPanelId = 10, kFirstPartitionId = 11, kFirstZoneId = 101,
                  kFirstLightId = 201;

struct TLightSpec {
    const char* Name;
    int Floor;
    // Floor indexes Floors(); X and Y are the light's centre.
    int64_t X, Y;
};
// The position gives each light its id, 201 onward; the scenario triggers index 0, the yard light.
const TLightSpec kLights[] = {{"Pihavalo, etupiha", 0, 200000, 440000},
                              {"Käytävävalo, 2. krs", 1, 530000, 240000},
                              {"Laboratorion valo", 2, 330000, 80000}};

// The zone ids by name, so the scenario names zones as an operator would.
int32_t ZoneId(const std::string& name) {
    // Counts ids through Floors() in the order the drawing and Objects use, e.g. "1.08 Lastausovi"
    // is the eighth zone, so 108; an unknown name gives 0.
    int32_t id = kFirstZoneId;
    for (const TFloor& floor : Floors())
        for (const TZoneSpec& zone : floor.Zones) {
            if (name == zone.Name) return id;
            ++id;
        }
    return 0;
}
int32_t PartitionId(const std::string& name) {
    // E.g. "Varasto" at index 1 gives 12; an unknown name gives 0.
    for (size_t i = 0; i < std::size(kPartitions); ++i)
        if (name == kPartitions[i].Name) return kFirstPartitionId + static_cast<int32_t>(i);
    return 0;
}

// --- the drawing ---------------------------------------------------------------------------

class TDrawing {
public:
    explicit TDrawing(int version)
        : FVersion(version) {}

    std::string Text() {
        TObject root;
        root.Name = "Toimitalo";
        // The root document takes ID 1; every other block gets its id from NextId.
        root.Set("Height", kPageH).Set("ID", 1).Set("Version", 170).Set("Width", kPageW);
        // An alarm brings its zone into view; partitions only change colour.
        root.Lines("UserData", {"ParadoxAFM=Zone"});
        // Ids restart after the root's, so the five layers get 2 to 6 and each drawing built by a
        // fresh TDrawing numbers its blocks the same way.
        FNextId = 2;
        for (const char* layer :
             {"Plan", "Paradox partitions", "Zones", "Light-clients", "Buttons"}) {
            auto object = Object(layer, "TVektLayer");
            object->Set("ID", NextId());
            if (std::string(layer) == "Plan") object->Set("Moveable", "False");
            root.Add(std::move(object));
        }
        std::vector<TFloor> floors = Floors();
        // Scheme ids first: the floors refer to one another.
        for (size_t i = 0; i < floors.size(); ++i)
            FSchemeIds.push_back(NextId());
        // Passed by reference and advanced through all floors, so each circle's Link matches
        // ZoneId and the zone ids in Objects.
        int32_t zoneId = kFirstZoneId;
        for (size_t i = 0; i < floors.size(); ++i)
            root.Add(Floor(floors, i, zoneId));
        std::string out;
        root.Write(out, 0, true);
        // Converts the whole text, Finnish names included, from UTF-8.
        return ToCodePage(out);
    }

private:
    // Returns the current id, then advances it.
    int64_t NextId() { return FNextId++; }

    std::unique_ptr<TObject> Floor(const std::vector<TFloor>& floors, size_t index,
                                   int32_t& zoneId) {
        const TFloor& floor = floors[index];
        auto scheme = Object(floor.Name, "TAreaScheme");
        scheme->Set("ID", FSchemeIds[index]);
        if (index == 0) {
            scheme->Set("Default", "True");
            // The yard under the ground floor.
            scheme->Block("Picture", PictureBlock(YardBitmap(kPageW / 1000, kPageH / 1000)));
        }

        // The floor itself, then the walls: one outline a room.
        auto slab = Object(std::string(floor.Name) + " lattia", "TVektBox");
        // The slab spans the building, 680000 by 360000, with a 6000-wide wall pen, twice the
        // rooms' walls.
        slab->Bounds(kBuildingL, kBuildingT, kBuildingR - kBuildingL, kBuildingB - kBuildingT)
            .Set("ID", NextId())
            .Set("Layer", "Plan")
            .Block("Brush", SolidBrush(kWhite))
            .Block("Pen", Pen(kWallGrey, 6000));
        scheme->Add(std::move(slab));
        for (const TRoom& room : floor.Rooms) {
            auto wall = Object(std::string("Seinä ") + room.Name, "TVektBox");
            wall->Bounds(room.L, room.T, room.R - room.L, room.B - room.T)
                .Set("ID", NextId())
                .Set("Layer", "Plan")
                .Block("Brush", ClearBrush())
                .Block("Pen", Pen(kWallGrey, 3000));
            scheme->Add(std::move(wall));
        }
        int doorNumber = 0;
        for (const TDoor& door : floor.Doors) {
            auto leaf = Object("Ovi " + std::to_string(++doorNumber), "TVektBox");
            // Bounds take the door's centre less half its size, e.g. door (180000, 420000) in a
            // horizontal wall starts at Left 162000, Top 416500.
            int64_t w = door.Horizontal ? 36000 : 7000, h = door.Horizontal ? 7000 : 36000;
            leaf->Bounds(door.X - w / 2, door.Y - h / 2, w, h)
                .Set("ID", NextId())
                .Set("Layer", "Plan")
                .Block("Brush", SolidBrush(kDoorBrown))
                .Block("Pen", Pen(kWhite, 1000));
            scheme->Add(std::move(leaf));
        }
        for (const TRoom& room : floor.Rooms)
            scheme->Add(Label(room.Name, room.L, room.T + 5000, room.R - room.L, 22000, 11000,
                              kLabelGrey, false));
        // The version 2 label; only the ground floor carries it.
        if (FVersion >= 2 && index == 0)
            scheme->Add(Label("Uusi kahvio (piirustus 2)", 570000, 380000, 160000, 20000, 10000,
                              Rgb(160, 0, 0), true));
        // The title across the top, above the building.
        scheme->Add(Label(std::string("Toimitalo, ") + floor.Name, 60000, 12000, 400000, 36000,
                          20000, kBlack, true));

        // Buttons to the other floors, on the page's right edge above the building.
        int64_t x = 440000;
        for (size_t other = 0; other < floors.size(); ++other) {
            if (other == index) continue;
            auto nav = Label(std::string("» ") + floors[other].Name, x, 14000, 120000, 32000, 13000,
                             kNavBlue, true);
            // Reference holds the target floor's scheme id, which is why those ids are reserved
            // first.
            nav->Set("Reference", FSchemeIds[other]);
            nav->Block("Pen", Pen(kNavBlue, 1500));
            nav->Block("Brush", SolidBrush(Rgb(225, 235, 250)));
            scheme->Add(std::move(nav));
            x += 130000;
        }

        // Only partitions placed on this floor are drawn here: Aula and Varasto on the ground
        // floor.
        for (size_t p = 0; p < std::size(kPartitions); ++p)
            if (kPartitions[p].Floor == static_cast<int>(index))
                scheme->Add(Partition(floor, static_cast<int>(p)));

        for (const TZoneSpec& zone : floor.Zones) {
            auto circle = Object(zone.Name, "TVektZone");
            circle->Bounds(zone.X - kZoneSize / 2, zone.Y - kZoneSize / 2, kZoneSize, kZoneSize)
                .Set("ID", NextId())
                .Set("Link", zoneId++);
            scheme->Add(std::move(circle));
        }
        for (size_t l = 0; l < std::size(kLights); ++l) {
            if (kLights[l].Floor != static_cast<int>(index)) continue;
            auto light = Object(kLights[l].Name, "TVektLightClient");
            light
                ->Bounds(kLights[l].X - kLightSize / 2, kLights[l].Y - kLightSize / 2, kLightSize,
                         kLightSize)
                .Set("ID", NextId())
                .Set("Layer", "Light-clients")
                .Set("Link", kFirstLightId + static_cast<int32_t>(l));
            scheme->Add(std::move(light));
        }
        if (index == 0) {
            // The panic button's URL path after "{pages}" is a key of the site's "pages" map.
            scheme->Add(Button("Paniikkinappi", "PANIIKKI", 90000, 200000, false,
                               "Paniikkihälytys vastaanotosta", "{pages}/ohjeet/paniikki.html"));
            scheme->Add(Button("Vaiennus", "Vaienna", 200000, 200000, true, "", ""));
        }
        // Runs after every child is added, so all of them move, e.g. the slab's Left 60000 becomes
        // 110000. Blocks inside a partition group stay relative to it and are not shifted again.
        // The other floors keep their raw positions.
        if (index == 0) {
            // The console centres a floor's picture on a page a margin larger than the
            // picture; the drawing follows the picture there.
            for (auto& child : scheme->Children)
                child->Offset(kPictureMargin, kPictureMargin);
        }
        return scheme;
    }

    std::unique_ptr<TObject> Label(const std::string& text, int64_t left, int64_t top,
                                   int64_t width, int64_t height, int64_t size, int64_t color,
                                   bool bold) {
        // The block's name is the text with a prefix; the shown text itself goes in Text.
        auto label = Object("Teksti " + text, "TVektText");
        label->Bounds(left, top, width, height)
            .Set("ID", NextId())
            .Set("Layer", "Plan")
            .Set("Alignment", "Center")
            .Set("Layout", "Center")
            .Block("Font", Font(size, color, bold))
            .Lines("Text", {text});
        return label;
    }

    // A partition is a group of the outlines of its rooms; the group recolours them.
    std::unique_ptr<TObject> Partition(const TFloor& floor, int index) {
        // Starts from the page size as minimum and zero as maximum, then takes the box around the
        // partition's rooms, e.g. Aula's rooms give 60000, 60000 to 300000, 420000.
        int64_t l = kPageW, t = kPageH, r = 0, b = 0;
        for (const TRoom& room : floor.Rooms)
            if (room.Partition == index) {
                l = std::min(l, room.L);
                t = std::min(t, room.T);
                r = std::max(r, room.R);
                b = std::max(b, room.B);
            }
        auto group = Object(kPartitions[index].Name, "TVektPartition");
        group->Bounds(l, t, r - l, b - t)
            .Set("ID", NextId())
            .Set("Link", kFirstPartitionId + index);
        for (const TRoom& room : floor.Rooms) {
            if (room.Partition != index) continue;
            auto outline = Object(std::string("Alue ") + room.Name, "TVektBox");
            // Inset by the wall's half width, so the walls stay on top of the colour.
            outline
                ->Bounds(room.L - l + 1500, room.T - t + 1500, room.R - room.L - 3000,
                         room.B - room.T - 3000)
                .Set("ID", NextId())
                .Set("Layer", "Paradox partitions")
                .Set("Transparency", 55);
            group->Add(std::move(outline));
        }
        return group;
    }

    std::unique_ptr<TObject> Button(const std::string& name, const std::string& caption,
                                    int64_t left, int64_t top, bool snooze,
                                    const std::string& alarmText, const std::string& url) {
        auto button = Object(name, "TVektAlarmBtn");
        // Every button is 96000 by 36000.
        button->Bounds(left, top, 96000, 36000)
            .Set("ID", NextId())
            .Set("Layer", "Buttons")
            .Set("Alignment", "Center")
            .Set("Layout", "Center")
            .Block("Brush", SolidBrush(snooze ? Rgb(192, 192, 192) : Rgb(255, 200, 0)))
            .Block("Pen", Pen(Rgb(80, 80, 80), 2000))
            .Block("Font", Font(13000, kBlack, true))
            .Lines("Text", {caption});
        // These properties are written only when asked for, so a plain button carries none of
        // them.
        if (snooze) button->Set("Snooze button", "True");
        if (!alarmText.empty()) button->Text("Alarm text", alarmText);
        if (!url.empty()) button->Text("URL", url);
        return button;
    }

    // 1 or 2; 2 adds the ground-floor label.
    int FVersion;
    int64_t FNextId = 2;
    // Scheme ids indexed by floor, filled once in Text before the floors are built.
    std::vector<int64_t> FSchemeIds;
};

// --- objects and the shift ------------------------------------------------------------------

json Objects() {
    // Objects in id order: the service, the panel, four partitions, forty zones and three lights.
    // Each carries a type, id, name and the fields set on it.
    json objects = json::array();
    objects.push_back({{"type", "Service"},
                       {"id", kServiceId},
                       {"name", "Valvontapalvelu"},
                       {"fields", {{"Online", true}, {"StatusText", "yhdistetty"}}}});
    objects.push_back({{"type", "Panel"},
                       {"id", kPanelId},
                       {"name", "Toimitalon keskus"},
                       {"fields",
                        {{"ConnectionState", 4},
                         {"ConnectionText", "yhdistetty"},
                         {"ZoneStatusEnabled", true}}}});
    for (size_t i = 0; i < std::size(kPartitions); ++i)
        objects.push_back({{"type", "Partition"},
                           {"id", kFirstPartitionId + static_cast<int32_t>(i)},
                           {"name", kPartitions[i].Name},
                           {"fields",
                            {{"PanelId", kPanelId},
                             {"PartitionNumber", i + 1},
                             {"ReadyStatus", 1},
                             // The store room is armed through the night already.
                             {"ArmStatus", i == 1 ? 1 : 0}}}});
    int32_t id = kFirstZoneId;
    int number = 1;
    const std::vector<TFloor> floors = Floors();
    for (size_t f = 0; f < floors.size(); ++f) {
        const TFloor& floor = floors[f];
        // A zone belongs to the partition of the room it is in; corridors, stairs and rooms
        // outside every partition go with the floor's first one.
        int first = -1;
        // The lowest-indexed partition placed on this floor: 0, 2 and 3 for the three floors; each
        // floor of the table has one.
        for (size_t p = 0; p < std::size(kPartitions) && first < 0; ++p)
            if (kPartitions[p].Floor == static_cast<int>(f)) first = static_cast<int>(p);
        for (const TZoneSpec& zone : floor.Zones) {
            int partition = first;
            // The last partitioned room holding the zone's centre wins, right and bottom edges
            // excluded. E.g. "1.05 Varaston ovi" at (320000, 160000) lies in Varasto, so
            // PartitionId 12; "2.09 Porrashuone, liike" lies only in a room with -1, so it takes
            // the floor's first, PartitionId 13.
            for (const TRoom& room : floor.Rooms)
                if (room.Partition >= 0 && zone.X >= room.L && zone.X < room.R &&
                    zone.Y >= room.T && zone.Y < room.B)
                    partition = room.Partition;
            objects.push_back({{"type", "Zone"},
                               {"id", id++},
                               {"name", zone.Name},
                               {"fields",
                                {{"PanelId", kPanelId},
                                 {"PartitionId", kFirstPartitionId + partition},
                                 {"ZoneNumber", number++}}}});
        }
    }
    for (size_t i = 0; i < std::size(kLights); ++i)
        objects.push_back({{"type", "LightClient"},
                           {"id", kFirstLightId + static_cast<int32_t>(i)},
                           {"name", kLights[i].Name},
                           {"fields", {{"StatusFlags", 2}}}});
    // ZoneState, ArmStatus and ReadyStatus are OR-ed sets of these bits; kReady and kArmed share
    // 0x01 but go in different fields.
    return objects;
}

// Zone state bits and partition bits the shift uses.
constexpr int kZoneOpen = 0x0100, kZoneTamper = 0x0200, kZoneBypassed = 0x0008, kZoneAlarm = 0x0040,
              kZoneAlarmMemory = 0x0080;
constexpr int kReady = 0x01, kExitDelay = 0x02, kArmed = 0x01, kArmAlarm = 0x20,
              kArmAlarmMemory = 0x10;
// Bits of a light client's StatusFlags; lights start at 2, connected and not triggered.
constexpr int kLightConnected = 0x02, kLightTriggered = 0x08;

// The console logs in about half a second after it starts; the connection is dropped here
// and comes back when the console's next attempt is due, 30 s after its first.
constexpr int kDropAtMs = 25000;
// Time the shift runs after the drop, which DemoShiftMs adds up.
constexpr int kBackAfterMs = 5000;
constexpr int kAfterReturnMs = 5000;

json Shift() {
    // Events of session 1 carry "at" in milliseconds; status events set the named fields of the
    // object with "id".
    json events = json::array();
    // The zone is found by its full name through ZoneId, so a misspelt name gives id 0.
    auto zone = [&](int at, const char* name, int state) {
        events.push_back({{"at", at},
                          {"kind", "status"},
                          {"id", ZoneId(name)},
                          {"set", {{"ZoneState", state}}},
                          {"session", 1}});
    };
    auto partition = [&](int at, const char* name, int arm, int ready) {
        events.push_back({{"at", at},
                          {"kind", "status"},
                          {"id", PartitionId(name)},
                          {"set", {{"ArmStatus", arm}, {"ReadyStatus", ready}}},
                          {"session", 1}});
    };
    auto light = [&](int at, int index, int flags, const char* detail) {
        events.push_back({{"at", at},
                          {"kind", "status"},
                          {"id", kFirstLightId + index},
                          {"set", {{"StatusFlags", flags}, {"DetailText", detail}}},
                          {"session", 1}});
    };
    // Adds the session to an event built by hand.
    auto event = [&](json item) {
        item["session"] = 1;
        events.push_back(std::move(item));
    };
    // Evening on the ground floor. The front door is open, so the lobby is not ready...
    zone(3500, "1.01 Pääovi", kZoneOpen);
    // Open door and not ready are set at the same time.
    partition(3500, "Aula", 0, 0);
    zone(5000, "1.01 Pääovi", 0);
    partition(5000, "Aula", 0, kReady);
    // ...then it is armed: exit delay while the last one leaves through the front door.
    partition(6000, "Aula", 0, kReady | kExitDelay);
    zone(7000, "1.01 Pääovi", kZoneOpen);
    zone(8000, "1.01 Pääovi", 0);
    // Armed at 9500, 3500 ms after the exit delay began, once the door has opened and closed
    // again.
    partition(9500, "Aula", kArmed, kReady);
    // A detector's cover is opened at the reception window, and maintenance has it bypassed.
    zone(11000, "1.04 Vastaanoton ikkuna", kZoneTamper);
    // Bypassed replaces tamper, since the state is set whole.
    zone(12500, "1.04 Vastaanoton ikkuna", kZoneBypassed);
    // A break-in through the loading door of the store, armed all night: an alarm whose link
    // opens its instructions, and the yard light is triggered.
    zone(14000, "1.08 Lastausovi", kZoneOpen | kZoneAlarm);
    // The store room is already armed; the alarm bit joins it, and the light is triggered at the
    // same moment.
    partition(14000, "Varasto", kArmed | kArmAlarm, kReady);
    light(14000, 0, kLightConnected | kLightTriggered, "liiketunnistin");
    // The alarm text ends in "=" and a path whose part after "{pages}" is a key of the site's
    // "pages" map.
    event({{"at", 14100},
           {"kind", "alarm"},
           {"text", "Murto: Toimitalo, 1. kerros, lastausovi={pages}/ohjeet/murto.html"}});
    // The guard has checked the site: the alarm ends, its memory stays.
    zone(20000, "1.08 Lastausovi", kZoneAlarmMemory);
    // Alarm bits give way to memory bits in the same status update on zone and partition.
    partition(20000, "Varasto", kArmed | kArmAlarmMemory, kReady);
    light(20000, 0, kLightConnected, "");
    event({{"at", 20100}, {"kind", "alarm-end"}});
    event({{"at", 21500},
           {"kind", "message"},
           {"text",
            "Vartija tarkasti kohteen: lastausovi oli jaanyt raolleen, ei murron merkkeja."}});
    // A new drawing version is published.
    event({{"at", 22500}, {"kind", "settings"}, {"set", {{"Drawing version", "2"}}}});
    // plan-2.vekt is the key GenerateDemoSite gives TDrawing(2)'s text.
    event({{"at", 23000}, {"kind", "drawing"}, {"document", "plan-2.vekt"}});
    // The line goes down.
    event({{"at", kDropAtMs}, {"kind", "close"}});
    // Back on the new connection: the service confirms, and the shift goes on quietly.
    events.push_back({{"at", 1500},
                      {"kind", "message"},
                      {"text", "Yhteys valvontapalveluun palautui."},
                      {"session", 2}});
    return events;
}

std::string InstructionsPage(const std::string& title, const std::vector<std::string>& steps) {
    // Title and steps go in as they are, unescaped; the page declares UTF-8, so unlike the drawing
    // its texts stay in UTF-8.
    std::string html = "<!DOCTYPE html>\n<html lang=\"fi\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<title>" +
                       title +
                       "</title>\n<style>\nbody { font-family: sans-serif; margin: 2em; }\n"
                       "h1 { color: #800000; }\nli { margin: 0.5em 0; }\n</style>\n</head>\n"
                       "<body>\n<h1>" +
                       title + "</h1>\n<ol>\n";
    for (const std::string& step : steps)
        html += "<li>" + step + "</li>\n";
    html += "</ol>\n<p>Toimitalon keskus, puh. 010 123 4567</p>\n</body>\n</html>\n";
    return html;
}

} // namespace

int DemoShiftMs() {
    // 25000 + 5000 + 5000 = 35000 ms.
    return kDropAtMs + kBackAfterMs + kAfterReturnMs;
}

std::map<std::string, std::string> GenerateDemoSite() {
    std::map<std::string, std::string> files;
    // Each version has its own TDrawing, so ids start afresh in each and the two drawings number
    // their blocks alike.
    files["plan.vekt"] = TDrawing(1).Text();
    files["plan-2.vekt"] = TDrawing(2).Text();
    files["ohjeet/murto.html"] = InstructionsPage(
        "Murtohälytys",
        {"Katso kartalta, mikä ilmaisin hälyttää.", "Lähetä vartija kohteeseen.",
         "Soita kohteen yhteyshenkilölle.", "Kirjaa hälytys ja vartijan havainnot."});
    files["ohjeet/paniikki.html"] = InstructionsPage(
        "Paniikkihälytys", {"Soita hätänumeroon 112.", "Lähetä vartija kohteeseen.",
                            "Älä soita kohteeseen ennen kuin apu on matkalla."});

    json site = json::object();
    // The settings' "Drawing version" starts at "1", matching plan.vekt; the scenario's settings
    // event raises it to "2".
    site["version"] = "1.0";
    site["settings"] = {
        {"Station ID", "7"},           {"Auto start", "False"},  {"Confirm new alarm", "False"},
        {"Stop screensaver", "False"}, {"Popup alarms", "True"}, {"Alarm sound", "True"},
        {"Prevent exit", "False"},     {"Drawing version", "1"}, {"Clients mode", "Static"}};
    site["drawing"] = {{"document", "plan.vekt"}};
    // Keys are the paths after "{pages}" in the button and alarm links; values are keys of this
    // files map.
    site["pages"] = {{"/ohjeet/murto.html", "ohjeet/murto.html"},
                     {"/ohjeet/paniikki.html", "ohjeet/paniikki.html"}};
    // The home object is partition 11, Aula.
    site["home"] = kFirstPartitionId;
    site["shift_ms"] = DemoShiftMs();
    site["objects"] = Objects();
    site["scenario"] = Shift();
    // Indented one space a level, with a final newline.
    files["site.json"] = site.dump(1) + "\n";
    return files;
}
