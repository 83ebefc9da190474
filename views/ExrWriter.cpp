/*
 * Checks a picture's data, lays it out as EXR channels and writes it by way of a seekable stream
 * in memory. MakeHeader declares the channels and WritePixels supplies them; both take the
 * optional ones from FloatChannels, so the two lists agree. Counts and float arrays are read in
 * place, while the colours are converted in strips. The writer holds only a reference to the
 * picture, which has to outlive it.
 */
#include "ExrWriter.h"

#include "ExrStream.h"
#include "Supersample.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfStringAttribute.h>
#include <half.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

namespace {

// Rows converted to half at a time: the colour channels are made strip by strip, not whole.
constexpr int32_t kStripRows = 64;

// Built on first use: a colour byte has just 256 possible values, so each is decoded once and then
// looked up for every pixel.
const std::array<half, 256>& HalfOfByte() {
    static const std::array<half, 256> table = [] {
        std::array<half, 256> values{};
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = half(static_cast<float>(LinearOfSrgbByte(static_cast<uint8_t>(i))));
        return values;
    }();
    return table;
}

// The box includes both corners, hence the minus one: 640 x 480 gives (0, 0) to (639, 479).
Imath::Box2i Window(int32_t width, int32_t height) {
    return Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(width - 1, height - 1));
}

// The optional FLOAT channels, by name.
std::vector<std::pair<const char*, const float*>> FloatChannels(const TExrPicture& picture) {
    std::vector<std::pair<const char*, const float*>> channels;
    for (const auto& [name, data] :
         {std::pair{"NF", picture.Fraction}, std::pair{"DEX", picture.DistanceX},
          std::pair{"DEY", picture.DistanceY}})
        if (data)
            channels.emplace_back(name, data);
    return channels;
}

} // namespace

TExrWriter::TExrWriter(const TExrPicture& picture) : FPicture(picture) {
    if (picture.Width <= 0 || picture.Height <= 0)
        throw std::runtime_error("Cannot write an empty picture as EXR");
    if (!picture.Counts || !picture.Row)
        throw std::invalid_argument("an EXR picture needs its counts and its colours");
}

Imf::Header TExrWriter::MakeHeader() const {
    Imf::Header header(FPicture.Width, FPicture.Height);
    header.compression() = Imf::ZIP_COMPRESSION;
    Imf::ChannelList& channels = header.channels();
    channels.insert("N", Imf::Channel(Imf::UINT));
    for (const auto& channel : FloatChannels(FPicture))
        channels.insert(channel.first, Imf::Channel(Imf::FLOAT));
    for (const char* name : {"R", "G", "B"})
        channels.insert(name, Imf::Channel(Imf::HALF));
    if (!FPicture.ViewText.empty())
        header.insert(kExrViewAttribute, Imf::StringAttribute(FPicture.ViewText));
    return header;
}

void TExrWriter::WritePixels(Imf::OutputFile& file) const {
    const int32_t width = FPicture.Width;
    const Imath::Box2i whole = Window(width, FPicture.Height);
    const size_t rowValues = static_cast<size_t>(width);
    const auto& halfOfByte = HalfOfByte();
    // Red, green and blue a pixel for the rows of one strip.
    std::vector<half> rgb(3 * rowValues *
                          static_cast<size_t>(std::min(kStripRows, FPicture.Height)));
    for (int32_t first = 0; first < FPicture.Height; first += kStripRows) {
        // The last strip may be shorter: 150 rows go as 64, 64 and 22, and the buffer is sized for
        // the longest.
        const int32_t rows = std::min(kStripRows, FPicture.Height - first);
        for (int32_t row = 0; row < rows; ++row) {
            const uint8_t* source = FPicture.Row(first + row);
            half* target = rgb.data() + 3 * rowValues * static_cast<size_t>(row);
            // The source has blue first and the target red first, so the index runs backwards:
            // channel 0 (red) reads byte 2 and channel 2 (blue) reads byte 0.
            for (size_t x = 0; x < rowValues; ++x)
                for (size_t channel = 0; channel < 3; ++channel)
                    target[3 * x + channel] = halfOfByte[source[4 * x + 2 - channel]];
        }
        Imf::FrameBuffer buffer;
        buffer.insert("N", Imf::Slice::Make(Imf::UINT, FPicture.Counts, whole));
        for (const auto& channel : FloatChannels(FPicture))
            buffer.insert(channel.first, Imf::Slice::Make(Imf::FLOAT, channel.second, whole));
        // The strip buffer starts at row `first` of the picture, not at row 0. Make needs that
        // origin to shift the slice's base, since OpenEXR addresses pixels by their place in the
        // whole picture.
        const Imath::V2i origin(0, first);
        const size_t pixelBytes = 3 * sizeof(half);
        const char* names[] = {"R", "G", "B"};
        for (size_t channel = 0; channel < 3; ++channel)
            buffer.insert(names[channel],
                          Imf::Slice::Make(Imf::HALF, rgb.data() + channel, origin, width, rows,
                                           pixelBytes, pixelBytes * rowValues));
        // Set again for each strip because the colour slices' base moves; writePixels goes on from
        // the row where the previous call ended.
        file.setFrameBuffer(buffer);
        file.writePixels(rows);
    }
}

void TExrWriter::Write(TOutputStream& out) const {
    TExrStream stream(out);
    try {
        // The file's last bytes (its chunk offsets) are written when it is closed.
        Imf::OutputFile file(stream, MakeHeader());
        WritePixels(file);
    } catch (const Iex::BaseExc& e) {
        // Only OpenEXR's own exceptions are reworded; others, such as a failed allocation, pass
        // through unchanged.
        throw std::runtime_error(std::string("Cannot make the EXR picture: ") + e.what());
    }
    // Reached only when no exception left the block above, so a picture that failed there sends
    // nothing to the output.
    stream.HandOver();
}
