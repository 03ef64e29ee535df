#include "platform/JpegImage.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <string>

#include "platform/SysUtils.h"

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace {

// libjpeg reports errors through callbacks that must not return; we jump back to the decoder
// and turn the message into an exception there, after libjpeg has been torn down.
struct TJpegErrors {
    jpeg_error_mgr Base;
    jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<TJpegErrors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->Message);
    longjmp(errors->Jump, 1);
}

// Warnings about damaged data would leave a grey or scrambled picture; they are errors here.
// Only the ones that do not change the pixels are let through.
void EmitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return; // trace messages
    int code = cinfo->err->msg_code;
    if (code == JWRN_EXTRANEOUS_DATA || code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM ||
        code == JWRN_BOGUS_ICC)
        return;
    ErrorExit(cinfo);
}

void OutputMessage(j_common_ptr) {}

void CheckScans(j_common_ptr cinfo) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxJpegScans) {
        auto* errors = reinterpret_cast<TJpegErrors*>(cinfo->err);
        snprintf(errors->Message, sizeof errors->Message, "more than %d scans", kMaxJpegScans);
        longjmp(errors->Jump, 1);
    }
}

// Decodes into pixels (owned by the caller, so the jump back leaves it intact). Returns false
// with message filled on failure. With wholeImage false nothing is kept: every scan is still
// entropy-decoded, which is where damaged and truncated data show, but at an eighth of the
// size and through pixels as a one-row buffer, so checking costs no memory the size of the
// image and far less time than decoding.
bool Decode(std::span<const uint8_t> bytes, int32_t maxDimension, bool wholeImage,
            std::vector<uint32_t>& pixels, int32_t& width, int32_t& height, std::string& message) {
    jpeg_decompress_struct cinfo;
    TJpegErrors errors;
    jpeg_progress_mgr progress;
    cinfo.err = jpeg_std_error(&errors.Base);
    errors.Base.error_exit = ErrorExit;
    errors.Base.emit_message = EmitMessage;
    errors.Base.output_message = OutputMessage;
    errors.Message[0] = 0;
    // volatile: read after a jump back into this frame
    volatile bool created = false;
    if (setjmp(errors.Jump)) {
        size_t left = created && cinfo.src ? cinfo.src->bytes_in_buffer : 0;
        message = std::string(errors.Message) + Format(" (at byte %zu)", bytes.size() - left);
        if (created) jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    created = true;
    cinfo.mem->max_memory_to_use = kMaxJpegMemory;
    progress.progress_monitor = CheckScans;
    cinfo.progress = &progress;
    jpeg_mem_src(&cinfo, bytes.data(), (unsigned long)bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.image_width > unsigned(maxDimension) || cinfo.image_height > unsigned(maxDimension)) {
        snprintf(errors.Message, sizeof errors.Message,
                 "%u x %u pixels exceed the limit of %d x %d", cinfo.image_width,
                 cinfo.image_height, maxDimension, maxDimension);
        longjmp(errors.Jump, 1);
    }
    bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
    if (!wholeImage) {
        cinfo.scale_num = 1;
        cinfo.scale_denom = 8;
        cinfo.dct_method = JDCT_IFAST;
        cinfo.do_fancy_upsampling = FALSE;
    }
    jpeg_start_decompress(&cinfo);
    width = int32_t(wholeImage ? cinfo.output_width : cinfo.image_width);
    height = int32_t(wholeImage ? cinfo.output_height : cinfo.image_height);
    // Both output spaces have four bytes a pixel.
    pixels.resize(size_t(cinfo.output_width) * (wholeImage ? size_t(cinfo.output_height) : 1));
    while (cinfo.output_scanline < cinfo.output_height) {
        uint32_t* row = pixels.data() + (wholeImage ? size_t(cinfo.output_scanline) * width : 0);
        JSAMPROW rows[1] = {reinterpret_cast<JSAMPROW>(row)};
        jpeg_read_scanlines(&cinfo, rows, 1);
        if (cmyk && wholeImage) {
            // CMYK rows are as wide as our pixels; they are converted in place.
            auto* p = reinterpret_cast<uint8_t*>(row);
            for (int32_t x = 0; x < width; ++x, p += 4) {
                // Adobe writes CMYK inverted: the bytes are 255 minus the ink.
                uint32_t c = p[0], m = p[1], y = p[2], k = p[3];
                row[x] = (c * k / 255) << 16 | (m * k / 255) << 8 | (y * k / 255);
            }
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// Raises our errors for a failed decoding; see Decode.
void DecodeOrRaise(std::span<const uint8_t> bytes, int32_t maxDimension, bool wholeImage,
                   std::vector<uint32_t>& pixels, int32_t& width, int32_t& height) {
    std::string message;
    try {
        if (!Decode(bytes, std::min(maxDimension, kMaxBitmapDimension), wholeImage, pixels, width,
                    height, message))
            throw EInvalidGraphic("JPEG image is not valid: " + message);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
}

} // namespace

TSize CheckJpegFileImage(std::span<const uint8_t> bytes, int32_t maxDimension) {
    std::vector<uint32_t> row;
    int32_t width = 0, height = 0;
    DecodeOrRaise(bytes, maxDimension, false, row, width, height);
    return TSize(width, height);
}

void ReadJpegFileImage(std::span<const uint8_t> bytes, TBitmap& bitmap, int32_t maxDimension) {
    // A header may claim 16384 x 16384 pixels over a few bytes of data: only data found whole
    // earns the allocation.
    CheckJpegFileImage(bytes, maxDimension);
    std::vector<uint32_t> pixels;
    int32_t width = 0, height = 0;
    DecodeOrRaise(bytes, maxDimension, true, pixels, width, height);
    bitmap.Assign(width, height, pfDevice, std::move(pixels));
}

const TBitmap& TJPEGImage::Bitmap() const {
    if (!FDecoded && !FBytes.empty()) {
        FDecoded = true;
        try {
            // Checked when loaded, so only memory can fail; the picture then draws nothing.
            std::vector<uint32_t> pixels;
            int32_t width = 0, height = 0;
            DecodeOrRaise(FBytes, kMaxBitmapDimension, true, pixels, width, height);
            FBitmap.Assign(width, height, pfDevice, std::move(pixels));
        } catch (const Exception&) {
            FBitmap = TBitmap();
        }
    }
    return FBitmap;
}

void TJPEGImage::Draw(TCanvas& canvas, const TRect& dest) const {
    const TBitmap& bitmap = Bitmap();
    if (!bitmap.Empty())
        canvas.StretchBitmap(dest, bitmap, TRect(0, 0, bitmap.Width(), bitmap.Height()));
}

void TJPEGImage::LoadFromBytes(std::span<const uint8_t> bytes) {
    TSize size;
    if (!bytes.empty()) size = CheckJpegFileImage(bytes);
    FBytes.assign(bytes.begin(), bytes.end());
    FWidth = size.Width;
    FHeight = size.Height;
    FBitmap = TBitmap();
    FDecoded = false;
}
