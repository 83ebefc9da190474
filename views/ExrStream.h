#pragma once

#include "OutputSet.h"

#include <ImfIO.h>

#include <cstdint>
#include <string>

// The stream OpenEXR writes an EXR into, on its way to a TOutputStream. OpenEXR goes back to
// fill in the table of chunk offsets once every chunk is written, which an output stream (a
// FIFO, say) cannot do: the file is kept here whole, and handed over when it is complete.
class TExrStream final : public Imf::OStream {
public:
    explicit TExrStream(TOutputStream& out);

    void write(const char c[], int n) override;
    uint64_t tellp() override { return FPosition; }
    void seekp(uint64_t position) override { FPosition = position; }

    // Writes the file into the output stream; after OpenEXR has finished with it.
    void HandOver();

private:
    TOutputStream& FOut;
    std::string FBytes;
    uint64_t FPosition = 0;
};
