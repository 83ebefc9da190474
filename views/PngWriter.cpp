/*
 * Writes RGB pictures through libpng into a TOutputStream, one row at a time. The two public
 * functions wrap the caller's row source in a TRowFill that lays the samples out as PNG wants
 * them; WriteRgbPng sets up the library and owns the buffers, and WriteRows makes the calls that
 * may end in a long jump. An exception from the stream can't unwind through the library's C
 * frames, so it is parked in TPngSink and thrown again after the library's structures are freed.
 */
#include "PngWriter.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <vector>

namespace {

// What the write callbacks and the error handler leave for the caller, on the C side of the
// library's long jumps: nothing with a destructor lives between setjmp and a png_error.
struct TPngSink {
    TOutputStream* Out = nullptr;
    std::exception_ptr Failure;
    // A fixed array, so that the error handler can fill it without allocating just before it
    // jumps.
    char Message[200] = {};
};

void WriteBytes(png_structp png, png_bytep data, size_t size) {
    auto* sink = static_cast<TPngSink*>(png_get_io_ptr(png));
    try {
        sink->Out->Write(data, size);
    } catch (...) {
        sink->Failure = std::current_exception();
    }
    // Raised outside the catch block, so that the long jump does not leave a handler with its
    // exception still active.
    if (sink->Failure)
        png_error(png, "write failed");
}

// A null flush callback would make libpng use its own, which treats the io pointer as a C FILE.
void FlushNothing(png_structp) {}

// libpng requires that an error handler does not return, hence the jump. The message is copied
// first, cut to 199 characters if longer.
void KeepError(png_structp png, png_const_charp message) {
    auto* sink = static_cast<TPngSink*>(png_get_error_ptr(png));
    std::snprintf(sink->Message, sizeof sink->Message, "%s", message);
    png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

// Fills row y of the PNG's samples.
using TRowFill = std::function<void(int32_t, png_bytep)>;

// The part that the library may leave by a long jump: only plain data and the library's own
// structures between here and the jump.
bool WriteRows(png_structp png, png_infop info, int32_t width, int32_t height, int bitDepth,
               const TRowFill& fill, png_textp text, png_bytep samples) {
    // A png_error in the calls below comes back here with a nonzero value. The setjmp has to stand
    // in this function, whose frame is still live when the jump happens.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                 bitDepth, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Set before png_write_info, which writes it ahead of the pixels, so a reader finds the text
    // without passing the image data.
    if (text)
        png_set_text(png, info, text, 1);
    png_write_info(png, info);
    for (int32_t y = 0; y < height; ++y) {
        fill(y, samples);
        png_write_row(png, samples);
    }
    png_write_end(png, info);
    return true;
}

void WriteRgbPng(TOutputStream& out, int32_t width, int32_t height, int bitDepth,
                 const TRowFill& fill, const std::string& keyword, const std::string& text) {
    if (width <= 0 || height <= 0)
        throw std::runtime_error("Cannot write an empty picture as PNG");
    TPngSink sink;
    sink.Out = &out;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, KeepError, IgnoreWarning);
    if (!png)
        throw std::bad_alloc();
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw std::bad_alloc();
    }
    png_set_write_fn(png, &sink, WriteBytes, FlushNothing);
    // One row, reused for the whole picture: 1920 pixels at 16 bits take 1920 * 3 * 2 = 11520
    // bytes.
    std::vector<png_byte> samples(static_cast<size_t>(width) * 3 *
                                  static_cast<size_t>(bitDepth / 8));
    // png_text takes pointers to non-const characters, hence the copies. They must live until
    // WriteRows returns, and stay in this frame because a jump would skip their destructors in
    // that one.
    std::string key = keyword;
    std::string value = text;
    png_text chunk{};
    chunk.key = key.data();
    chunk.text = value.data();
    // A Latin-1 chunk holds plain ASCII as it is; anything else goes as UTF-8 in an iTXt chunk.
    const bool ascii = std::all_of(value.begin(), value.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        chunk.compression = PNG_TEXT_COMPRESSION_zTXt;
        chunk.text_length = value.size();
    } else {
        chunk.compression = PNG_ITXT_COMPRESSION_zTXt;
        chunk.itxt_length = value.size();
    }
    const bool written = WriteRows(png, info, width, height, bitDepth, fill,
                                   text.empty() ? nullptr : &chunk, samples.data());
    png_destroy_write_struct(&png, &info);
    // Looked at before `written`: after a failed write the message says just "write failed", while
    // the kept exception has the real cause and type.
    if (sink.Failure)
        std::rethrow_exception(sink.Failure);
    if (!written)
        throw std::runtime_error(std::string("Cannot make the png picture: ") + sink.Message);
}

} // namespace

void WritePng(TOutputStream& out, int32_t width, int32_t height,
              const std::function<const uint8_t*(int32_t)>& row, const std::string& keyword,
              const std::string& text) {
    const TRowFill fill = [&row, width](int32_t y, png_bytep rgb) {
        // The pointer is read only until this row is copied, so the caller may reuse one buffer
        // for its rows. Source bytes 10 20 30 0 (blue, green, red, unused) become 30 20 10.
        const uint8_t* source = row(y);
        for (int32_t x = 0; x < width; ++x) {
            rgb[3 * x] = source[4 * x + 2];
            rgb[3 * x + 1] = source[4 * x + 1];
            rgb[3 * x + 2] = source[4 * x];
        }
    };
    WriteRgbPng(out, width, height, 8, fill, keyword, text);
}

void WritePng16(TOutputStream& out, int32_t width, int32_t height,
                const std::function<void(int32_t, uint16_t*)>& row, const std::string& keyword,
                const std::string& text) {
    // A negative width would turn into a huge size here, before WriteRgbPng gets to reject it; max
    // makes it an empty row instead.
    std::vector<uint16_t> words(static_cast<size_t>(std::max(width, 0)) * 3);
    // PNG stores each 16-bit sample most significant byte first.
    const TRowFill fill = [&row, &words](int32_t y, png_bytep bytes) {
        row(y, words.data());
        for (size_t i = 0; i < words.size(); ++i) {
            // The word 0x1234 is stored as 0x12, 0x34 whatever the machine's byte order.
            bytes[2 * i] = static_cast<png_byte>(words[i] >> 8);
            bytes[2 * i + 1] = static_cast<png_byte>(words[i] & 0xff);
        }
    };
    WriteRgbPng(out, width, height, 16, fill, keyword, text);
}
