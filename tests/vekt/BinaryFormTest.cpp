/*
 * The tests pin the binary form of the document filer. A TVektFiler switched to binary codes the
 * text lines it is given into records. On reading it turns them back into lines, or into typed
 * values through TakeValue. The helpers build expected byte strings from hex groups and words,
 * dump a section's value records with their block path and type code, and set up a list of typed
 * properties. The usual order is SetBinary, write, Rewind, then read the stream from its start.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BinaryRecords.h"
#include "PropText.h"
#include "platform/SysUtils.h"
#include "vekt/VektBase.h"

namespace {

// Renders bytes as upper-case hex pairs split by single spaces, so a failed EXPECT_EQ on two
// streams shows where they differ; each byte is split into its high nibble (c >> 4) and low nibble
// (c & 15), e.g. the byte 200 gives "C8".
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        // The space goes before every pair but the first, so there is no trailing space and an
        // empty input gives an empty string.
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// "01 08" style bytes and words standing for their characters.
std::string Bytes(std::initializer_list<const char*> parts) {
    std::string out;
    for (const char* part : parts) {
        std::string p = part;
        // A part counts as hex only if its length is 2 modulo 3 ("01 08" is 5 long), every third
        // character is a space and the others are hex digits; "ID" has the right length but fails
        // on 'I'.
        bool hex = p.size() % 3 == 2;
        for (size_t i = 0; hex && i < p.size(); ++i)
            hex = i % 3 == 2 ? p[i] == ' ' : std::isxdigit(static_cast<unsigned char>(p[i])) != 0;
        // Any other part, such as "Document", is appended as its own characters. A word made only
        // of hex digits, such as "AB", would be taken as one byte instead.
        if (!hex) {
            out += p;
            continue;
        }
        // Each pair at offsets 0, 3, 6 and so on is parsed in base 16 into one byte, e.g. "01 08"
        // gives the bytes 1 and 8.
        for (size_t i = 0; i < p.size(); i += 3)
            out += static_cast<char>(std::stoi(p.substr(i, 2), nullptr, 16));
    }
    return out;
}

// The example document and the records the writer codes it into.
const char* kExampleLines[] = {
    "document Document",
    "  Height = 240000",
    "  ID = 1",
    "  Version = 170",
    "  Width = 320000",
    "  object Layer1: TVektLayer",
    "    ID = 2",
    "  end",
    "  object Scheme1: TVektScheme",
    "    Default = True",
    "    ID = 3",
    "    object Box: TVektBox",
    "      Layer = Layer1",
    "    end",
    "  end",
    "end",
};

// The expected records for kExampleLines, byte for byte and in the order of the lines; Magic() is
// not included, so callers put it in front.
std::string ExampleRecords() {
    return Bytes({
        "01 00 01 00 12 00 00 00",
        "01 08",
        "Document",
        "05 00 01 00 18 00 00 00",
        "01 06",
        "Height",
        "03 00 00 00 80 A9 03 00",
        "05 00 01 00 14 00 00 00",
        "01 02",
        "ID",
        "03 00 00 00 01 00 00 00",
        "05 00 01 00 19 00 00 00",
        "01 07",
        "Version",
        "03 00 00 00 AA 00 00 00",
        "05 00 01 00 17 00 00 00",
        "01 05",
        "Width",
        "03 00 00 00 00 E2 04 00",
        "04 00 02 00 1C 00 00 00",
        "01 06",
        "Layer1",
        "01 0A",
        "TVektLayer",
        "05 00 01 00 12 00 00 00",
        "05 03",
        "03 00 00 00 02 00 00 00",
        "07 00 00 00 08 00 00 00",
        "04 00 02 00 1E 00 00 00",
        "01 07",
        "Scheme1",
        "01 0B",
        "TVektScheme",
        "05 00 01 00 19 00 00 00",
        "01 07",
        "Default",
        "0B 00 00 00 FF FF FF FF",
        "05 00 01 00 12 00 00 00",
        "05 03",
        "03 00 00 00 03 00 00 00",
        "04 00 02 00 17 00 00 00",
        "01 03",
        "Box",
        "01 08",
        "TVektBox",
        "05 00 02 00 19 00 00 00",
        "01 05",
        "Layer",
        "05 06",
        "00 01 00 00 01 00 00 00",
        "07 00 00 00 08 00 00 00",
        "07 00 00 00 08 00 00 00",
        "07 00 00 00 08 00 00 00",
    });
}

// Calls ReadLine until it returns false, so on a binary stream the result starts with the magic
// line and also holds the item lines the filer gives after a list value.
std::vector<std::string> ReadAllLines(TVektFiler& filer) {
    std::vector<std::string> lines;
    std::string line;
    while (filer.ReadLine(line))
        lines.push_back(line);
    return lines;
}

// The value records of a binary section, one "Block.Name code value" a record.
std::vector<std::string> ValueRecords(TMemoryStream& stream) {
    // Rewinds the stream itself, so it can run straight after writing without a Rewind on the
    // writer, and reads through the BinaryData coder record by record instead of line by line.
    stream.SetPosition(0);
    TVektFiler filer(stream);
    std::string line;
    // ReadLine consumes the magic line before the coder is used.
    filer.ReadLine(line); // the magic line
    TVektBinaryData& coder = *filer.BinaryData();
    std::vector<std::string> blocks, records;
    // blocks is a stack of open property names: a property record pushes its first key and an end
    // record pops one, so Color inside "property Brush" is named "Brush.Color"; the empty check
    // keeps later end records from popping past the bottom.
    while (coder.ReadRecord()) {
        if (coder.Command() == TVektBinaryData::bcProperty) blocks.push_back(coder.Key(0));
        if (coder.Command() == TVektBinaryData::bcEnd && !blocks.empty()) blocks.pop_back();
        if (coder.Command() != TVektBinaryData::bcValue) continue;
        TVariant value;
        // ReadValue returns the record's type code, kept next to the value's text so a test checks
        // both, e.g. "Count 3 12".
        int code = coder.ReadValue(value);
        std::string name;
        for (const std::string& block : blocks)
            name += block + ".";
        records.push_back(name + coder.Key(0) + " " + std::to_string(code) + " " +
                          value.AsString());
    }
    return records;
}

// Published float and 64-bit sub-properties, which the standard classes do not have.
class TNumbersProp : public TCustomProp {
public:
    // Built as pkComplex, so its values are written inside a property block like the standard
    // complex classes.
    TNumbersProp(TPropList* list, const std::string& name)
        : TCustomProp(list, name, pkComplex) {}
    // The table is static, so the reference returned stays valid after the call; Ratio is read and
    // stored through the float accessors and Big through the ordinal ones.
    const std::vector<TSubPropInfo>& Published() const override {
        static const std::vector<TSubPropInfo> table = {
            {"Ratio", TSubPropType::Float},
            {"Big", TSubPropType::Int64, nullptr, true, 0},
        };
        return table;
    }

protected:
    // The index argument is ignored because there is one ordinal and one float sub-property, so
    // each accessor pair serves exactly one field.
    int64_t GetOrdinal(int) const override { return FBig; }
    void StoreOrdinal(int, int64_t value) override { FBig = value; }
    double GetFloat(int) const override { return FRatio; }
    void StoreFloat(int, double value) override { FRatio = value; }

private:
    double FRatio = 0;
    int64_t FBig = 0;
};

// One property of every complex class and two plain ones, with values whose text reads like
// another type: names that are "True", integers that are 0, sets that are empty.
struct TTypedProps {
    TPropList List;
    // Without values: the same properties as they are created.
    explicit TTypedProps(bool withValues) {
        // Each property is made with the list and its name; the raw pointers are kept only to set
        // values below.
        auto* background = new TBackgroundOptionsProp(&List, "Background");
        auto* brush = new TBrushProp(&List, "Brush");
        auto* cap = new TLineCapProp(&List, "Cap");
        auto* count = new TIntProp(&List, "Count");
        auto* flag = new TBoolProp(&List, "Flag");
        auto* font = new TFontProp(&List, "Font");
        auto* numbers = new TNumbersProp(&List, "Numbers");
        auto* pen = new TPenProp(&List, "Pen");
        // TTypedProps(false) stops here, so the copy at the end of
        // SubPropertiesGoOutAsTheirPublishedValues starts from fresh properties and only the load
        // can give them these values.
        if (!withValues) return;
        background->SetPropValue("PictureEnabled", TVariant(false));
        background->SetPropValue("PictureOptions", TVariant("[]"));
        background->SetPropValue("Left", TVariant(int32_t(-5)));
        brush->SetPropValue("Method", TVariant("bmGradient"));
        brush->SetPropValue("Color", TVariant(int32_t(0)));
        brush->SetPropValue("BitmapMasked", TVariant(true));
        brush->SetPropValue("GradStyle", TVariant("gsElliptic"));
        cap->SetPropValue("FixedSize", TVariant(true));
        cap->SetPropValue("Size", TVariant(int32_t(0)));
        count->SetValue(12);
        flag->SetValue(true);
        font->SetPropValue("Charset", TVariant(int32_t(0)));
        // A font named "True" and a Charset of 0 check that a sub-property is coded by its
        // published type and not by how its text looks.
        font->SetPropValue("Name", TVariant("True"));
        font->SetPropValue("Size", TVariant(int32_t(9000)));
        font->SetPropValue("Style", TVariant("[fsBold,fsItalic]"));
        numbers->SetPropValue("Ratio", TVariant(2.5));
        // 5000000000 is past the 32-bit range, so Big has to go out as a 64-bit record, code 20 in
        // the list below.
        numbers->SetPropValue("Big", TVariant(int64_t(5000000000)));
        pen->SetPropValue("Width", TVariant(int32_t(0)));
        pen->SetPropValue("SolidAsInside", TVariant(false));
    }
};

} // namespace

// Writes each example line in binary mode and compares the whole stream with Magic() plus the
// expected records; Hex on both sides makes a difference readable.
TEST(BinaryForm, WriterCodesTheExampleDocumentByteForByte) {
    TMemoryStream stream;
    TVektFiler filer(stream);
    filer.SetBinary(true);
    for (const char* line : kExampleLines)
        filer.WriteLine(line);
    EXPECT_EQ(Hex(StreamText(stream)), Hex(Magic() + ExampleRecords()));

    // A rewind closes the section; the copy then reads back as the lines, indentation aside.
    filer.Rewind();
    // The stream's size is read after Rewind, so its last eight bytes must be what Rewind appended
    // to close the section.
    EXPECT_EQ(Hex(StreamText(stream).substr(stream.GetSize() - 8)), "09 00 00 00 08 00 00 00");
    // The reader gives back "vektbinary" first, then each line without its leading spaces, since
    // the binary form keeps no indentation and Trim strips it from the expected lines.
    std::vector<std::string> expected = {"vektbinary"};
    for (const char* line : kExampleLines)
        expected.push_back(Trim(line));
    // Reading through the same filer right after Rewind shows that Rewind also moves the position
    // back to the start.
    EXPECT_EQ(ReadAllLines(filer), expected);
}

TEST(BinaryForm, PanelWritesTheExampleDocument) {
    // The example without its box, as a panel writes it in the binary form.
    std::string text;
    // Drops the box's object line, its "Layer = " line and its four-space "end", and joins the
    // rest with CRLF as a text document for the panel to load.
    for (const char* line : kExampleLines)
        if (std::string(line).find("Box") == std::string::npos &&
            std::string(line).find("Layer = ") == std::string::npos &&
            std::string(line) != "    end")
            text += std::string(line) + "\r\n";
    std::string records = ExampleRecords();
    // The expected stream is the example records cut where the box's object record starts,
    // followed by two copies of the eight-byte record the full example ends with.
    size_t box = records.find(Bytes({"04 00 02 00 17 00 00 00"}));
    std::string expected = Magic() + records.substr(0, box) + Bytes({"07 00 00 00 08 00 00 00"}) +
                           Bytes({"07 00 00 00 08 00 00 00"});

    TVektPanel panel;
    TMemoryStream in;
    panel.LoadFromStream(WriteText(in, text), TVektPanel::lmReplace);
    TMemoryStream out;
    TVektFiler filer(out);
    // SaveAsBinary is set before SaveToFiler, so the filer is switched to binary by the panel
    // itself and not by the test.
    panel.SaveAsBinary = true;
    panel.SaveToFiler(filer, false);
    EXPECT_EQ(Hex(StreamText(out)), Hex(expected));
    // The closing record appears only after Rewind, as in the test above.
    EXPECT_TRUE(filer.Binary()); // the section stays open: no record 9
}

// Each value is written straight through the coder under the name "V", then read back twice: as
// the line ReadLine gives and as the value TakeValue hands over.
TEST(BinaryForm, RecordsCarryTypedValues) {
    struct Case {
        const char* name;
        TVariant value;
        // Empty and Null give the same line "V = ", yet TakeValue must return the original kind,
        // so the record carries more than its text.
        const char* line; // as ReadLine gives it back
    } cases[] = {
        {"empty", TVariant(), "V = "},
        {"null", TVariant::Null(), "V = "},
        {"smallint", TVariant::SmallInt(-7), "V = -7"},
        {"integer", TVariant(int32_t(-2000000000)), "V = -2000000000"},
        {"single", TVariant::Single(1.5f), "V = 1.5"},
        {"double", TVariant(0.25), "V = 0.25"},
        {"currency", TVariant::CurrencyScaled(12345), "V = 1.2345"},
        {"date", TVariant::Date(45000.5), "V = 45000.5"},
        {"boolean", TVariant(true), "V = True"},
        {"shortint", TVariant::ShortInt(-3), "V = -3"},
        {"byte", TVariant::Byte(200), "V = 200"},
        {"word", TVariant::Word(65535), "V = 65535"},
        {"longword", TVariant::LongWord(4000000000u), "V = 4000000000"},
        {"int64", TVariant(int64_t(-5000000000)), "V = -5000000000"},
        {"string quoted as text", TVariant("a b"), "V = 'a b'"},
        {"string code page", TVariant("\xC3\xA4"), "V = \xC3\xA4"},
        {"empty list", TVariant::Array({}), "V = ( )"},
        {"bytes", TVariant::Bytes({0x01, 0xAB}), "V = {01AB }"},
        {"no bytes", TVariant::Bytes({}), "V = { }"},
    };
    for (const Case& c : cases) {
        TMemoryStream stream;
        TVektFiler writer(stream);
        writer.SetBinary(true);
        writer.BinaryData()->WriteValue("V", c.value);
        // Rewind closes the section and returns to the start, so the writer reads back its own
        // output.
        writer.Rewind();
        std::string line;
        ASSERT_TRUE(writer.ReadLine(line)) << c.name; // the magic line
        ASSERT_TRUE(writer.ReadLine(line)) << c.name;
        EXPECT_EQ(line, c.line) << c.name;
        TVariant value;
        ASSERT_TRUE(writer.TakeValue(value)) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
        EXPECT_FALSE(writer.TakeValue(value)) << c.name << ": a value is taken once";
    }

    // A list gives its items as the lines that follow, for readers that take text.
    TMemoryStream stream;
    TVektFiler filer(stream);
    filer.SetBinary(true);
    // A list read as text spreads over several lines: "Hint = (", then one item a line, the last
    // ending in " )"; the apostrophe in it's stays as it is.
    filer.BinaryData()->WriteValue("Hint", TVariant::Array({TVariant("one"), TVariant("it's")}));
    filer.Rewind();
    EXPECT_EQ(ReadAllLines(filer),
              (std::vector<std::string>{"vektbinary", "Hint = (", "'one'", "'it's' )"}));

    // Any boolean other than 0 is True.
    TMemoryStream odd;
    // Type code 11 is the one the writer gives booleans (see "Flag 11 True" below); a payload of 2
    // still reads as True.
    std::string bytes = Magic() + ValueRecord("B", 11, Le32(2));
    TVektFiler reader(WriteText(odd, bytes));
    std::string line;
    reader.ReadLine(line);
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, "B = True");
}

TEST(BinaryForm, TextLinesBecomeTheRightRecords) {
    // Only a nonzero decimal integer with no leading zero that fits in 32 bits becomes an integer
    // record. 2147483648 is 2^31, one past the largest int32, so it stays a string; only the exact
    // word True becomes a boolean, not true.
    struct Case {
        const char* name;
        std::vector<const char*> lines;
        TVariant value; // its type is the record's type code
    } cases[] = {
        {"a plain integer", {"X = 12"}, TVariant(int32_t(12))},
        {"a negative integer", {"X = -5"}, TVariant(int32_t(-5))},
        {"zero stays text", {"X = 0"}, TVariant("0")},
        {"minus zero stays text", {"X = -0"}, TVariant("-0")},
        {"past 32 bits stays text", {"X = 2147483648"}, TVariant("2147483648")},
        {"a leading zero stays text", {"X = 012"}, TVariant("012")},
        {"a float is text", {"X = 1.5"}, TVariant("1.5")},
        {"booleans", {"X = True"}, TVariant(true)},
        {"only the exact words", {"X = true"}, TVariant("true")},
        {"quotes come off", {"X = 'a b'"}, TVariant("a b")},
        {"an empty value", {"X = "}, TVariant("")},
        {"a set", {"X = [fsBold,fsItalic]"}, TVariant("[fsBold,fsItalic]")},
        {"a list", {"X = (", "  'a'", "  'b' )"}, TVariant::Array({TVariant("a"), TVariant("b")})},
        {"an empty list", {"X = ( )"}, TVariant::Array({})},
        {"a byte block", {"X = {", "  00FF", "  10 }"}, TVariant::Bytes({0x00, 0xFF, 0x10})},
        {"an empty block", {"X = { }"}, TVariant::Bytes({})},
    };
    // For each case the lines are written, Rewind closes the section, and a second filer reads the
    // same stream from the start, its first ReadLine taking the magic line.
    for (const Case& c : cases) {
        TMemoryStream stream;
        TVektFiler filer(stream);
        filer.SetBinary(true);
        for (const char* line : c.lines)
            filer.WriteLine(line);
        filer.Rewind();
        TVektFiler reader(stream);
        std::string line;
        reader.ReadLine(line);
        ASSERT_TRUE(reader.ReadLine(line)) << c.name;
        TVariant value;
        ASSERT_TRUE(reader.TakeValue(value)) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }

    // Lines the writer cannot code throw EWriteError with the message "Stream write error";
    // ADD_FAILURE is reached only if every line went through.
    struct Bad {
        const char* name;
        std::vector<const char*> lines;
    } bad[] = {
        {"no equals sign", {"Width 5"}},
        {"an unterminated quote", {"Name = 'open"}},
        {"a lone quote", {"Name = '"}},
        {"bad hexadecimal", {"Data = {", "  ZZ }"}},
    };
    for (const Bad& b : bad) {
        TMemoryStream stream;
        TVektFiler filer(stream);
        filer.SetBinary(true);
        try {
            for (const char* line : b.lines)
                filer.WriteLine(line);
            ADD_FAILURE() << b.name << ": no error";
        } catch (const EWriteError& e) {
            EXPECT_EQ(e.Message(), "Stream write error") << b.name;
        }
    }
}

TEST(BinaryForm, StringTableStaysInStepPastItsLimit) {
    // More distinct strings than the table holds, then strings from before the trim (written as
    // literals again) and from after it (references): every line must read back as written.
    constexpr int kDistinct = 70000;
    std::vector<std::string> lines;
    for (int i = 0; i < kDistinct; ++i)
        lines.push_back("N" + std::to_string(i) + " = v" + std::to_string(i));
    // These repeats are written after the run, and the reading must give them back exactly,
    // whether the writer coded them as references or as literals again.
    for (int i : {0, 1, 57342, 57343, 60000, kDistinct - 1})
        lines.push_back("N" + std::to_string(i) + " = v" + std::to_string(i));

    TMemoryStream stream;
    TVektFiler writer(stream);
    writer.SetBinary(true);
    for (const std::string& line : lines)
        writer.WriteLine(line);
    TVektBinaryData& coder = *writer.BinaryData();
    // The table never ends up above MaxStrings, whatever the count of distinct strings written.
    EXPECT_LE(coder.StringCount(), TVektBinaryData::MaxStrings);

    std::string raw = StreamText(stream);
    std::string trim = Bytes({"08 00 00 00 0C 00 00 00 00 20 00 00"});
    size_t trims = 0;
    // Counts each occurrence of the trim record's exact bytes in the raw stream; searching again
    // from at + 1 lets no match be skipped.
    for (size_t at = raw.find(trim); at != std::string::npos; at = raw.find(trim, at + 1))
        ++trims;
    EXPECT_GE(trims, 2u); // two strings a line

    writer.Rewind();
    TVektFiler reader(stream);
    std::vector<std::string> read = ReadAllLines(reader);
    // One line more than written, for the magic line.
    ASSERT_EQ(read.size(), lines.size() + 1);
    read.erase(read.begin()); // the magic line
    EXPECT_EQ(read, lines);
}

TEST(BinaryForm, LoaderReadsPassOverWhatHasNoLine) {
    // Extensions, values of unknown types, names that look like keywords and a trim inside
    // the binary section, then record 9 and text again.
    std::string input = "document Doc\r\n" + Magic() +
                        ValueRecord("end", 3, Le32(1)) +                // a name, not a keyword
                        Record(4096, {Lit("ext")}, "payload") +         // reserved
                        ValueRecord("Odd", 77, "xx") +                  // unknown type
                        Record(8, {}, Le32(1)) +                        // trims "end"
                        ValueRecord("ID", 3, Le32(9)) + Record(9, {}) + // back to text
                        "ID = 10\r\nend\r\n";
    TMemoryStream stream;
    TVektFiler filer(WriteText(stream, input));
    std::vector<std::string> lines;
    std::string line;
    // The prefix is LineKind as an integer: "end = 1" is a value line (kind 0) like "ID = 9", and
    // only the closing text "end" is kind 1. The extension, the unknown type and the trim give no
    // line at all.
    while (filer.NextLine(line))
        lines.push_back(std::to_string(filer.LineKind(line)) + ":" + line);
    EXPECT_EQ(lines, (std::vector<std::string>{"4:document Doc", "0:end = 1", "0:ID = 9",
                                               "0:ID = 10", "1:end"}));
}

// Each input opens a document record with the literal Doc after the magic, then the broken
// records. Every value line goes through TakeValue so payload errors surface too, and a case
// passes only on EReadError with the expected message.
TEST(BinaryForm, MalformedRecordsFailCleanly) {
    struct Case {
        const char* name;
        std::string records; // after the magic line
        const char* error;
    } cases[] = {
        {"a short header", std::string("\x05\x00\x01", 3), "Stream read error"},
        {"a size below the header", Record(7, {}, "", 4), "Stream read error"},
        {"a size past the stream", Record(7, {}, "", 1000), "Stream read error"},
        {"a size past the stream, 4 GiB", Record(7, {}, "", 0xFFFFFFFF), "Stream read error"},
        {"keys that cannot fit", Record(7, {}, "", 8, 3), "Stream read error"},
        {"a width of 0", Record(1, {TRecordKey{std::string("\x00\x01", 2)}}), "Stream read error"},
        {"a literal past its record",
         Record(1, {TRecordKey{"\x01\x40"
                               "abc"}}),
         "Stream read error"},
        {"a reference past the table", Record(1, {Ref(9)}), "String table reference out of range"},
        {"a value without its code", Record(5, {Lit("ID")}, "\x03"), "Stream read error"},
        {"an integer cut short", ValueRecord("ID", 3, "\x01\x02"), "Stream read error"},
        {"a string in a key it has not", ValueRecord("Tag", 256, Le32(4)), "Stream read error"},
        {"a list that counts too many", ValueRecord("Hint", 512, Le32(0x40000000)),
         "Stream read error"},
        {"a list item past the payload", ValueRecord("Hint", 512, Le32(1) + Le32(99) + "ab"),
         "Stream read error"},
        {"a trim without its count", Record(8, {}, "\x01"), "Stream read error"},
        {"the end before the document closes", ValueRecord("ID", 3, Le32(1)), "Stream read error"},
    };
    for (const Case& c : cases) {
        TMemoryStream stream;
        TVektFiler filer(WriteText(stream, Magic() + Record(1, {Lit("Doc")}) + c.records));
        std::string line;
        try {
            while (filer.NextLine(line)) {
                if (filer.LineKind(line) == lkValue) {
                    TVariant value;
                    filer.TakeValue(value);
                }
            }
            ADD_FAILURE() << c.name << ": no error";
        } catch (const EReadError& e) {
            EXPECT_EQ(e.Message(), c.error) << c.name;
        }
    }
}

TEST(BinaryForm, SubPropertiesGoOutAsTheirPublishedValues) {
    TTypedProps props(true);
    // The text form is taken before the binary save, as the reference both for the expected lines
    // and for the loaded copy.
    const std::string text = SaveText(props.List);
    // The text form is the same whatever the binary form does.
    EXPECT_EQ(text, "property Background\n"
                    "  PictureEnabled = False\n"
                    "  PictureOptions = []\n"
                    "  Left = -5\n"
                    "end\n"
                    "property Brush\n"
                    "  Method = bmGradient\n"
                    "  Color = 0\n"
                    "  BitmapMasked = True\n"
                    "  GradStyle = gsElliptic\n"
                    "end\n"
                    "property Cap\n"
                    "  FixedSize = True\n"
                    "  Size = 0\n"
                    "end\n"
                    "Count = 12\n"
                    "Flag = True\n"
                    "property Font\n"
                    "  Charset = 0\n"
                    "  Name = True\n"
                    "  Size = 9000\n"
                    "  Style = [fsBold,fsItalic]\n"
                    "end\n"
                    "property Numbers\n"
                    "  Ratio = 2.5\n"
                    "  Big = 5000000000\n"
                    "end\n"
                    "property Pen\n"
                    "  Width = 0\n"
                    "  SolidAsInside = False\n"
                    "end\n");

    TMemoryStream stream;
    TVektFiler writer(stream);
    writer.SetBinary(true);
    props.List.SaveAll(writer, 0, false);
    // The closing "end" gives the load loop below a line to stop at.
    writer.WriteLine("end");
    // Sub-property names, booleans and sets are strings (256), integers and colours 3 even
    // when 0, floats 5, 64-bit integers 20; a plain property's line keeps its own rule.
    EXPECT_EQ(ValueRecords(stream), (std::vector<std::string>{
                                        "Background.PictureEnabled 256 False",
                                        "Background.PictureOptions 256 []",
                                        "Background.Left 3 -5",
                                        "Brush.Method 256 bmGradient",
                                        "Brush.Color 3 0",
                                        "Brush.BitmapMasked 256 True",
                                        "Brush.GradStyle 256 gsElliptic",
                                        "Cap.FixedSize 256 True",
                                        "Cap.Size 3 0",
                                        "Count 3 12",
                                        "Flag 11 True",
                                        "Font.Charset 3 0",
                                        "Font.Name 256 True",
                                        "Font.Size 3 9000",
                                        "Font.Style 256 [fsBold,fsItalic]",
                                        "Numbers.Ratio 5 2.5",
                                        "Numbers.Big 20 5000000000",
                                        "Pen.Width 3 0",
                                        "Pen.SolidAsInside 256 False",
                                    }));

    // And they read back as the same values.
    TTypedProps copy(false);
    // The stream is reread from position 0 without a Rewind, so the section is never closed; the
    // loop ends on the end line instead of record 9.
    stream.SetPosition(0);
    TVektFiler reader(stream);
    std::string line;
    while (reader.NextLine(line) && reader.LineKind(line) != lkEnd)
        copy.List.LoadProp(reader, line, nullptr);
    // The copy saving to the same text shows each sub-property came back with its value, even
    // those whose text reads like another type.
    EXPECT_EQ(SaveText(copy.List), text);
}

TEST(BinaryForm, RecordNineEndsReadLineAndTheLoadersReadOnAsText) {
    // An empty section: no header hides behind it for a reader of lines.
    TMemoryStream stream;
    // An empty section: the magic line is followed at once by record 9, then plain text.
    TVektFiler filer(WriteText(stream, Magic() + Record(9, {}) + "document X\r\nend\r\n"));
    std::string line;
    ASSERT_TRUE(filer.ReadLine(line));
    EXPECT_EQ(line, "vektbinary");
    // At record 9 ReadLine returns false instead of a line, and the filer is no longer binary, so
    // the next ReadLine reads the text.
    EXPECT_FALSE(filer.ReadLine(line));
    EXPECT_FALSE(filer.Binary()); // text again
    ASSERT_TRUE(filer.ReadLine(line));
    EXPECT_EQ(line, "document X");

    // A loader's reader passes record 9 over and goes on with the text.
    filer.Rewind();
    std::vector<std::string> lines;
    while (filer.NextLine(line))
        lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"document X", "end"}));
}

TEST(BinaryForm, LoadersTakeValuesWholeAndLeaveTheTextToOtherReaders) {
    const TVariant hint = TVariant::Array({TVariant("one"), TVariant("it's")});
    TMemoryStream stream;
    TVektFiler filer(stream);
    filer.SetBinary(true);
    filer.BinaryData()->WriteValue("Hint", hint);
    filer.BinaryData()->WriteValue("Tag", TVariant(int32_t(7)));
    filer.Rewind();

    // A loader's filer: the value alone, no item lines queued behind it.
    filer.TypedValuesOnly = true;
    std::string line;
    ASSERT_TRUE(filer.ReadLine(line)); // the magic line
    ASSERT_TRUE(filer.ReadLine(line));
    EXPECT_EQ(line, "Hint =");
    TVariant value;
    ASSERT_TRUE(filer.TakeValue(value));
    EXPECT_EQ(value, hint);
    ASSERT_TRUE(filer.ReadLine(line));
    EXPECT_EQ(line, "Tag =");
    ASSERT_TRUE(filer.TakeValue(value));
    EXPECT_EQ(value, TVariant(int32_t(7)));

    // Any other reader of the same records still gets the whole text.
    filer.Rewind();
    // Clearing the flag after Rewind brings back the full text of the same records, list items
    // included.
    filer.TypedValuesOnly = false;
    EXPECT_EQ(ReadAllLines(filer),
              (std::vector<std::string>{"vektbinary", "Hint = (", "'one'", "'it's' )", "Tag = 7"}));
}

TEST(BinaryForm, PanelLoadReadsEveryValueKindAndHandsTheFilerBackAsItWas) {
    // The Hint items hold " = " and an apostrophe, and UserData holds "=", so the round trip
    // checks that value text is never split as a name and a value.
    const std::string text = "document D\r\n"
                             "object L: TVektLayer\r\n"
                             "end\r\n"
                             "object S: TVektScheme\r\n"
                             "  object C: TVektControl\r\n"
                             "    Height = 5000\r\n"
                             "    Hint = (\r\n"
                             "      'Liiketunnistin 4'\r\n"
                             "      'it's = here' )\r\n"
                             "    Layer = L\r\n"
                             "    Tag = -3\r\n"
                             "    UserData = (\r\n"
                             "      'ParadoxAFM=2' )\r\n"
                             "    Width = 7000\r\n"
                             "  end\r\n"
                             "end\r\n"
                             "end\r\n";
    TVektPanel source;
    TMemoryStream in;
    source.LoadFromStream(WriteText(in, text), TVektPanel::lmReplace);
    // Each call saves to a fresh stream and returns its bytes, so the text and binary saves never
    // share a filer.
    auto save = [](TVektPanel& panel, bool binary) {
        TMemoryStream out;
        TVektFiler filer(out);
        panel.SaveAsBinary = binary;
        panel.SaveToFiler(filer, false);
        return StreamText(out);
    };
    const std::string expected = save(source, false);
    TMemoryStream binary;
    WriteText(binary, save(source, true));
    binary.SetPosition(0);

    TVektPanel panel;
    TVektFiler filer(binary);
    // The binary save is loaded through a plain filer, and then saved as text for comparison with
    // the source's text save.
    panel.LoadFromFiler(filer, TVektPanel::lmReplace);
    // After the load TypedValuesOnly is false again, the value the fresh filer had before.
    EXPECT_FALSE(filer.TypedValuesOnly);
    EXPECT_EQ(save(panel, false), expected);
}

TEST(BinaryForm, RecordsReadTheSameWhereverTheReadBufferEnds) {
    // A record is read in place when the filer's buffer holds all of it and through the stream
    // when it runs past the buffer's end: each case is read with its record starting at the
    // front of the input and at every offset around the buffer's end, and must give the same
    // lines, values and errors.
    const std::string table = Record(1, {Lit("Doc"), Lit("Kept\xE4")}); // entries 1 and 2
    struct Case {
        const char* name;
        std::string records;
    } cases[] = {
        {"an object with literal keys", Record(4, {Lit("Box"), Lit("TVektBox")})},
        {"keys from the table", Record(4, {Ref(1), Ref(2)})},
        {"a key kept out of the table, then referenced",
         Record(6, {Lit("Pen", true)}) + Record(4, {Ref(3)})},
        {"a string value", StringRecord("Caption", "Hei \xE4iti")},
        {"an integer value", ValueRecord("Left", 3, Le32(123456))},
        {"a list value", ValueRecord("Hint", 512, Le32(2) + Le32(1) + "a" + Le32(2) + "bc")},
        {"a bytes value", ValueRecord("Data", 513, std::string(300, '\x5A'))},
        {"a trim, then a reference", Record(8, {}, Le32(1)) + Record(4, {Ref(1), Ref(1)})},
        {"a literal past its record", Record(1, {TRecordKey{"\x01\x40"
                                                            "abc"}})},
        {"a reference past the table", Record(1, {Ref(9)})},
        {"a width of 0", Record(1, {TRecordKey{std::string("\x00\x01", 2)}})},
        {"an integer cut short", ValueRecord("ID", 3, "\x01\x02")},
        {"a list item past the payload", ValueRecord("Hint", 512, Le32(1) + Le32(99) + "ab")},
    };
    // Every line ReadLine gives (list items included), or the error that ends the reading.
    auto read = [](const std::string& input) {
        TMemoryStream stream;
        TVektFiler filer(WriteText(stream, input));
        std::vector<std::string> lines;
        std::string line;
        try {
            while (filer.ReadLine(line))
                lines.push_back(line);
        } catch (const EReadError& e) {
            // A thrown error becomes the last line, so cases that fail compare their message and
            // the point where it came as well.
            lines.push_back(std::string("error: ") + e.Message());
        }
        return lines;
    };
    for (const Case& c : cases) {
        // The expected result is the same records read right after the table, with no filler in
        // front.
        std::vector<std::string> expected = read(Magic() + table + c.records);
        for (size_t back = 0; back <= c.records.size() + 1; ++back) {
            // An extension record fills the input up to `back` bytes before the buffer's end.
            size_t head = Magic().size() + table.size();
            // head + 8 + fill = BufferSize - back, so c.records starts back bytes before the
            // buffer's end, the 8 being the filler's own header. back 0 starts it just at the end;
            // the loop runs back up to records.size() + 1, so the records also straddle the end at
            // every split and finally lie wholly inside.
            size_t fill = TVektFiler::BufferSize - back - head - 8;
            std::string input =
                Magic() + table + Record(4096, {}, std::string(fill, ' ')) + c.records;
            std::vector<std::string> lines = read(input);
            ASSERT_EQ(lines.size(), expected.size() + 1) << c.name << ", " << back;
            // The extension gives one empty line, at index 2 after the magic line and the table
            // record's line; once it is erased, the rest must match exactly.
            lines.erase(lines.begin() + 2); // the extension's empty line
            EXPECT_EQ(lines, expected) << c.name << ", " << back << " bytes before the end";
        }
    }
}
