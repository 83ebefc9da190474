/*
 * Recomputes a sample of a picture's pixels by plain iteration and tallies how they compare with
 * the counts given. The calling thread draws the sample, fills one shared job and starts workers,
 * which claim pixels through an atomic counter and write each result to its own slot. Meanwhile
 * the caller polls for a stop request and reports progress. Only after joining every worker does
 * it read the results, pass on a worker's exception or compare counts, so the tally needs no lock.
 * The text functions then describe the finished report.
 */
#include "PictureVerify.h"

#include "DeepView.h"
#include "PlaneMapping.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_set>

namespace {

// ---- the sample ----

// splitmix64: small, fixed and the same on every platform.
class TSampleRandom {
public:
    explicit TSampleRandom(uint64_t seed) : FState(seed) {}
    uint64_t Next() {
        uint64_t z = (FState += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Uniform in 0 .. bound - 1 (bound >= 1): draws below 2^64 mod bound are redrawn.
    uint64_t Below(uint64_t bound) {
        // Unsigned wrap makes 0 - bound equal 2^64 - bound, whose remainder is 2^64 mod bound. For
        // bound 3 that is 1, so only a draw of 0 is rejected and the remaining 2^64 - 1 values
        // split evenly over the three results.
        const uint64_t threshold = (0 - bound) % bound;
        for (;;) {
            const uint64_t r = Next();
            if (r >= threshold)
                return r % bound;
        }
    }

private:
    uint64_t FState;
};

constexpr uint64_t kSampleSeed = 0x5EEDF00DCAFEULL;

} // namespace

std::vector<TVerifyPixel> VerifySample(int32_t width, int32_t height, int64_t wanted) {
    std::vector<TVerifyPixel> pixels;
    if (width <= 0 || height <= 0 || wanted <= 0)
        return pixels;
    // Widened before multiplying: a 65536 x 65536 picture has 2^32 pixels, too many for 32 bits.
    const uint64_t total = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    const auto pixelAt = [width](uint64_t index) {
        return TVerifyPixel{static_cast<int32_t>(index % static_cast<uint64_t>(width)),
                            static_cast<int32_t>(index / static_cast<uint64_t>(width))};
    };
    if (static_cast<uint64_t>(wanted) >= total) {
        pixels.reserve(total);
        for (uint64_t i = 0; i < total; ++i)
            pixels.push_back(pixelAt(i));
        return pixels;
    }
    const uint64_t count = static_cast<uint64_t>(wanted);
    pixels.reserve(count);
    // The corners and the centre, each once (a picture one pixel wide has fewer).
    const uint64_t w = static_cast<uint64_t>(width);
    const uint64_t h = static_cast<uint64_t>(height);
    std::vector<uint64_t> chosen;
    // For a picture 1 wide and 5 high the indices are 0, 0, 4, 4, 2, and the search for duplicates
    // leaves 0, 4, 2. The size test keeps a small `wanted` from being exceeded.
    for (uint64_t index : {uint64_t{0}, w - 1, (h - 1) * w, h * w - 1, (h / 2) * w + w / 2})
        if (chosen.size() < count && std::find(chosen.begin(), chosen.end(), index) == chosen.end())
            chosen.push_back(index);
    for (uint64_t index : chosen)
        pixels.push_back(pixelAt(index));
    // Sorted only after the pixels were stored, which keeps corners first in the result; the
    // mapping of positions below relies on ascending order.
    std::sort(chosen.begin(), chosen.end());
    // The rest: Floyd's sampling of distinct positions among the other pixels, each position
    // then mapped past the chosen ones below it.
    const uint64_t others = total - chosen.size();
    const uint64_t drawn = count - chosen.size();
    std::unordered_set<uint64_t> taken;
    taken.reserve(drawn);
    std::vector<uint64_t> order;
    order.reserve(drawn);
    TSampleRandom random(kSampleSeed);
    // With 10 others and 3 to draw, j runs over 7, 8, 9 and each pick lies in 0 .. j. If 4 comes
    // up twice, the second becomes 8, which no earlier round could have picked, so exactly `drawn`
    // distinct positions result without retries.
    for (uint64_t j = others - drawn; j < others; ++j) {
        uint64_t pick = random.Below(j + 1);
        if (taken.count(pick))
            pick = j;
        taken.insert(pick);
        // The draw order is kept apart because the iteration order of an unordered_set differs
        // between standard libraries.
        order.push_back(pick);
    }
    // In a 3 x 3 picture the chosen indices are 0, 2, 4, 6, 8. Position 2 steps past 0, 2 and 4 to
    // become 5, the third of the others 1, 3, 5, 7.
    for (uint64_t position : order) {
        for (uint64_t skipped : chosen)
            if (position >= skipped)
                ++position;
        pixels.push_back(pixelAt(position));
    }
    return pixels;
}

namespace {

// ---- plain iteration ----

// The exact orbit's count at a fixed precision: z_0 = 0, z_{n+1} = z_n^2 + c, the first
// n < maxIt with max(4, |c|^2) < |z_n|^2, else maxIt. Each operation is rounded to nearest.
class TMpfrOrbit {
public:
    explicit TMpfrOrbit(mpfr_prec_t bits)
        : FRe(bits), FIm(bits), FRe2(bits), FIm2(bits), FNorm(bits), FRadius(bits), FCross(bits) {}

