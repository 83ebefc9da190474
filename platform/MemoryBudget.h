#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The bytes this process can still take for new data: the smaller of the memory the system has
// available (free and reclaimable memory, and free swap) and what the process's address-space
// limit leaves beside the address space it already uses. None when neither can be read.
std::optional<uint64_t> AvailableMemoryBytes();

// The same from the texts of /proc/meminfo and /proc/self/status and an address-space limit
// (none: unlimited); none when neither gives a figure.
std::optional<uint64_t> AvailableMemoryBytes(const std::string& memInfo,
                                             const std::string& processStatus,
                                             std::optional<uint64_t> addressSpaceLimit);
