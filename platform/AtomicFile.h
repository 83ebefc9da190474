#pragma once

#include <cstdio>
#include <functional>
#include <string>

// One file written through TOutputSet (OutputSet.h), alone: a failure leaves no half-written file
// and an existing file is replaced only by a complete one.
// `write` fills a file held in memory until it returns and returns false when a write failed
// (errno then tells why). Throws EOutputError "Cannot write "path": reason".
using TFileFiller = std::function<bool(std::FILE* file)>;
void SaveFileAtomically(const std::string& path, const TFileFiller& write);

// The same for a file of the given bytes.
void SaveTextFileAtomically(const std::string& path, const std::string& text);
