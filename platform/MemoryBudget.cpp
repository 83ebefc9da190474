/*
 * Turns the kernel's memory figures into one byte count. The overload without arguments gathers
 * the two texts and the limit; the other does the arithmetic, so it depends on its arguments
 * alone.
 */
#include "MemoryBudget.h"

#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

// A file that cannot be opened gives an empty text, in which KilobyteField finds nothing.
std::string WholeFile(const char* path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The value of a "Name:   1234 kB" line, in bytes.
std::optional<uint64_t> KilobyteField(const std::string& text, const std::string& name) {
    const std::string key = "\n" + name + ":";
    // The added newline lets the first line match too; the one in the key keeps a name from
    // matching inside a longer one.
    const std::string lines = "\n" + text;
    const size_t at = lines.find(key);
    if (at == std::string::npos)
        return std::nullopt;
    std::istringstream value(lines.substr(at + key.size(), 32));
    uint64_t kilobytes = 0;
    if (!(value >> kilobytes))
        return std::nullopt;
    return kilobytes * 1024;
}

} // namespace

std::optional<uint64_t> AvailableMemoryBytes(const std::string& memInfo,
                                             const std::string& processStatus,
                                             std::optional<uint64_t> addressSpaceLimit) {
    std::optional<uint64_t> available;
    if (const auto memory = KilobyteField(memInfo, "MemAvailable"))
        available = *memory + KilobyteField(memInfo, "SwapFree").value_or(0);
    if (addressSpaceLimit) {
        const uint64_t used = KilobyteField(processStatus, "VmSize").value_or(0);
        // Stops at zero because the unsigned difference would wrap. A 4 GiB limit with 1 GiB used
        // leaves 3 GiB.
        const uint64_t left = *addressSpaceLimit > used ? *addressSpaceLimit - used : 0;
        available = available ? std::min(*available, left) : left;
    }
    return available;
}

std::optional<uint64_t> AvailableMemoryBytes() {
    std::optional<uint64_t> limit;
    rlimit addressSpace{};
    if (getrlimit(RLIMIT_AS, &addressSpace) == 0 && addressSpace.rlim_cur != RLIM_INFINITY)
        limit = static_cast<uint64_t>(addressSpace.rlim_cur);
    return AvailableMemoryBytes(WholeFile("/proc/meminfo"), WholeFile("/proc/self/status"), limit);
}
