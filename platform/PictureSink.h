#pragma once

#include "Bitmap.h"

#include <atomic>
#include <memory>
#include <mutex>

// Where a render presents its bitmap: the picture control of the widget layer, or a test's
// recorder. A render knows no more of the picture than this.
class TPictureSink {
public:
    // Called on the monitor's thread while workers may still write rows. Takes a copy of the
    // bitmap's pixels, holding `rowLock` (which guards the rows) for the copy alone, and hands it
    // to the picture's owner. A copy still on its way when `valid` becomes false is dropped.
    virtual void PresentBitmap(const TBitmap& bitmap, std::mutex& rowLock,
                               std::shared_ptr<const std::atomic<bool>> valid) = 0;

protected:
    ~TPictureSink() = default;
};
