// libFuzzer target for the vorelle-render command line: the input is the argument list, split at
// NUL bytes. ParseCommandLine must return or throw EUsageError (nothing else, no crash, no hang).
// A usage error is one short line without control characters; an accepted render request holds
// finite numbers with finite ranges, a size of at least 1 x 1 whose bitmap file (for a BMP) fits
// in 32 bits, an iteration limit of at least 0, at least one worker and an output name.

#include "CommandLine.h"
#include "PictureFile.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr size_t kLongestMessage = 400;

[[noreturn]] void Fault(const char* what, const std::string& detail) {
    std::fprintf(stderr, "FAULT: %s: %.300s\n", what, detail.c_str());
    std::abort();
}

void Check(bool ok, const char* what, const std::string& detail = "") {
    if (!ok)
        Fault(what, detail);
}

void CheckRequest(const TRenderRequest& r) {
    const TPlaneBounds& b = r.FView;
    for (long double v :
         {r.FCReal, r.FCImag, b.FXMin.FValue, b.FYMin.FValue, b.FXMax.FValue, b.FYMax.FValue})
        Check(std::isfinite(v), "a number is not finite");
    Check(std::isfinite(b.FXMax.FValue - b.FXMin.FValue) &&
              std::isfinite(b.FYMax.FValue - b.FYMin.FValue),
          "a range is not finite");
    Check(r.FWidth >= 1 && r.FHeight >= 1, "size below 1");
    Check(PictureFormatForName(r.FOutput) != TPictureFormat::Bmp ||
              54 + 4 * static_cast<uint64_t>(r.FWidth) * static_cast<uint64_t>(r.FHeight) <=
                  UINT32_MAX,
          "bitmap file beyond 4 GiB");
    Check(r.FMaxIt >= 0, "negative iteration limit");
    Check(r.FWorkers >= 1, "no worker");
    Check(!r.FOutput.empty(), "empty output name");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args;
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    if (size > 0)
        args.push_back(current);

    try {
        const TCommandLine line = ParseCommandLine(args);
        if (line.FCommand == TCommand::Render)
            CheckRequest(line.FRequest);
    } catch (const EUsageError& e) {
        const std::string message = e.what();
        Check(!message.empty() && message.size() <= kLongestMessage,
              "usage error empty or too long", message);
        for (char c : message)
            Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f,
                  "control character in a usage error", message);
    }
    return 0;
}
