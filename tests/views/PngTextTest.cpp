// Text chunks read from PNG streams built here chunk by chunk.

#include "PngText.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sstream>
#include <string>

namespace {

// Builds PNG streams in memory and checks the text that ReadPngText finds under one fixed key. Png
// puts the given chunks between a signature with header and an end chunk, Chunk frames each one
// with its length, type and check sum, and Read hands the bytes to the reader with a limit of 1000
// unless the test passes another. The first test covers the kinds of text chunk and those that
// must be passed over; the second cuts, mislabels and overfills the streams. Input without usable
// text must give an empty string, not an exception.
std::string BigEndian(uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

// The sum covers the type and the data but not the length. With goodSum false only its lowest bit
// is flipped, so nothing but the check sum is wrong.
std::string Chunk(const std::string& type, const std::string& data, bool goodSum = true) {
    const std::string typed = type + data;
    uLong sum =
        crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
    if (!goodSum)
        sum ^= 1;
    return BigEndian(static_cast<uint32_t>(data.size())) + typed +
           BigEndian(static_cast<uint32_t>(sum));
}

std::string Compressed(const std::string& text) {
    // compressBound gives the worst case. compress then stores the real length in size, and the
    // resize below drops the unused tail.
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size,
             reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()));
    out.resize(size);
    return out;
}

const std::string kSignature("\x89PNG\r\n\x1a\n", 8);
const std::string kHeader = Chunk("IHDR", std::string(13, '\1'));
const std::string kEnd = Chunk("IEND", "");
const std::string kKey = "vorelle-view";
// Built by count, because a plain "\0" literal would convert to an empty string and the separators
// would vanish.
const std::string kNul(1, '\0');

std::string Png(const std::string& chunks) { return kSignature + kHeader + chunks + kEnd; }

std::string Read(const std::string& bytes, size_t limit = 1000) {
    std::istringstream in(bytes);
    return ReadPngText(in, kKey, limit);
}

} // namespace

TEST(PngTextTest, EachKindOfTextChunkIsRead) {
    const std::string view = "{\"version\": 1}";
    const struct {
        const char* Name;
        std::string Chunks;
        std::string Expected;
    } cases[] = {
        {"tEXt", Chunk("tEXt", kKey + kNul + view), view},
        {"zTXt", Chunk("zTXt", kKey + kNul + kNul + Compressed(view)), view},
        {"iTXt", Chunk("iTXt", kKey + kNul + kNul + kNul + "en" + kNul + kNul + view), view},
        {"compressed iTXt",
         Chunk("iTXt", kKey + kNul + "\1" + kNul + kNul + kNul + Compressed(view)), view},
        {"Latin-1 text as UTF-8", Chunk("tEXt", kKey + kNul + "\xe9"), "\xc3\xa9"},
        {"after other chunks and another key",
         Chunk("pHYs", std::string(9, '\0')) + Chunk("tEXt", "Title" + kNul + "x") +
             Chunk("tEXt", kKey + kNul + view),
         view},
        {"the first of two", Chunk("tEXt", kKey + kNul + "a") + Chunk("tEXt", kKey + kNul + "b"),
         "a"},
        {"a bad check sum is skipped",
         Chunk("tEXt", kKey + kNul + "bad", false) + Chunk("tEXt", kKey + kNul + "good"), "good"},
        {"damaged compression", Chunk("zTXt", kKey + kNul + kNul + "not zlib"), ""},
        {"cut compression", Chunk("zTXt", kKey + kNul + kNul + Compressed(view).substr(0, 6)), ""},
        {"unknown compression method", Chunk("zTXt", kKey + kNul + "\1" + Compressed(view)), ""},
        {"a longer key", Chunk("tEXt", kKey + "x" + kNul + view), ""},
        {"after the end", kEnd + Chunk("tEXt", kKey + kNul + view), ""},
        {"none", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Read(Png(c.Chunks)), c.Expected) << c.Name;
}

TEST(PngTextTest, BrokenStreamsAndLongTextsEndQuietly) {
    const std::string whole = Png(Chunk("tEXt", kKey + kNul + "view"));
    EXPECT_EQ(Read(whole), "view");
    // Cut anywhere before the text's check sum ends: no text, whatever the cut.
    const size_t textEnd = whole.size() - kEnd.size();
    // The cut at textEnd is left out: there the text chunk is already whole and only the end chunk
    // is missing.
    for (size_t cut = 0; cut < textEnd; ++cut)
        EXPECT_EQ(Read(whole.substr(0, cut)), "") << cut;
    EXPECT_EQ(Read("GIF89a" + whole.substr(8)), "");
    // A text over the limit comes back cut at the limit, also when it inflates far beyond it.
    const std::string big(3'000'000, 'v');
    EXPECT_EQ(Read(Png(Chunk("tEXt", kKey + kNul + big)), 11), std::string(11, 'v'));
    // Three million equal bytes deflate to a small chunk, so here the limit has to act on the
    // inflated text, not on the chunk's length.
    EXPECT_EQ(Read(Png(Chunk("zTXt", kKey + kNul + kNul + Compressed(big))), 11),
              std::string(11, 'v'));
    EXPECT_EQ(
        Read(Png(Chunk("iTXt", kKey + kNul + "\1" + kNul + kNul + kNul + Compressed(big))), 1001)
            .size(),
        1001u);
}
