/*
 * Tests the JPEG image class against files made on the spot with libjpeg. It covers decoding of
 * colour, progressive, grey and inverted CMYK files, and refusal of damaged or oversized files
 * without losing the image already held. It also checks that decoding waits until the pixels are
 * needed. Each file is a 32 x 16 picture, red on the left and blue on the right, sampled at row 8,
 * columns 4 and 28, within a tolerance.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/JpegImage.h"
#include "platform/RecordingCanvas.h"

#include <jpeglib.h>

namespace {

using Bytes = std::vector<uint8_t>;

// A JPEG file of w x h pixels with `components` bytes per pixel in `space`.
Bytes EncodeJpeg(int w, int h, int components, J_COLOR_SPACE space, const Bytes& samples,
                 bool progressive = false) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    // jpeg_mem_dest lets libjpeg allocate the output buffer; it is copied out below and released
    // with free.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = unsigned(w);
    cinfo.image_height = unsigned(h);
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Row r starts r * w * components bytes into samples; the cast only strips const, since
        // libjpeg's row type is non-const and compression reads the row.
        JSAMPROW row =
            const_cast<JSAMPROW>(samples.data() + size_t(cinfo.next_scanline) * w * components);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes file(out, out + size);
    free(out);
    return file;
}

// Left half red, right half blue.
Bytes HalvesRgb(int w, int h) {
    Bytes s;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // With w = 32, columns 0 to 15 are red and 16 to 31 blue.
            bool left = x < w / 2;
            s.insert(s.end(), {uint8_t(left ? 255 : 0), 0, uint8_t(left ? 0 : 255)});
        }
    return s;
}

// Each of the low three bytes may differ from the wanted value by at most 24; the top byte is not
// compared.
bool Near(uint32_t pixel, uint32_t want) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((pixel >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > 24) return false;
    return true;
}

} // namespace

TEST(JpegImage, DecodesEveryColourSpace) {
    struct Case {
        const char* name;
        Bytes file;
        uint32_t left, right; // expected colours of the two halves
    };
    const Case cases[] = {
        {"baseline colour", EncodeJpeg(32, 16, 3, JCS_RGB, HalvesRgb(32, 16)), 0xFF0000, 0x0000FF},
        {"progressive colour", EncodeJpeg(32, 16, 3, JCS_RGB, HalvesRgb(32, 16), true), 0xFF0000,
         0x0000FF},
        {"grey", EncodeJpeg(32, 16, 1, JCS_GRAYSCALE, Bytes(32 * 16, 0x80)), 0x808080, 0x808080},
        // Inverted CMYK as Adobe writes it: 255 means no ink. Magenta and yellow ink is red.
        {"inverted CMYK",
         EncodeJpeg(32, 16, 4, JCS_CMYK,
                    [] {
                        Bytes s;
                        for (int i = 0; i < 32 * 16; ++i)
                            s.insert(s.end(), {255, 0, 0, 255});
                        return s;
                    }()),
         0xFF0000, 0xFF0000},
    };
    for (const auto& c : cases) {
        TJPEGImage image;
        ASSERT_NO_THROW(image.LoadFromBytes(c.file)) << c.name;
        ASSERT_EQ(image.Width(), 32) << c.name;
        ASSERT_EQ(image.Height(), 16) << c.name;
        const TBitmap& b = image.Bitmap();
        EXPECT_EQ(b.PixelFormat(), pfDevice);
        EXPECT_TRUE(Near(b.ScanLine(8)[4], c.left))
            << c.name << std::hex << " " << b.ScanLine(8)[4];
        EXPECT_TRUE(Near(b.ScanLine(8)[28], c.right))
            << c.name << std::hex << " " << b.ScanLine(8)[28];
        EXPECT_EQ(image.SaveToBytes(), c.file) << c.name << ": the encoded bytes are kept";
        EXPECT_EQ(CheckJpegFileImage(c.file), TSize(32, 16)) << c.name;
    }
}

// Each case starts from a good image and expects an EInvalidGraphic whose message has the fixed
// prefix, the reason and a byte offset. The good picture's width and bytes must survive the failed
// load. ReadJpegFileImage must also throw and leave its bitmap at 1 x 1.
TEST(JpegImage, RefusesDamagedFilesAndKeepsThePictureItHad) {
    Bytes good = EncodeJpeg(32, 16, 3, JCS_RGB, HalvesRgb(32, 16));
    Bytes truncated(good.begin(), good.begin() + long(good.size() / 2));
    // The start-of-frame segment holds the height and width as big-endian 16-bit values.
    auto withSize = [](Bytes file, uint16_t width, uint16_t height) {
        // Finds the first baseline or progressive start-of-frame marker. After the marker come two
        // length bytes and one precision byte, so height is at +5 and width at +7. Stopping at i +
        // 8 keeps every write inside the file.
        for (size_t i = 0; i + 8 < file.size(); ++i)
            if (file[i] == 0xFF && (file[i + 1] == 0xC0 || file[i + 1] == 0xC2)) {
                file[i + 5] = uint8_t(height >> 8);
                file[i + 6] = uint8_t(height);
                file[i + 7] = uint8_t(width >> 8);
                file[i + 8] = uint8_t(width);
                break;
            }
        return file;
    };
    Bytes huge = withSize(good, 32, 20000);
    // Entropy-coded data start after the start-of-scan header.
    Bytes scrambled = good;
    size_t scan = 0;
    // The loop keeps the last start-of-scan marker it finds.
    for (size_t i = 0; i + 1 < scrambled.size(); ++i)
        if (scrambled[i] == 0xFF && scrambled[i + 1] == 0xDA) scan = i;
    ASSERT_GT(scan, 0u);
    // Every third byte from 20 past the marker is flipped, stopping two bytes short of the end so
    // the closing marker stays intact.
    for (size_t i = scan + 20; i + 2 < scrambled.size(); i += 3)
        scrambled[i] ^= 0x5A;
    struct Case {
        const char* name;
        Bytes bytes;
        const char* message;
    };
    const Case cases[] = {
        {"not a JPEG", Bytes{'B', 'M', 0, 0, 0, 0}, "Not a JPEG file"},
        {"truncated", truncated, "Premature end of JPEG file"},
        {"larger than the limit", huge, "32 x 20000 pixels exceed the limit of 16384 x 16384"},
        {"damaged entropy data", scrambled, "Corrupt JPEG data"},
        // These allocated a gigabyte for the pixels before the data ran out.
        {"16384 x 16384 claimed over the data of 32 x 16", withSize(good, 16384, 16384),
         "premature end of data segment"},
        {"progressive, 4096 x 4096 claimed over the data of 32 x 16",
         withSize(EncodeJpeg(32, 16, 3, JCS_RGB, HalvesRgb(32, 16), true), 4096, 4096),
         "premature end of data segment"},
    };
    for (const auto& c : cases) {
        TJPEGImage image;
        image.LoadFromBytes(good);
        try {
            image.LoadFromBytes(c.bytes);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message().rfind("JPEG image is not valid: ", 0), 0u) << e.Message();
            EXPECT_NE(e.Message().find(c.message), std::string::npos)
                << c.name << ": " << e.Message();
            EXPECT_NE(e.Message().find("(at byte "), std::string::npos) << e.Message();
        }
        EXPECT_EQ(image.Width(), 32) << c.name;
        EXPECT_EQ(image.SaveToBytes(), good) << c.name;
        TBitmap bitmap(1, 1);
        EXPECT_THROW(ReadJpegFileImage(c.bytes, bitmap), EInvalidGraphic) << c.name;
        EXPECT_EQ(bitmap.Width(), 1) << c.name;
    }
}

// Loading reads only the size, and cloning and saving reuse the bytes. Drawing the clone decodes
// it and stretches its 32 x 16 bitmap to 64 x 32. Asking the original for its bitmap decodes that
// one too. Loading no bytes leaves an empty image and bitmap.
TEST(JpegImage, DecodesWhenFirstDrawnAndWritesItsBytes) {
    Bytes file = EncodeJpeg(32, 16, 3, JCS_RGB, HalvesRgb(32, 16));
    TJPEGImage image;
    image.LoadFromBytes(file);
    EXPECT_FALSE(image.Decoded());
    EXPECT_EQ(image.Width(), 32);
    EXPECT_EQ(image.Height(), 16);
    std::unique_ptr<TGraphic> copy = image.Clone();
    EXPECT_EQ(copy->SaveToBytes(), file);
    EXPECT_FALSE(image.Decoded()) << "size, copies and the bytes need no pixels";

    TRecordingCanvas canvas;
    copy->Draw(canvas, TRect(0, 0, 64, 32));
    EXPECT_TRUE(static_cast<const TJPEGImage&>(*copy).Decoded());
    EXPECT_NE(canvas.Log(false).find("StretchBitmap(0,0,64,32,32x16,"), std::string::npos)
        << canvas.Log(false);
    EXPECT_TRUE(Near(image.Bitmap().ScanLine(8)[4], 0xFF0000));
    EXPECT_TRUE(image.Decoded());

    image.LoadFromBytes({});
    EXPECT_TRUE(image.Empty());
    EXPECT_TRUE(image.Bitmap().Empty());
}
