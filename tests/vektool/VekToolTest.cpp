/*
 * Runs the vektool command line through RunVekTool, each test in a fresh temporary directory, and
 * checks exit codes, the text sent to the output and error streams, and the files produced.
 * Arguments that start with "@" name files inside that directory. Out and Err are emptied before
 * each run, so every check sees only the latest run. The tests cover converting between the text
 * and binary forms, check, dump, pack and unpack of compressed drawing payloads, usage errors,
 * unusual file kinds, the nesting bound, and rendering to PNG. DecodePng reads the PNG back so
 * that single pixels can be probed; exit 0 means success, 1 a failed run and 2 a usage error.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BinaryRecords.h"
#include "Shared/Source/UtilityStream.h"
#include "tools/vektool/VekTool.h"

namespace {

// Classes this program does not have (shapes), with the value forms they carry.
const char* kDrawing =
    "document Plan\r\n"
    "  Height = 240000\r\n"
    "  ID = 1\r\n"
    "  Version = 170\r\n"
    "  Width = 320000\r\n"
    "  object Layer1: TVektLayer\r\n"
    "    ID = 2\r\n"
    "  end\r\n"
    "  object Ground: TVektScheme\r\n"
    "    Default = True\r\n"
    "    ID = 3\r\n"
    "    object Label: TVektMarquee\r\n"
    "      ID = 4\r\n"
    "      Layer = Layer1\r\n"
    "      Lines = (\r\n"
    "        'Varasto'\r\n"
    "        'it's here' )\r\n"
    "      property Font\r\n"
    "        Name = 'Segoe UI'\r\n"
    "        Size = 8250\r\n"
    "        Style = [fsBold]\r\n"
    "      end\r\n"
    "      Ratio = 1.5\r\n"
    "    end\r\n"
    "    object Logo: TVektGauge\r\n"
    "      Data = {\r\n"
    "        000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F\r\n"
    "        20 }\r\n"
    "      Empty = { }\r\n"
    "      ID = 5\r\n"
    "      Left = 0\r\n"
    "      Zero = \r\n"
    "    end\r\n"
    "    object Door: TVektControl\r\n"
    "      ID = 6\r\n"
    "      Layer = Layer1\r\n"
    "    end\r\n"
    "  end\r\n"
    "end\r\n";

// The size and pixels (0xRRGGBB) of a PNG image of 8-bit RGB or RGBA rows, as Qt writes them;
// false for anything else.
struct TPng {
    // Pixels holds Width * Height entries, row by row from the top, with any alpha channel
    // dropped.
    uint32_t Width = 0, Height = 0;
    std::vector<uint32_t> Pixels;
    // x must be below Width and y below Height. The pixel is found at index y * Width + x.
    uint32_t At(uint32_t x, uint32_t y) const { return Pixels[size_t(y) * Width + x]; }
};

// Follows the PNG layout: an 8-byte signature, then IHDR, whose big-endian width and height sit at
// bytes 16 and 20 and whose bit depth and colour type sit at bytes 24 and 25. Only bit depth 8
// with colour type 2 (RGB) or 6 (RGBA) is accepted. The data of all IDAT chunks is joined and
// decompressed. Each row is then unfiltered, and its first three channels are packed into
// 0xRRGGBB.
bool DecodePng(const std::string& bytes, TPng& png) {
    auto be32 = [&bytes](size_t at) {
        return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
               uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
    };
    // 33 bytes is the signature plus one complete IHDR chunk: a 4-byte length, a 4-byte type, 13
    // data bytes and a 4-byte CRC.
    if (bytes.size() < 33 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return false;
    png.Width = be32(16);
    png.Height = be32(20);
    int colourType = uint8_t(bytes[25]);
    if (uint8_t(bytes[24]) != 8 || (colourType != 2 && colourType != 6)) return false;
    size_t channels = colourType == 6 ? 4 : 3;
    TMemoryStream compressed;
    // Each chunk is a 4-byte length, a 4-byte type, its data and a 4-byte CRC, hence the step of
    // 12 plus the length. CRCs are not checked, and chunks other than IDAT are skipped.
    for (size_t at = 8; at + 12 <= bytes.size();) {
        uint32_t length = be32(at);
        if (bytes.compare(at + 4, 4, "IDAT") == 0)
            compressed.WriteBuffer(bytes.data() + at + 8, length);
        at += 12 + size_t(length);
    }
    compressed.SetPosition(0);
    TVelmarMemoryStream raw;
    DecompressStream(compressed, raw);
    const auto* data = static_cast<const uint8_t*>(raw.Memory());
    size_t stride = png.Width * channels;
    // Each row is one filter-type byte followed by Width * channels bytes. For a 40 x 30 RGB image
    // that is (120 + 1) * 30 = 3630 bytes.
    if (size_t(raw.GetSize()) != (stride + 1) * png.Height) return false;
    // previous starts as zeros, which is what the Up, Average and Paeth filters assume above the
    // first row.
    std::vector<uint8_t> previous(stride), row(stride);
    png.Pixels.clear();
    for (uint32_t y = 0; y < png.Height; ++y) {
        const uint8_t* line = data + y * (stride + 1);
        for (size_t i = 0; i < stride; ++i) {
            // a is the byte one pixel to the left in the row being rebuilt, b is the byte above,
            // and c is the byte above and to the left. Bytes left of the first pixel count as 0.
            int a = i >= channels ? row[i - channels] : 0, b = previous[i],
                c = i >= channels ? previous[i - channels] : 0;
            int predicted = 0;
            switch (line[0]) {
            case 0: break;
            case 1: predicted = a; break;
            case 2: predicted = b; break;
            case 3: predicted = (a + b) / 2; break;
            case 4: {
                // Paeth picks the neighbour closest to a + b - c, with ties going to a first and
                // then to b.
                int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                break;
            }
            default: return false;
            }
            // The uint8_t cast makes the addition wrap modulo 256, as PNG unfiltering requires.
            row[i] = uint8_t(line[1 + i] + predicted);
        }
        for (uint32_t x = 0; x < png.Width; ++x) {
            const uint8_t* p = &row[x * channels];
            png.Pixels.push_back(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
        }
        // The rebuilt row is the reference for the next row's filters.
        previous = row;
    }
    return true;
}

class VekTool : public ::testing::Test {
protected:
    // mkdtemp replaces the XXXXXX with a unique suffix and creates the directory. If that fails,
    // the test stops before any run.
    void SetUp() override {
        char pattern[] = "/tmp/vektool-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Dir = pattern;
    }
    // Removes the directory with everything the test left in it. The quotes keep the path as one
    // shell word.
    void TearDown() override { std::system(("rm -rf '" + Dir + "'").c_str()); }

    std::string Path(const std::string& name) const { return Dir + "/" + name; }
    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }
    std::string Read(const std::string& name) const {
        std::ifstream file(Path(name), std::ios::binary);
        std::ostringstream content;
        content << file.rdbuf();
        return content.str();
    }
    bool Exists(const std::string& name) const { return access(Path(name).c_str(), F_OK) == 0; }
    // args is taken by value so "@" arguments can be rewritten into paths under Dir without
    // changing the caller's list. Other arguments, such as Dir itself or a /dev/fd path, pass
    // through unchanged.
    int Run(std::vector<std::string> args) {
        Out.str({});
        Err.str({});
        for (std::string& arg : args)
            if (arg.rfind("@", 0) == 0) arg = Path(arg.substr(1));
        return RunVekTool(args, Out, Err);
    }

    std::string Dir;
    std::ostringstream Out, Err;
};

} // namespace

// Round-trips kDrawing through every pairing of text and binary forms and expects identical bytes
// back. So unknown classes, a quoted list item with an inner quote, hex data blocks, an empty
// block and an empty value must all survive both forms.
TEST_F(VekTool, ConvertKeepsEveryBlockByteForByte) {
    Write("plan.vekt", kDrawing);
    ASSERT_EQ(Run({"convert", "@plan.vekt", "@plan.bin"}), 0) << Err.str();
    std::string binary = Read("plan.bin");
    // A binary file must begin with the 12 bytes that Magic() returns.
    ASSERT_EQ(binary.compare(0, 12, Magic()), 0);
    ASSERT_EQ(Run({"convert", "@plan.bin", "@back.vekt"}), 0) << Err.str();
    EXPECT_EQ(Read("back.vekt"), kDrawing);
    ASSERT_EQ(Run({"convert", "@plan.bin", "@again.bin", "--binary"}), 0) << Err.str();
    EXPECT_EQ(Read("again.bin"), binary);
    ASSERT_EQ(Run({"convert", "@plan.vekt", "@same.vekt", "--text"}), 0) << Err.str();
    EXPECT_EQ(Read("same.vekt"), kDrawing);

    // A value the text form cannot carry is refused, and nothing is written.
    Write("odd.bin", Magic() + Record(1, {Lit("D")}) +
                         Record(5, {Lit("Note"), Lit("two\r\nlines")}, Le32(256) + Le32(1)) +
                         Record(7, {}));
    // The hand-built record holds the string "two\r\nlines", and a line break cannot fit inside
    // one text line. The run must exit 1.
    EXPECT_EQ(Run({"convert", "@odd.bin", "@odd.vekt"}), 1);
    EXPECT_NE(Err.str().find("cannot carry"), std::string::npos) << Err.str();
    EXPECT_FALSE(Exists("odd.vekt"));
}

TEST_F(VekTool, CheckSaysWhatLoadedOrWhereItFailed) {
    Write("plan.vekt", kDrawing);
    ASSERT_EQ(Run({"check", "@plan.vekt"}), 0) << Err.str();
    EXPECT_NE(Out.str().find("text form, 1 schemes, 1 layers, 1 controls"), std::string::npos)
        << Out.str();
    EXPECT_NE(Out.str().find("skipped unknown classes: TVektGauge (1) TVektMarquee (1)"),
              std::string::npos)
        << Out.str();

    ASSERT_EQ(Run({"convert", "@plan.vekt", "@plan.bin"}), 0);
    std::string binary = Read("plan.bin");
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"a bad value", "document D\r\nobject S: TVektScheme\r\n  ID = many\r\nend\r\nend\r\n",
         "(property ID, line 3)"},
        {"a cut binary document", binary.substr(0, 150),
         ": record 7 at byte 146: Stream read error"},
        {"no document", "hello\r\n", ": line 1: Data format error"},
        {"a document behind an empty binary section",
         Magic() + Record(9, {}) + "document D\r\nend\r\n", ": line 1: Data format error"},
    };
    // Every case reuses the file name "bad". std::ofstream truncates it each time.
    for (const Case& c : cases) {
        Write("bad", c.bytes);
        EXPECT_EQ(Run({"check", "@bad"}), 1) << c.name;
        EXPECT_NE(Err.str().find(c.message), std::string::npos) << c.name << ": " << Err.str();
        // The first newline must be the last character, so the message takes exactly one line.
        EXPECT_EQ(Err.str().find('\n'), Err.str().size() - 1) << c.name << ": one line";
    }
}

// pack turns the text document into a compressed drawing payload, and unpack must give back the
// exact bytes. check and dump accept such a payload as input too.
TEST_F(VekTool, PackAndUnpackTheDrawingPayload) {
    Write("plan.vekt", kDrawing);
    ASSERT_EQ(Run({"pack", "@plan.vekt", "@bg_cache"}), 0) << Err.str();
    ASSERT_EQ(Run({"unpack", "@bg_cache", "@out.vekt"}), 0) << Err.str();
    EXPECT_EQ(Read("out.vekt"), kDrawing);
    // Payloads are read wherever documents are.
    ASSERT_EQ(Run({"check", "@bg_cache"}), 0) << Err.str();
    ASSERT_EQ(Run({"dump", "@bg_cache"}), 0) << Err.str();
    // dump indents each object by its depth and marks objects whose class is unknown.
    EXPECT_NE(Out.str().find("    TVektMarquee \"Label\" ID 4 layer \"Layer1\" (unknown class)"),
              std::string::npos)
        << Out.str();
    EXPECT_NE(Out.str().find("unknown classes: TVektGauge (1) TVektMarquee (1)"),
              std::string::npos);

    // Sections before the document are passed over; a document section longer than the
    // payload is refused.
    auto payload = [](const std::vector<std::pair<uint8_t, std::string>>& sections) {
        // Writes each (tag, bytes) pair as one section with WriteDrawingSection, then compresses
        // the whole sequence to form the payload file.
        TMemoryStream raw;
        for (const auto& [tag, bytes] : sections)
            WriteDrawingSection(raw, tag, bytes.data(), static_cast<int64_t>(bytes.size()));
        raw.SetPosition(0);
        TMemoryStream packed;
        CompressStream(raw, packed);
        return std::string(static_cast<const char*>(packed.Memory()),
                           static_cast<size_t>(packed.GetSize()));
    };
    // The tag-0 section holds the document. The tag-7 section ahead of it must be passed over.
    Write("two.pay", payload({{7, "other"}, {0, "document D\r\nend\r\n"}}));
    ASSERT_EQ(Run({"unpack", "@two.pay", "@two.vekt"}), 0) << Err.str();
    EXPECT_EQ(Read("two.vekt"), "document D\r\nend\r\n");

    std::string doc = "document D\r\nend\r\n";
    // Built by hand so that the declared length, 1000, can exceed the 17 document bytes that
    // follow the header.
    TMemoryStream raw;
    raw.WriteBuffer("\0", 1);
    raw.WriteBuffer(Le32(1000).data(), 4); // claims more than there is
    raw.WriteBuffer(Le32(0).data(), 4);
    raw.WriteBuffer(doc.data(), static_cast<int64_t>(doc.size()));
    raw.SetPosition(0);
    TMemoryStream packed;
    CompressStream(raw, packed);
    Write("long.pay", std::string(static_cast<const char*>(packed.Memory()), packed.GetSize()));
    EXPECT_EQ(Run({"unpack", "@long.pay", "@long.vekt"}), 1);
    EXPECT_NE(Err.str().find("runs past the end"), std::string::npos) << Err.str();
    // The refused unpack must not leave an output file.
    EXPECT_FALSE(Exists("long.vekt"));

    // This payload has no tag-0 section, so it holds no document to unpack.
    Write("none.pay", payload({{3, "x"}}));
    EXPECT_EQ(Run({"unpack", "@none.pay", "@none.vekt"}), 1);
    // These bytes do not decompress, so unpack must fail with exit 1.
    Write("garbage.pay", "\x78\x9C not zlib at all");
    EXPECT_EQ(Run({"unpack", "@garbage.pay", "@g.vekt"}), 1);
    EXPECT_EQ(Run({"pack", "@garbage.pay", "@g2"}), 1); // not a document
}

// Exit 2 covers no command, too few or too many arguments, an unknown command and an unknown
// option. --help exits 0, and a missing input file is a run failure, exit 1. Every non-zero exit
// must write an explanation to Err.
TEST_F(VekTool, UsageErrors) {
    struct Case {
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {{}, 2},
        {{"--help"}, 0},
        {{"convert", "a"}, 2},
        {{"dump", "a", "b"}, 2},
        {{"frobnicate", "a"}, 2},
        {{"check", "--fast", "a"}, 2},
        {{"check", "@missing"}, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.args), c.code) << (c.args.empty() ? "" : c.args[0]);
        if (c.code != 0) {
            EXPECT_FALSE(Err.str().empty());
        }
    }
    // The help text goes to Out and lists each command with its arguments.
    Run({"--help"});
    EXPECT_NE(Out.str().find("convert IN OUT"), std::string::npos);
}

// What is not a file: a directory was taken for a file of INT64_MAX bytes ("Out of memory"),
// a pipe read as empty ("line 0: Data format error"), and an output device was replaced by
// the renamed temporary file.
TEST_F(VekTool, ReadsPipesRefusesDirectoriesAndWritesDevicesInPlace) {
    // Dir is passed without "@", so the input is the directory itself. The whole error line is
    // compared, including strerror's wording for EISDIR.
    EXPECT_EQ(Run({"check", Dir}), 1);
    EXPECT_EQ(Err.str(), "vektool: " + Dir + ": Cannot open file \"" + Dir + "\". " +
                             std::strerror(EISDIR) + "\n");

    int fds[2];
    // The drawing is written and the write end closed before the run. The tool then reads it
    // through /dev/fd and sees end of file after it. The drawing fits in the pipe's buffer, so
    // write does not block.
    ASSERT_EQ(pipe(fds), 0);
    std::string drawing = kDrawing;
    ASSERT_EQ(write(fds[1], drawing.data(), drawing.size()), static_cast<ssize_t>(drawing.size()));
    close(fds[1]);
    std::string pipePath = "/dev/fd/" + std::to_string(fds[0]);
    EXPECT_EQ(Run({"check", pipePath}), 0) << Err.str();
    close(fds[0]);
    // The report names the input by the /dev/fd path exactly as it was given.
    EXPECT_EQ(Out.str(), pipePath + ": text form, 1 schemes, 1 layers, 1 controls\n"
                                    "skipped unknown classes: TVektGauge (1) TVektMarquee (1)\n");

    // Through a link, so that a regression renames over the link and not over the device.
    Write("plan.vekt", kDrawing);
    // Every write to /dev/full fails with ENOSPC. The run must exit 1 with that error, and lstat
    // must still find a symbolic link at the path, not a regular file.
    ASSERT_EQ(symlink("/dev/full", Path("full").c_str()), 0);
    EXPECT_EQ(Run({"convert", "@plan.vekt", "@full"}), 1);
    EXPECT_EQ(Err.str(), "vektool: cannot write \"" + Path("full") +
                             "\": Stream write error: " + std::strerror(ENOSPC) + "\n");
    struct stat info {};
    ASSERT_EQ(lstat(Path("full").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    // Opening a FIFO for writing blocks until a reader opens it, so the reader thread must run
    // during the conversion. The whole text must arrive through the FIFO, and the path must still
    // be a FIFO afterwards.
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = Read("fifo"); });
    EXPECT_EQ(Run({"convert", "@plan.vekt", "@fifo", "--text"}), 0) << Err.str();
    reader.join();
    EXPECT_EQ(received, drawing);
    ASSERT_EQ(lstat(Path("fifo").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// Dumping a 330 KB file nested 330 000 deep padded every line by its depth (100 MB of output)
// and a million levels overflowed the stack: every command takes the loaders' bound.
TEST_F(VekTool, NestingIsBoundedForEveryCommand) {
    // Nests the given number of groups inside the document. The second loop runs one time more
    // than the first, and that extra end closes the document.
    auto nested = [](int levels) {
        std::string out = "document D\r\n";
        for (int i = 0; i < levels; ++i)
            out += "object G: TVektGroup\r\n";
        for (int i = 0; i <= levels; ++i)
            out += "end\r\n";
        return out;
    };
    Write("at.vekt", nested(kMaxBlockNesting));
    Write("past.vekt", nested(100000));
    const std::string message = "Blocks nested deeper than " + std::to_string(kMaxBlockNesting) +
                                " levels (line " + std::to_string(kMaxBlockNesting + 2) + ")";
    for (const char* command : {"dump", "convert", "check"}) {
        std::vector<std::string> at = {command, "@at.vekt"}, past = {command, "@past.vekt"};
        // convert alone needs an output path.
        if (std::string(command) == "convert") {
            at.push_back("@out.bin");
            past.push_back("@out2.bin");
        }
        EXPECT_EQ(Run(at), 0) << command << ": " << Err.str();
        EXPECT_EQ(Run(past), 1) << command;
        EXPECT_NE(Err.str().find(message), std::string::npos) << command << ": " << Err.str();
        // A refused run must print nothing to Out, not even part of a dump. The refused conversion
        // must not create out2.bin.
        EXPECT_EQ(Out.str(), "") << command;
    }
    EXPECT_FALSE(Exists("out2.bin"));
}

// Document units are 1000 per pixel at 100 %. The 40000 by 30000 page gives 40 x 30 pixels, and
// 250 % gives 100 x 75. Fitting into 20x20 is limited by the width, so it picks 50 % and gives 20
// x 15. Schemes are chosen by name or by 1-based number, and options take their value either after
// "=" or as the next argument. The marquee's class is unknown, so each case leaves it out with a
// warning, and every pixel is a single colour.
TEST_F(VekTool, RenderPaintsOneSchemeIntoAPng) {
    // Three schemes: the default one white, the second red, the third without its brush, so
    // that the background colour shows.
    const char* twoSchemes = "document Plan\r\n"
                             "  Height = 30000\r\n"
                             "  Width = 40000\r\n"
                             "  object Layer1: TVektLayer\r\n"
                             "  end\r\n"
                             "  object Ground: TVektScheme\r\n"
                             "    Default = True\r\n"
                             "    object Label: TVektMarquee\r\n"
                             "      Layer = Layer1\r\n"
                             "    end\r\n"
                             "  end\r\n"
                             "  object Upper: TVektScheme\r\n"
                             "    property Brush\r\n"
                             "      Color = 255\r\n"
                             "    end\r\n"
                             "  end\r\n"
                             "  object Bare: TVektScheme\r\n"
                             "    property Background\r\n"
                             "      BrushEnabled = False\r\n"
                             "    end\r\n"
                             "  end\r\n"
                             "end\r\n";
    // Color = 255 renders as 0xFF0000, because the stored value keeps red in its lowest byte.
    Write("two.vekt", twoSchemes);
    ASSERT_EQ(Run({"pack", "@two.vekt", "@bg_cache"}), 0) << Err.str();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        uint32_t width, height, pixel;
        const char* report;
    } cases[] = {
        {"default scheme at 100 %",
         {"render", "@two.vekt", "@out.png"},
         40,
         30,
         0xFFFFFF,
         "40 x 30 pixels, scheme \"Ground\" at 100 %"},
        {"scheme by name, scaled",
         {"render", "@two.vekt", "@out.png", "--scheme", "Upper", "--scale", "250"},
         100,
         75,
         0xFF0000,
         "scheme \"Upper\" at 250 %"},
        {"scheme by number, fitted",
         {"render", "@two.vekt", "@out.png", "--scheme=2", "--fit", "20x20"},
         20,
         15,
         0xFF0000,
         "20 x 15 pixels, scheme \"Upper\" at 50 %"},
        {"background where the scheme paints nothing",
         {"render", "@two.vekt", "@out.png", "--scheme", "Bare", "--background", "#102030"},
         40,
         30,
         0x102030,
         "scheme \"Bare\""},
        {"background by name",
         {"render", "@two.vekt", "@out.png", "--scheme=3", "--background=clNavy"},
         40,
         30,
         0x000080,
         "scheme \"Bare\""},
        {"from a drawing payload",
         {"render", "@bg_cache", "@out.png", "--scale=10"},
         4,
         3,
         0xFFFFFF,
         "4 x 3 pixels"},
    };
    // Each case writes out.png afresh and checks its own image.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Run(c.args), 0) << Err.str();
        EXPECT_NE(Out.str().find(c.report), std::string::npos) << Out.str();
        TPng png;
        ASSERT_TRUE(DecodePng(Read("out.png"), png));
        EXPECT_EQ(png.Width, c.width);
        EXPECT_EQ(png.Height, c.height);
        // ASSERT stops at the first wrong pixel instead of reporting all 1200 or more.
        for (uint32_t pixel : png.Pixels)
            ASSERT_EQ(pixel, c.pixel);
        EXPECT_NE(Err.str().find("vektool: warning: "), std::string::npos);
        EXPECT_NE(Err.str().find("left out objects of unknown classes: TVektMarquee (1)\n"),
                  std::string::npos)
            << Err.str();
    }
}

// Every failure must leave old.png as it was and must never create new.png. Option errors exit 2
// before the document is read. Failures that depend on the document, such as its size or its
// schemes, exit 1.
TEST_F(VekTool, RenderRefusesWhatItCannotWrite) {
    Write("plan.vekt", "document D\r\n  Width = 40000\r\n  Height = 30000\r\n"
                       "  object S: TVektScheme\r\n  end\r\nend\r\n");
    Write("old.png", "old");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        const char* message;
    } cases[] = {
        {"too large",
         {"render", "@plan.vekt", "@old.png", "--scale", "50000"},
         1,
         "the image would be 20000 x 15000 pixels at 50000 %; at most 16384 pixels a side"},
        {"scale out of range",
         {"render", "@plan.vekt", "@old.png", "--scale", "0"},
         2,
         "--scale \"0\": a whole percentage from 1 to 50000"},
        {"scale and fit",
         {"render", "@plan.vekt", "@old.png", "--scale", "5", "--fit", "9x9"},
         2,
         "--scale or --fit, not both"},
        {"fit without a height",
         {"render", "@plan.vekt", "@old.png", "--fit", "40"},
         2,
         "--fit \"40\""},
        {"option without a value",
         {"render", "@plan.vekt", "@old.png", "--scheme"},
         2,
         "--scheme \"\""},
        {"unknown colour",
         {"render", "@plan.vekt", "@old.png", "--background", "mauve"},
         2,
         "--background \"mauve\""},
        {"no such scheme",
         {"render", "@plan.vekt", "@old.png", "--scheme", "3"},
         1,
         "no scheme \"3\" (the document has 1: S)"},
        {"not a document", {"render", "@old.png", "@new.png"}, 1, "Data format error"},
        {"an option of another command",
         {"check", "@plan.vekt", "--scale", "5"},
         2,
         "unknown option --scale"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // At 50000 % the 40 x 30 page would be 40 * 500 = 20000 by 30 * 500 = 15000 pixels, over
        // the 16384-pixel limit. "--scheme" with nothing after it reads as an empty value.
        EXPECT_EQ(Run(c.args), c.code);
        EXPECT_NE(Err.str().find(c.message), std::string::npos) << Err.str();
        EXPECT_EQ(Read("old.png"), "old");
        EXPECT_FALSE(Exists("new.png"));
    }
}

// At 1000 units per pixel, the red box spans x 2 to 14 and y 2 to 12, and its Pen Width of 3000
// gives a 3-pixel black frame. The rounded box spans x 20 to 36, and its corner stays white. The
// hexagon spans x 2 to 14 and y 16 to 28, with its top vertex at x 8 and an outline drawn in black
// although it names no pen. Color 16711680 renders 0x0000FF and 32768 renders 0x008000.
TEST_F(VekTool, BoxesAndPolygonsLoadConvertAndRender) {
    // A red box with a 3-pixel frame, a rounded blue box and a green hexagon on a white page.
    const std::string shapes = "document Plan\r\n"
                               "  Height = 30000\r\n"
                               "  ID = 1\r\n"
                               "  Version = 170\r\n"
                               "  Width = 40000\r\n"
                               "  object Layer1: TVektLayer\r\n"
                               "    ID = 2\r\n"
                               "  end\r\n"
                               "  object Ground: TVektScheme\r\n"
                               "    Default = True\r\n"
                               "    ID = 3\r\n"
                               "    object Door: TVektBox\r\n"
                               "      property Brush\r\n"
                               "        Color = 255\r\n"
                               "      end\r\n"
                               "      Height = 10000\r\n"
                               "      ID = 4\r\n"
                               "      Layer = Layer1\r\n"
                               "      Left = 2000\r\n"
                               "      property Pen\r\n"
                               "        Width = 3000\r\n"
                               "      end\r\n"
                               "      Top = 2000\r\n"
                               "      Width = 12000\r\n"
                               "    end\r\n"
                               "    object Room: TVektBox\r\n"
                               "      property Brush\r\n"
                               "        Color = 16711680\r\n"
                               "      end\r\n"
                               "      Height = 12000\r\n"
                               "      ID = 5\r\n"
                               "      Layer = Layer1\r\n"
                               "      Left = 20000\r\n"
                               "      Roundness = 8000\r\n"
                               "      Top = 2000\r\n"
                               "      Width = 16000\r\n"
                               "    end\r\n"
                               "    object Sensor: TVektRegularPolygon\r\n"
                               "      property Brush\r\n"
                               "        Color = 32768\r\n"
                               "      end\r\n"
                               "      Height = 12000\r\n"
                               "      ID = 6\r\n"
                               "      Layer = Layer1\r\n"
                               "      Left = 2000\r\n"
                               "      Sides = 6\r\n"
                               "      Top = 16000\r\n"
                               "      Width = 12000\r\n"
                               "    end\r\n"
                               "  end\r\n"
                               "end\r\n";
    Write("shapes.vekt", shapes);
    ASSERT_EQ(Run({"check", "@shapes.vekt"}), 0) << Err.str();
    // All three classes are known, so the report has no line about unknown classes.
    EXPECT_EQ(Out.str(), Path("shapes.vekt") + ": text form, 1 schemes, 1 layers, 3 controls\n");

    ASSERT_EQ(Run({"convert", "@shapes.vekt", "@shapes.bin"}), 0) << Err.str();
    ASSERT_EQ(Run({"convert", "@shapes.bin", "@back.vekt"}), 0) << Err.str();
    EXPECT_EQ(Read("back.vekt"), shapes);

    // The render reads the binary form. With every class known, it must write nothing to Err.
    ASSERT_EQ(Run({"render", "@shapes.bin", "@out.png"}), 0) << Err.str();
    EXPECT_EQ(Err.str(), "");
    TPng png;
    ASSERT_TRUE(DecodePng(Read("out.png"), png));
    ASSERT_EQ(png.Width, 40u);
    ASSERT_EQ(png.Height, 30u);
    struct Probe {
        const char* name;
        uint32_t x, y, pixel;
    } probes[] = {
        {"frame of the box", 2, 6, 0x000000},
        {"inside the frame", 4, 6, 0x000000},
        {"fill of the box", 8, 7, 0xFF0000},
        {"past the box", 14, 7, 0xFFFFFF},
        {"rounded corner", 20, 2, 0xFFFFFF},
        {"fill of the rounded box", 28, 8, 0x0000FF},
        {"top vertex of the hexagon", 8, 16, 0x000000},
        {"fill of the hexagon", 8, 22, 0x008000},
        {"beside the hexagon's top", 3, 17, 0xFFFFFF},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(png.At(p.x, p.y), p.pixel) << p.name;
}

// At 1000 units per pixel, box A spans x 2 to 10 and y 2 to 8, and box B spans x 28 to 36 and y 16
// to 24. The connector joining them lies within x 10 to 28 and y 5 to 20, and the probes expect
// its step at x 19. The wall's bounds are x 2 to 20 and y 18 to 26, the ellipse's centre is (31,
// 6), and the arc's box is x 2 to 8, y 10 to 16. Color 65280 renders 0x00FF00.
TEST_F(VekTool, CurvesEllipsesAndConnectorsLoadConvertAndRender) {
    // Two boxes joined by a connector that steps between them, a wall of two square-ended
    // strokes, a full ellipse and a quarter arc.
    const std::string drawing =
        "document Document\r\n"
        "  Height = 30000\r\n"
        "  ID = 1\r\n"
        "  Version = 170\r\n"
        "  Width = 40000\r\n"
        "  object Layer1: TVektLayer\r\n"
        "    ID = 3\r\n"
        "  end\r\n"
        "  object Scheme1: TVektScheme\r\n"
        "    Default = True\r\n"
        "    ID = 2\r\n"
        "    object A: TVektBox\r\n"
        "      property Brush\r\n"
        "        Color = 255\r\n"
        "      end\r\n"
        "      Height = 6000\r\n"
        "      ID = 4\r\n"
        "      Layer = Layer1\r\n"
        "      Left = 2000\r\n"
        "      Top = 2000\r\n"
        "      Width = 8000\r\n"
        "    end\r\n"
        "    object B: TVektBox\r\n"
        "      property Brush\r\n"
        "        Color = 16711680\r\n"
        "      end\r\n"
        "      Height = 8000\r\n"
        "      ID = 5\r\n"
        "      Layer = Layer1\r\n"
        "      Left = 28000\r\n"
        "      Top = 16000\r\n"
        "      Width = 8000\r\n"
        "    end\r\n"
        "    object Wall: TVektCurve\r\n"
        "      Height = 8000\r\n"
        "      ID = 6\r\n"
        "      Layer = Layer1\r\n"
        "      Left = 2000\r\n"
        "      PathPoints = {\r\n"
        "        0300000000000000401F000050460000401F00005046000000000000000001 }\r\n"
        "      property Pen\r\n"
        "        Width = 2000\r\n"
        "      end\r\n"
        "      Top = 18000\r\n"
        "      Width = 18000\r\n"
        "    end\r\n"
        "    object Lamp: TVektEllipse\r\n"
        "      property Brush\r\n"
        "        Color = 65280\r\n"
        "      end\r\n"
        "      Height = 8000\r\n"
        "      ID = 7\r\n"
        "      Layer = Layer1\r\n"
        "      Left = 26000\r\n"
        "      Top = 2000\r\n"
        "      Width = 10000\r\n"
        "    end\r\n"
        "    object Bend: TVektArc\r\n"
        "      ArcAxes = 2000;10000;14000;22000;90000;180000\r\n"
        "      BeginAngle = 90000\r\n"
        "      EndAngle = 180000\r\n"
        "      Height = 6000\r\n"
        "      ID = 8\r\n"
        "      Layer = Layer1\r\n"
        "      Left = 2000\r\n"
        "      Top = 10000\r\n"
        "      Width = 6000\r\n"
        "    end\r\n"
        "    object K: TVektConnector\r\n"
        "      Height = 15000\r\n"
        "      ID = 9\r\n"
        "      Layer = Layer1\r\n"
        "      Left = 10000\r\n"
        "      LinkA = \\4:A\r\n"
        "      LinkB = \\5:B\r\n"
        "      PathPoints = {\r\n"
        "        040000000000000000000000282300000000000028230000983A000050460000\r\n"
        "        983A000000000001 }\r\n"
        "      Top = 5000\r\n"
        "      Width = 18000\r\n"
        "    end\r\n"
        "  end\r\n"
        "end\r\n";
    Write("plan.vekt", drawing);
    ASSERT_EQ(Run({"check", "@plan.vekt"}), 0) << Err.str();
    EXPECT_EQ(Out.str(), Path("plan.vekt") + ": text form, 1 schemes, 1 layers, 6 controls\n");

    ASSERT_EQ(Run({"convert", "@plan.vekt", "@plan.bin"}), 0) << Err.str();
    ASSERT_EQ(Run({"convert", "@plan.bin", "@back.vekt"}), 0) << Err.str();
    EXPECT_EQ(Read("back.vekt"), drawing);

    ASSERT_EQ(Run({"render", "@plan.bin", "@out.png"}), 0) << Err.str();
    EXPECT_EQ(Err.str(), "");
    TPng png;
    ASSERT_TRUE(DecodePng(Read("out.png"), png));
    ASSERT_EQ(png.Width, 40u);
    ASSERT_EQ(png.Height, 30u);
    // map draws the image as one character per pixel, so a failing probe prints the whole picture.
    // '?' marks any colour outside the listed ones.
    std::string map;
    for (uint32_t y = 0; y < png.Height; ++y, map += '\n')
        for (uint32_t x = 0; x < png.Width; ++x) {
            const uint32_t c = png.At(x, y);
            map += c == 0xFFFFFF   ? '.'
                   : c == 0        ? '#'
                   : c == 0xFF0000 ? 'r'
                   : c == 0x0000FF ? 'b'
                   : c == 0x00FF00 ? 'g'
                                   : '?';
        }
    struct Probe {
        const char* name;
        uint32_t x, y, pixel;
    } probes[] = {
        {"fill of box A", 6, 5, 0xFF0000},
        {"fill of box B", 32, 20, 0x0000FF},
        {"connector leaving A", 15, 5, 0x000000},
        {"connector's step in the middle of the gap", 19, 12, 0x000000},
        {"connector entering B", 24, 20, 0x000000},
        {"beside the step", 15, 12, 0xFFFFFF},
        {"middle of the ellipse", 31, 6, 0x00FF00},
        {"outside the ellipse's corner", 26, 2, 0xFFFFFF},
        {"the wall's bottom stroke", 10, 26, 0x000000},
        {"the wall's corner", 20, 26, 0x000000},
        {"the wall's upright", 20, 22, 0x000000},
        {"under the wall", 10, 28, 0xFFFFFF},
        {"the arc at 135 degrees", 3, 12, 0x000000},
        {"inside the unfilled arc", 7, 15, 0xFFFFFF},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(png.At(p.x, p.y), p.pixel) << p.name << "\n" << map;
}

// A plan of two zones and two light clients, 16 pixels each, 20 pixels apart.
const char* kLivePlan = "document Plan\r\n"
                        "  Height = 20000\r\n"
                        "  Width = 80000\r\n"
                        "  object Zones: TVektLayer\r\n"
                        "  end\r\n"
                        "  object Light-clients: TVektLayer\r\n"
                        "  end\r\n"
                        "  object Ground: TAreaScheme\r\n"
                        "    object Door: TVektZone\r\n"
                        "      Link = 12\r\n"
                        "    end\r\n"
                        "    object Hall: TVektZone\r\n"
                        "      Left = 20000\r\n"
                        "      Link = 13\r\n"
                        "    end\r\n"
                        "    object Yard: TVektLightClient\r\n"
                        "      Layer = Light-clients\r\n"
                        "      Left = 40000\r\n"
                        "      Link = 20\r\n"
                        "    end\r\n"
                        "    object Gate: TVektLightClient\r\n"
                        "      Layer = Light-clients\r\n"
                        "      Left = 60000\r\n"
                        "      Link = 21\r\n"
                        "    end\r\n"
                        "  end\r\n"
                        "end\r\n";

// Each control's Link is matched against an object id in the state file. The controls sit at x 0,
// 20, 40 and 60 pixels, so their centres are probed at x 8, 28, 48 and 68, y 8. A zone with no
// PanelId, or whose panel has ConnectionState 2, is expected in grey, 0xC0C0C0.
TEST_F(VekTool, RenderShowsThePlanInTheStatesOfAStateFile) {
    Write("plan.vekt", kLivePlan);
    struct Case {
        const char* name;
        const char* state;               // none: no --state
        uint32_t door, hall, yard, gate; // 0xRRGGBB at each control's centre; white: hidden
    } cases[] = {
        {"without a state file the display controls are hidden", nullptr, 0xFFFFFF, 0xFFFFFF,
         0xFFFFFF, 0xFFFFFF},
        {"zones in alarm and bypassed, light clients connected and not",
         R"({"objects": [
              {"type": "Panel", "id": 10, "fields": {"ConnectionState": 4}},
              {"type": "Zone", "id": 12, "name": "Ovi", "fields": {"PanelId": 10, "ZoneState": 64}},
              {"type": "Zone", "id": 13, "fields": {"PanelId": 10, "ZoneState": 8}},
              {"type": "LightClient", "id": 20, "fields": {"StatusFlags": 2}},
              {"type": "LightClient", "id": 21, "fields": {"StatusFlags": 1}}]})",
         0xFF0000, 0xFFFF00, 0x008000, 0xFFFF00},
        {"zones of a panel out of contact are unknown; unlisted objects stay hidden; a "
         "partition's fields are taken",
         R"({"objects": [
              {"type": "Panel", "id": 10, "fields": {"ConnectionState": 2}},
              {"type": "Partition", "id": 11, "fields": {"PanelId": 10, "ArmStatus": 1,
                                                        "ReadyStatus": 1}},
              {"type": "Zone", "id": 12, "fields": {"PanelId": 10, "ZoneState": 64}},
              {"type": "LightClient", "id": 21, "fields": {"StatusFlags": 18}}],
            "settings": {"ignored": "here"}})",
         0xC0C0C0, 0xFFFFFF, 0xFFFFFF, 0xC0C0C0},
        {"a zone without its panel is unknown; closed with an alarm in memory is magenta",
         R"({"objects": [
              {"type": "Panel", "id": 10, "fields": {"ConnectionState": 3}},
              {"type": "Zone", "id": 12, "fields": {"ZoneState": 0}},
              {"type": "Zone", "id": 13, "fields": {"PanelId": 10, "ZoneState": 128}}]})",
         0xC0C0C0, 0xFF00FF, 0xFFFFFF, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"render", "@plan.vekt", "@out.png"};
        // state.json is rewritten for each case that has one. Cases without one run with no
        // --state option.
        if (c.state) {
            Write("state.json", c.state);
            args.insert(args.end(), {"--state", "@state.json"});
        }
        ASSERT_EQ(Run(args), 0) << Err.str();
        // The plan's own classes are known: nothing is left out.
        EXPECT_EQ(Err.str().find("unknown classes"), std::string::npos) << Err.str();
        TPng png;
        ASSERT_TRUE(DecodePng(Read("out.png"), png));
        ASSERT_EQ(png.Width, 80u);
        EXPECT_EQ(png.At(8, 8), c.door);
        EXPECT_EQ(png.At(28, 8), c.hall);
        EXPECT_EQ(png.At(48, 8), c.yard);
        EXPECT_EQ(png.At(68, 8), c.gate);
    }
}

// --console paints the console's view: the content 50 pixels from the page's corner, the page
// the content with that margin, a view of any size scrolled to an origin, and with --offline
// the states of a console whose line is down.
TEST_F(VekTool, RenderPaintsTheConsolesViewOfThePlan) {
    // The light clients have no entries in the state file, so only the two zones count. They span
    // x 0 to 36 and y 0 to 16 pixels. With a 50-pixel margin on every side the page is 36 + 100 =
    // 136 by 16 + 100 = 116, and the door's centre is at 50 + 8 = 58 on both axes.
    Write("plan.vekt", kLivePlan);
    Write("state.json", R"({"objects": [
          {"type": "Panel", "id": 10, "fields": {"ConnectionState": 4}},
          {"type": "Zone", "id": 12, "fields": {"PanelId": 10, "ZoneState": 64}},
          {"type": "Zone", "id": 13, "fields": {"PanelId": 10, "ZoneState": 8}}]})");
    struct Case {
        const char* name;
        std::vector<std::string> options;
        uint32_t width, height;
        uint32_t doorX, doorY, door; // the door zone's centre and colour there
        const char* report;
    } cases[] = {
        // The light clients are hidden (not in the file): the page is the two zones' width.
        {"the page as the console lays it out", {}, 136, 116, 58, 58, 0xFF0000, "origin 0,0"},
        {"a view scrolled into the page",
         {"--origin", "10,20", "--size", "60x50"},
         60,
         50,
         48,
         38,
         0xFF0000,
         "origin 10,20"},
        {"a view as far as the page lets it scroll",
         {"--origin", "500,-7", "--size", "100x80"},
         100,
         80,
         58 - 36,
         58,
         0xFF0000,
         "origin 36,0"},
        {"the line down", {"--offline"}, 136, 116, 58, 58, 0xC0C0C0, "origin 0,0"},
    };
    // A scrolled view shifts the door by the origin: at 10,20 it appears at 58 - 10 = 48 and 58 -
    // 20 = 38. The origin is clamped to the page. With a 100 x 80 view, x can reach at most 136 -
    // 100 = 36 and a negative y becomes 0, so 500,-7 is reported as 36,0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"render",  "@plan.vekt",  "@out.png",
                                         "--state", "@state.json", "--console"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(Run(args), 0) << Err.str();
        EXPECT_NE(Out.str().find(c.report), std::string::npos) << Out.str();
        TPng png;
        ASSERT_TRUE(DecodePng(Read("out.png"), png));
        EXPECT_EQ(png.Width, c.width);
        EXPECT_EQ(png.Height, c.height);
        EXPECT_EQ(png.At(c.doorX, c.doorY), c.door);
    }
    // --origin, --size and --offline apply only with --console. Alone, each is a usage error whose
    // message says which option it needs.
    for (const std::vector<std::string>& refused :
         {std::vector<std::string>{"--origin", "1,2"}, {"--size", "10x10"}, {"--offline"}}) {
        std::vector<std::string> args = {"render", "@plan.vekt", "@out.png"};
        args.insert(args.end(), refused.begin(), refused.end());
        EXPECT_EQ(Run(args), 2) << refused[0];
        EXPECT_NE(Err.str().find(" with --"), std::string::npos) << Err.str();
    }
    // An origin that is not two comma-separated numbers is a usage error.
    EXPECT_EQ(Run({"render", "@plan.vekt", "@out.png", "--console", "--origin", "x"}), 2);
    EXPECT_NE(Err.str().find("--origin \"x\": X,Y in pixels"), std::string::npos) << Err.str();
}

// A bad state file fails the run with exit 1 before out.png is written, so it keeps its old
// content. Messages name the file, then the object's 1-based place in the list and, once known,
// its id. The unfinished text {"objects": [ is 13 characters long, so the parse error falls at
// column 14, just past its end. 4294967296 is 2 to the 32nd, one more than the largest unsigned
// 32-bit value.
TEST_F(VekTool, RenderRefusesABadStateFileClearly) {
    Write("plan.vekt", kLivePlan);
    struct Case {
        const char* name;
        std::string state;
        const char* message;
    } cases[] = {
        {"not JSON", "{\"objects\": [", "state.json: parse error at line 1, column 14"},
        {"no list of objects", "{\"object\": []}",
         "state.json: expected an object with a list \"objects\""},
        {"an unknown type", R"({"objects": [{"type": "Gizmo", "id": 1}]})",
         "state.json: object 1: no type \"Gizmo\""},
        {"an id that is no 32-bit integer", R"({"objects": [{"type": "Zone", "id": 4294967296}]})",
         "state.json: object 1: \"id\" must be a 32-bit integer"},
        {"an id twice",
         R"({"objects": [{"type": "Zone", "id": 1}, {"type": "LightClient", "id": 1}]})",
         "state.json: object 2: id 1 is listed twice"},
        {"a misspelt key", R"({"objects": [{"type": "Zone", "id": 1, "feilds": {}}]})",
         "state.json: object 1: unknown key \"feilds\""},
        {"a field of another type",
         R"({"objects": [{"type": "LightClient", "id": 1, "fields": {"ZoneState": 1}}]})",
         "state.json: object 1 (id 1): field \"ZoneState\": a LightClient has no such field"},
        {"a value out of range",
         R"({"objects": [{"type": "LightClient", "id": 1, "fields": {"StatusFlags": 256}}]})",
         "state.json: object 1 (id 1): field \"StatusFlags\": 256 is out of range"},
        {"nested without end", std::string(100000, '['), "state.json: nested deeper than 16"},
    };
    // Seeded so each case can show that the file was left untouched.
    Write("out.png", "old");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("state.json", c.state);
        EXPECT_EQ(Run({"render", "@plan.vekt", "@out.png", "--state", "@state.json"}), 1);
        EXPECT_NE(Err.str().find(c.message), std::string::npos) << Err.str();
        EXPECT_EQ(Read("out.png"), "old");
    }
    // A missing state file is a run failure, exit 1. --state with no value after it is a usage
    // error, exit 2.
    EXPECT_EQ(Run({"render", "@plan.vekt", "@out.png", "--state", "@missing.json"}), 1);
    EXPECT_NE(Err.str().find("missing.json: Cannot open file"), std::string::npos) << Err.str();
    EXPECT_EQ(Run({"render", "@plan.vekt", "@out.png", "--state"}), 2);
    EXPECT_NE(Err.str().find("--state \"\""), std::string::npos) << Err.str();
}
