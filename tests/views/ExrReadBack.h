#pragma once

// An EXR read back with OpenEXR's own reader, for the tests: every channel's type and values.

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfStringAttribute.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct TExrContents {
    int32_t Width = 0;
    int32_t Height = 0;
    std::map<std::string, Imf::PixelType> Types;
    // Each channel's values as read (a UINT is exact in a double), row 0 first.
    std::map<std::string, std::vector<double>> Values;
    std::optional<std::string> ViewText; // the string attribute `viewAttribute`
};

inline TExrContents ReadExr(const std::string& path, const char* viewAttribute) {
    Imf::InputFile file(path.c_str());
    const Imf::Header& header = file.header();
    const Imath::Box2i window = header.dataWindow();
    TExrContents contents;
    contents.Width = window.max.x - window.min.x + 1;
    contents.Height = window.max.y - window.min.y + 1;
    if (const auto* view = header.findTypedAttribute<Imf::StringAttribute>(viewAttribute))
        contents.ViewText = view->value();
    const size_t pixels =
        static_cast<size_t>(contents.Width) * static_cast<size_t>(contents.Height);
    // Every channel is read as FLOAT, but UINT ones as UINT (a float would round large counts).
    std::map<std::string, std::vector<float>> floats;
    std::map<std::string, std::vector<uint32_t>> words;
    Imf::FrameBuffer buffer;
    for (auto channel = header.channels().begin(); channel != header.channels().end(); ++channel) {
        const std::string name = channel.name();
        contents.Types[name] = channel.channel().type;
        if (channel.channel().type == Imf::UINT) {
            words[name].resize(pixels);
            buffer.insert(name, Imf::Slice::Make(Imf::UINT, words[name].data(), window));
        } else {
            floats[name].resize(pixels);
            buffer.insert(name, Imf::Slice::Make(Imf::FLOAT, floats[name].data(), window));
        }
    }
    file.setFrameBuffer(buffer);
    file.readPixels(window.min.y, window.max.y);
    for (const auto& [name, values] : words)
        contents.Values[name].assign(values.begin(), values.end());
    for (const auto& [name, values] : floats)
        contents.Values[name].assign(values.begin(), values.end());
    return contents;
}