    // Nothing when `stop` was set meanwhile.
    std::optional<int32_t> Count(const TMpReal& cRe, const TMpReal& cIm, int32_t maxIt,
                                 const std::atomic<bool>& stop) {
        constexpr int32_t kStopEvery = 1024;
        // FRe2 and FIm2 serve as scratch here for |c|^2; the loop overwrites them with the squares
        // of z.
        mpfr_sqr(FRe2.Get(), cRe.Get(), MPFR_RNDN);
        mpfr_sqr(FIm2.Get(), cIm.Get(), MPFR_RNDN);
        mpfr_add(FRadius.Get(), FRe2.Get(), FIm2.Get(), MPFR_RNDN);
        if (mpfr_cmp_ui(FRadius.Get(), 4) < 0)
            mpfr_set_ui(FRadius.Get(), 4, MPFR_RNDN);
        mpfr_set_zero(FRe.Get(), 1);
        mpfr_set_zero(FIm.Get(), 1);
        for (int32_t n = 0; n < maxIt; ++n) {
            if (n % kStopEvery == 0 && stop.load(std::memory_order_relaxed))
                return std::nullopt;
            mpfr_sqr(FRe2.Get(), FRe.Get(), MPFR_RNDN);
            mpfr_sqr(FIm2.Get(), FIm.Get(), MPFR_RNDN);
            mpfr_add(FNorm.Get(), FRe2.Get(), FIm2.Get(), MPFR_RNDN);
            // Strictly greater: c = -2 stays at |z|^2 = 4 and runs to maxIt. For c = 3 the bound
            // is 9, z_1 = 3 only equals it and z_2 = 12 exceeds it, so the count is 2.
            if (mpfr_less_p(FRadius.Get(), FNorm.Get()))
                return n;
            // im = 2 re im + c_im, re = re^2 - im^2 + c_re
            mpfr_mul(FCross.Get(), FRe.Get(), FIm.Get(), MPFR_RNDN);
            mpfr_mul_2ui(FCross.Get(), FCross.Get(), 1, MPFR_RNDN);
            mpfr_add(FIm.Get(), FCross.Get(), cIm.Get(), MPFR_RNDN);
            // FIm already holds the next value here, so the real part is built from the squares
            // taken before it changed.
            mpfr_sub(FRe.Get(), FRe2.Get(), FIm2.Get(), MPFR_RNDN);
            mpfr_add(FRe.Get(), FRe.Get(), cRe.Get(), MPFR_RNDN);
        }
        return std::max(maxIt, 0);
    }

private:
    TMpReal FRe, FIm, FRe2, FIm2, FNorm, FRadius, FCross;
};

// The 80-bit count as the plain loop defines it: from z = (re, im), escape when the squared
// radius is below re*re + im*im, step im = (re*2)*im + cy, re = (re*re - im*im) + cx; each
// operation rounded on its own.
std::optional<int32_t> ExtendedCount(long double re, long double im, long double cx, long double cy,
                                     long double radius2, int32_t maxIt,
                                     const std::atomic<bool>& stop) {
    // Polled less often than in the MPFR loop, since a hardware step is far cheaper. The test at n
    // = 0 also catches a stop set before the pixel began.
    constexpr int32_t kStopEvery = 1 << 16;
    int32_t n = 0;
    for (; n < maxIt; ++n) {
        if (n % kStopEvery == 0 && stop.load(std::memory_order_relaxed))
            return std::nullopt;
        const long double re2 = re * re;
        const long double im2 = im * im;
        if (radius2 < re2 + im2)
            break;
        // The test above comes before the step, so a Julia pixel that starts outside the radius
        // has count 0.
        im = (re * 2.0L) * im + cy;
        re = (re2 - im2) + cx;
    }
    return n;
}

// max(x*x + y*y, 4), each operation rounded on its own.
long double ExtendedRadius2(long double x, long double y) {
    const long double sum = x * x + y * y;
    return sum > 4.0L ? sum : 4.0L;
}

// The deep engine's pixel grid: column x at XMin + x ((XMax - XMin) / Width) and row y at
// YMax - y ((YMax - YMin) / Height), every operation rounded to nearest at the picture's
// precision.
class TDeepGrid {
public:
    TDeepGrid(const TDeepView& view, int32_t width, int32_t height, mpfr_prec_t bits)
        : FView(view), FDx(bits), FDy(bits) {
        mpfr_sub(FDx.Get(), view.XMax.Get(), view.XMin.Get(), MPFR_RNDN);
        // The lower limit of 1 avoids a division by zero for an empty picture.
        mpfr_div_si(FDx.Get(), FDx.Get(), std::max(width, 1), MPFR_RNDN);
        mpfr_sub(FDy.Get(), view.YMax.Get(), view.YMin.Get(), MPFR_RNDN);
        mpfr_div_si(FDy.Get(), FDy.Get(), std::max(height, 1), MPFR_RNDN);
    }
    // Going from -2 to 2 over 4 columns, the step is 1 and column 3 lies at 1: XMax itself is not
    // a sample point. Row 0 lies at YMax and rows run downwards.
    void Point(const TVerifyPixel& pixel, TMpReal& re, TMpReal& im) const {
        mpfr_mul_si(re.Get(), FDx.Get(), pixel.Column, MPFR_RNDN);
        mpfr_add(re.Get(), re.Get(), FView.XMin.Get(), MPFR_RNDN);
        mpfr_mul_si(im.Get(), FDy.Get(), pixel.Row, MPFR_RNDN);
        mpfr_sub(im.Get(), FView.YMax.Get(), im.Get(), MPFR_RNDN);
    }

private:
    // Held by reference, so the view must outlive the grid; the job's view does, as the workers
    // are joined before the job goes.
    const TDeepView& FView;
    TMpReal FDx;
    TMpReal FDy;
};

// One pixel's counts at the two precisions. The 80-bit path stores its single count in both, so
// such a pixel cannot read as unstable.
struct TPlainCounts {
    int32_t Low = 0;
    int32_t High = 0;
};

// What the workers share. The results are written by one worker each and read after the join.
struct TVerifyJob {
    const TPictureOrder* Order = nullptr;
    const std::vector<TVerifyPixel>* Pixels = nullptr;
    // Sized before any worker starts and not resized afterwards, so workers can write different
    // elements without the lock.
    std::vector<TPlainCounts> Results;
    bool Deep = false;
    mpfr_prec_t GridBits = 0;
    mpfr_prec_t LowBits = 0;
    mpfr_prec_t HighBits = 0;
    TDeepView View;
    std::atomic<size_t> Next{0};
    std::atomic<bool> Stop{false};
    std::atomic<int64_t> Done{0};
    std::mutex Lock; // guards Failure and Finished
    std::condition_variable Wake;
    std::exception_ptr Failure;
    int32_t Finished = 0;
};

// Body of one worker thread. An exception leaving it would end the process, so the first is kept
// for the calling thread and the others are told to stop. Each worker has its own MPFR variables,
// because the orbits overwrite theirs at every step.
void VerifyWorker(TVerifyJob& job) {
    try {
        const TPictureOrder& order = *job.Order;
        const TSettingsStruct& s = order.FSettings;
        const int32_t maxIt = s.Options.MaxIt;
        std::optional<TDeepGrid> grid;
        std::optional<TMpfrOrbit> low, high;
        // GridBits is 0 for an 80-bit picture, below the least precision MPFR accepts, hence the
        // lower limit.
        TMpReal re(std::max<mpfr_prec_t>(job.GridBits, MPFR_PREC_MIN));
        TMpReal im(std::max<mpfr_prec_t>(job.GridBits, MPFR_PREC_MIN));
        if (job.Deep) {
            grid.emplace(job.View, s.Width, s.Height, job.GridBits);
            low.emplace(job.LowBits);
            high.emplace(job.HighBits);
        }
        for (;;) {
            // Each index is handed out once. The counter runs past the end, by one for each worker
            // that finds nothing left.
            const size_t i = job.Next.fetch_add(1);
            if (i >= job.Pixels->size() || job.Stop.load())
                break;
            const TVerifyPixel& pixel = (*job.Pixels)[i];
            TPlainCounts& result = job.Results[i];
            if (job.Deep) {
                grid->Point(pixel, re, im);
                const std::optional<int32_t> coarse = low->Count(re, im, maxIt, job.Stop);
                const std::optional<int32_t> fine =
                    coarse ? high->Count(re, im, maxIt, job.Stop) : std::nullopt;
                if (!fine)
                    break;
                result = {*coarse, *fine};
            } else {
                const long double x = PixelToX(s, pixel.Column);
                const long double y = PixelToY(s, pixel.Row);
                // A Julia pixel is the starting z with c fixed for the picture; otherwise the
                // pixel is c and z starts at 0.
                const std::optional<int32_t> count =
                    order.FJulia
                        ? ExtendedCount(x, y, order.FCReal, order.FCImag,
                                        ExtendedRadius2(order.FCReal, order.FCImag), maxIt,
                                        job.Stop)
                        : ExtendedCount(0.0L, 0.0L, x, y, ExtendedRadius2(x, y), maxIt, job.Stop);
                if (!count)
                    break;
                result = {*count, *count};
            }
            // Counted only once both counts are stored, so a total equal to the sample size means
            // that no slot was left unfilled.
            job.Done.fetch_add(1);
        }
    } catch (...) {
        std::lock_guard lock(job.Lock);
        if (!job.Failure)
            job.Failure = std::current_exception();
        job.Stop.store(true);
    }
    {
        // Reached after success, stop and failure alike; the calling thread waits until every
        // started worker has added itself here.
        std::lock_guard lock(job.Lock);
        ++job.Finished;
    }
    job.Wake.notify_all();
}

} // namespace

std::optional<TVerifyReport> VerifyPicture(const TPictureOrder& order, const int32_t* counts,
                                           int64_t wanted, const TStopCheck& stopRequested,
                                           const TVerifyProgress& onProgress, int32_t workers) {
    using TClock = std::chrono::steady_clock;
    constexpr std::chrono::milliseconds kStopPoll{20};
    constexpr std::chrono::milliseconds kProgressInterval{250};

    const TSettingsStruct& s = order.FSettings;
    const std::vector<TVerifyPixel> pixels = VerifySample(s.Width, s.Height, wanted);
    TVerifyJob job;
    job.Order = &order;
    job.Pixels = &pixels;
    job.Results.resize(pixels.size());
    job.Deep = UsesDeepEngine(order);
    TVerifyReport report;
    report.FDeep = job.Deep;
    if (job.Deep) {
        job.View = FullViewOf(order);
        job.GridBits = DeepPrecision(job.View, s.Width, s.Height);
        job.LowBits = job.GridBits;
        job.HighBits = 2 * job.GridBits;
        report.FLowBits = job.LowBits;
        report.FHighBits = job.HighBits;
    }

    const int64_t total = static_cast<int64_t>(pixels.size());
    if (onProgress)
        onProgress(0, total);
    // hardware_concurrency may return 0 when the number is unknown.
    if (workers <= 0)
        workers = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
    // A sample of 5 pixels on 8 cores gets 5 threads. An empty sample still gets one, which ends
    // at once and leads to a report of zeros.
    workers = static_cast<int32_t>(std::min<int64_t>(workers, std::max<int64_t>(total, 1)));
    std::vector<std::thread> threads;
    for (int32_t i = 0; i < workers; ++i) {
        try {
            threads.emplace_back([&job] { VerifyWorker(job); });
        } catch (const std::system_error&) {
            // Fewer threads than planned only slow the check down, as pixels are claimed and not
            // assigned in advance. With none at all nobody would do the work.
            if (threads.empty())
                throw std::runtime_error("could not start a thread to verify the picture");
            break; // the threads started do all pixels
        }
    }
    // The wait below must use the number really started; waiting for the number planned would not
    // end if a thread could not be created.
    const int32_t started = static_cast<int32_t>(threads.size());
    bool stopped = false;
    TClock::time_point lastReport = TClock::now();
    {
        std::unique_lock lock(job.Lock);
        while (job.Finished < started) {
            job.Wake.wait_for(lock, kStopPoll);
            if (job.Finished == started)
                break;
            // The callbacks run without the lock, so a slow one does not hold up workers that are
            // finishing. The loop reads Finished again after relocking, so a wake-up missed
            // meanwhile does no harm.
            lock.unlock();
            if (!stopped && stopRequested && stopRequested()) {
                stopped = true;
                job.Stop.store(true);
            }
            if (onProgress && TClock::now() - lastReport >= kProgressInterval) {
                lastReport = TClock::now();
                onProgress(job.Done.load(), total);
            }
            lock.lock();
        }
    }
    for (std::thread& thread : threads)
        thread.join();
    // Tested before the stop check: a failure also leaves pixels undone, and would otherwise be
    // reported as a mere stop.
    if (job.Failure)
        std::rethrow_exception(job.Failure);
    // A stop request seen during the wait gives no report, even if the workers had just completed
    // every pixel.
    if (stopped || job.Done.load() != total)
        return std::nullopt;
    if (onProgress)
        onProgress(total, total);

    report.FSampled = total;
    for (size_t i = 0; i < pixels.size(); ++i) {
        const TVerifyPixel& pixel = pixels[i];
        const TPlainCounts& plain = job.Results[i];
        if (plain.Low != plain.High) {
            ++report.FUnstable;
            continue;
        }
        const int32_t own = counts[static_cast<size_t>(pixel.Row) * static_cast<size_t>(s.Width) +
                                   static_cast<size_t>(pixel.Column)];
        if (own == plain.High) {
            ++report.FAgreeing;
            continue;
        }
        ++report.FDiffering;
        // Widened to 64 bits before subtracting, so the difference cannot overflow. A picture
        // count of 1234 against 1240 gives 6.
        report.FLargestDifference = std::max<int64_t>(
            report.FLargestDifference, std::llabs(static_cast<int64_t>(own) - plain.High));
        // Kept in sample order, so differing corners and the centre are listed before the random
        // pixels.
        if (report.FFirstDifferences.size() < kVerifyDifferencesKept)
            report.FFirstDifferences.push_back({pixel, own, plain.High});
    }
    return report;
}

// Only a count of exactly 1 takes the singular, so an empty report reads "0 pixels".
std::string VerifySummary(const TVerifyReport& report) {
    const auto pixels = [](int64_t n) {
        return std::to_string(n) + (n == 1 ? " pixel" : " pixels");
    };
    std::string text = pixels(report.FSampled) + " sampled against plain ";
    text += report.FDeep ? "MPFR iteration at " + std::to_string(report.FLowBits) + " and " +
                               std::to_string(report.FHighBits) + " bits"
                         : std::string("80-bit iteration");
    text += ": " + std::to_string(report.FAgreeing) + " agree, " +
            std::to_string(report.FUnstable) + " unstable, " + std::to_string(report.FDiffering) +
            " differ (largest difference " + std::to_string(report.FLargestDifference) +
            (report.FLargestDifference == 1 ? " iteration)" : " iterations)");
    return text;
}

std::string VerifyDifferenceText(const TVerifyDifference& difference) {
    return "pixel (" + std::to_string(difference.Pixel.Column) + ", " +
           std::to_string(difference.Pixel.Row) + "): the picture has " +
           std::to_string(difference.PictureCount) + " iterations, plain iteration " +
           std::to_string(difference.PlainCount);
}
