#include "ShownText.h"

namespace {

// The part of the path shown before the "...": the rest of kShownLength goes to the end.
constexpr size_t kShownHead = 24;

bool ContinuesCharacter(std::string_view text, size_t i) {
    return i < text.size() && (static_cast<unsigned char>(text[i]) & 0xc0) == 0x80;
}

void AppendEscaped(std::string& out, std::string_view text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            constexpr char kHex[] = "0123456789abcdef";
            out += {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
        } else {
            out += c;
        }
    }
}

// The first `length` bytes or fewer, ending before a character that would be cut.
size_t HeadLength(std::string_view text, size_t length) {
    size_t shown = std::min(text.size(), length);
    while (shown > 0 && ContinuesCharacter(text, shown))
        --shown;
    return shown;
}

} // namespace

std::string QuotedValue(std::string_view text) {
    const size_t shown = HeadLength(text, kShownLength);
    std::string out = "\"";
    AppendEscaped(out, text.substr(0, shown));
    out += shown < text.size() ? "...\"" : "\"";
    return out;
}

std::string QuotedPath(std::string_view path) {
    if (path.size() <= kShownLength)
        return QuotedValue(path);
    const size_t head = HeadLength(path, kShownHead);
    size_t tail = path.size() - (kShownLength - kShownHead);
    while (ContinuesCharacter(path, tail))
        ++tail;
    std::string out = "\"";
    AppendEscaped(out, path.substr(0, head));
    out += "...";
    AppendEscaped(out, path.substr(tail));
    out += '"';
    return out;
}
