#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// One palette entry.
struct TColorTriple {
    uint8_t Red = 0;
    uint8_t Green = 0;
    uint8_t Blue = 0;
    bool operator==(const TColorTriple&) const = default;
};

// The palette: a dynamic array of TColorTriple whose storage is shared by every copy taken from
// the same array and released with its last holder. Entry writes through any holder are seen by
// all. Entries are written on the UI thread while render workers read them, so each byte is an
// atomic (relaxed): a reader may see a mix of old and new bytes, never a torn or racy read.
class TColorTripleArray {
public:
    TColorTripleArray() = default;

    int32_t Length() const { return FStorage ? static_cast<int32_t>(FStorage->size()) : 0; }
    // Gives this holder a new storage of `length` entries (the first entries copied, the rest
    // zero); other holders keep the old storage.
    void SetLength(int32_t length);

    // Index must lie in 0 .. Length() - 1.
    TColorTriple Get(int32_t index) const;
    void Set(int32_t index, TColorTriple value);

    bool SharesStorageWith(const TColorTripleArray& other) const {
        return FStorage == other.FStorage;
    }

private:
    struct TAtomicTriple {
        std::atomic<uint8_t> Red{0};
        std::atomic<uint8_t> Green{0};
        std::atomic<uint8_t> Blue{0};
    };
    std::shared_ptr<std::vector<TAtomicTriple>> FStorage;
};

// Worker threads of one render at most: what the options dialog accepts and vorelle-render uses.
inline constexpr int32_t kMaxWorkers = 256;

struct TOptionsStruct {
    bool Colored = false;
    int32_t MaxIt = 0;
    int32_t ItersPerColor = 0;
    TColorTripleArray Colors;
    bool PaintSP = false;
    bool PaintCircles = false;
    int32_t ProcessorCount = 0;
};

struct TDeepPicture;

struct TSettingsStruct {
    int32_t Width = 0;
    int32_t Height = 0;
    long double XMin = 0;
    long double YMin = 0;
    long double XRange = 0;
    long double YRange = 0;
    TOptionsStruct Options;
    // Set for a Mandelbrot picture the deep engine computes, built for Width x Height (then the
    // 80-bit view fields are not used for its counts); shared and immutable while workers run.
    std::shared_ptr<const TDeepPicture> FDeep;
};
