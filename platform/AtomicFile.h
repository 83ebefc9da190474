#pragma once

#include <cstdio>
#include <functional>
#include <string>

// Writes a file beside its final name (path + ".part") and renames it into place, so a failure
// leaves no half-written file and an existing file is replaced only by a complete one.
// `write` fills the open file and returns false when a write failed (errno then tells why).
// Throws std::runtime_error "Cannot write "path": reason".
using TFileFiller = std::function<bool(std::FILE* file)>;
void SaveFileAtomically(const std::string& path, const TFileFiller& write);

// The same for a file of the given bytes.
void SaveTextFileAtomically(const std::string& path, const std::string& text);
