/*
 * Collects writes at any position in memory: one past the end grows the buffer, filling a gap with
 * zeros, and one inside it overwrites.
 */
#include "ExrStream.h"

#include <cstring>

TExrStream::TExrStream(TOutputStream& out) : Imf::OStream("the EXR picture"), FOut(out) {}

void TExrStream::write(const char c[], int n) {
    const size_t size = static_cast<size_t>(n);
    const size_t end = static_cast<size_t>(FPosition) + size;
    if (end > FBytes.size())
        FBytes.resize(end);
    std::memcpy(FBytes.data() + FPosition, c, size);
    FPosition = end;
}

void TExrStream::HandOver() { FOut.Write(FBytes.data(), FBytes.size()); }
