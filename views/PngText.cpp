/*
 * Walks the chunks of a PNG stream in order and returns the text stored under one keyword, without
 * decoding the image. ReadPngText checks the signature, skips chunks it has no use for, verifies a
 * text chunk's check sum and hands the data to ChunkText, which matches the keyword and unpacks
 * the form that the chunk type calls for. The stream position carries the state: it must stand at
 * a chunk header whenever the loop starts again.
 */
#include "PngText.h"

#include <zlib.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
// A chunk's data is at most 2^31 - 1 bytes; a text chunk larger than this is not read (a view
// that compresses to more is far beyond any limit).
constexpr uint32_t kLargestTextChunk = uint32_t{64} << 20;

uint32_t BigEndian(const unsigned char* bytes) {
    // The widening comes before the shift, since a first byte of 0x80 or more would reach the sign
    // bit of an int. Bytes 00 00 01 02 give 258.
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 |
           uint32_t{bytes[3]};
}

std::string Latin1ToUtf8(std::string_view text) {
    std::string utf8;
    utf8.reserve(text.size());
    for (const char c : text) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x80) {
            utf8 += c;
        } else {
            // Codes from 0x80 up take two bytes: 0xE9 becomes 0xC3 0xA9. The result can be twice
            // as long as the input, which is why ChunkText cuts again after converting.
            utf8 += static_cast<char>(0xC0 | (code >> 6));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return utf8;
}

// Inflates a zlib stream, stopping after `limit` bytes of output; none when it is damaged.
std::optional<std::string> Inflate(std::string_view compressed, size_t limit) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return std::nullopt;
    std::string out;
    std::array<char, 16384> buffer;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    int result = Z_OK;
    // The limit is tested between buffers, so `out` may pass it by part of a buffer before the cut
    // below. What follows in the stream is then not inflated, so only damage met before that point
    // gives none.
    while (result == Z_OK && out.size() < limit) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = static_cast<uInt>(buffer.size());
        result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END)
            break;
        out.append(buffer.data(), buffer.size() - stream.avail_out);
        // Input used up with room left in the buffer means that no output is pending. After a full
        // buffer there may be more, so the loop asks again.
        if (result == Z_OK && stream.avail_in == 0 && stream.avail_out != 0)
            result = Z_DATA_ERROR; // the stream ends before its end
    }
    inflateEnd(&stream);
    if (out.size() >= limit) {
        out.resize(limit);
        return out;
    }
    if (result != Z_STREAM_END)
        return std::nullopt;
    return out;
}

// The text of one text chunk when its keyword is the one asked for.
std::optional<std::string> ChunkText(std::string_view type, std::string_view data,
                                     std::string_view keyword, size_t limit) {
    const size_t end = data.find('\0');
    if (end == std::string_view::npos || data.substr(0, end) != keyword)
        return std::nullopt;
    std::string_view rest = data.substr(end + 1);
    if (type == "tEXt") {
        std::string text = Latin1ToUtf8(rest.substr(0, limit));
        if (text.size() > limit)
            text.resize(limit);
        return text;
    }
    if (type == "zTXt") {
        if (rest.empty() || rest[0] != 0)
            return std::nullopt;
        const std::optional<std::string> latin1 = Inflate(rest.substr(1), limit);
        if (!latin1)
            return std::nullopt;
        std::string text = Latin1ToUtf8(*latin1);
        if (text.size() > limit)
            text.resize(limit);
        return text;
    }
    // iTXt: compression flag and method, language tag, translated keyword, then UTF-8 text.
    if (rest.size() < 2)
        return std::nullopt;
    const bool compressed = rest[0] != 0;
    if (compressed && rest[1] != 0)
        return std::nullopt;
    rest.remove_prefix(2);
    // Steps over the language tag and the translated keyword, each ended by a zero byte; the text
    // is what remains.
    for (int field = 0; field < 2; ++field) {
        const size_t fieldEnd = rest.find('\0');
        if (fieldEnd == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(fieldEnd + 1);
    }
    if (!compressed)
        return std::string(rest.substr(0, limit));
    return Inflate(rest, limit);
}

} // namespace

std::string ReadPngText(std::istream& in, std::string_view keyword, size_t limit) {
    std::array<char, 8> signature{};
    if (!in.read(signature.data(), signature.size()) ||
        std::string_view(signature.data(), signature.size()) != kSignature)
        return {};
    for (;;) {
        std::array<unsigned char, 8> header{};
        if (!in.read(reinterpret_cast<char*>(header.data()), header.size()))
            return {};
        const uint32_t length = BigEndian(header.data());
        const std::string_view type(reinterpret_cast<const char*>(header.data() + 4), 4);
        if (length > 0x7FFFFFFFu || type == "IEND")
            return {};
        const bool text = type == "tEXt" || type == "zTXt" || type == "iTXt";
        if (!text || length > kLargestTextChunk) {
            // Skipping the data and the 4 bytes of check sum leaves the stream at the next header,
            // so the stream must be seekable.
            if (!in.seekg(std::streamoff{length} + 4, std::ios::cur))
                return {};
            continue;
        }
        std::vector<char> data(length);
        std::array<unsigned char, 4> crc{};
        if (!in.read(data.data(), length) || !in.read(reinterpret_cast<char*>(crc.data()), 4))
            return {};
        // The check sum covers the chunk's type and data but not its length. On a mismatch the
        // stream already stands past the chunk, so the loop can go on.
        uLong sum = crc32(0, header.data() + 4, 4);
        sum = crc32(sum, reinterpret_cast<const Bytef*>(data.data()), length);
        if (sum != BigEndian(crc.data()))
            continue;
        // The first chunk that yields a text ends the search; another keyword or damaged content
        // lets it go on to later chunks.
        if (auto found =
                ChunkText(type, std::string_view(data.data(), data.size()), keyword, limit))
            return *found;
    }
}
