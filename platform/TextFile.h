#pragma once

#include <string>

// Creates or replaces a file with the given bytes; written beside its final name and renamed
// into place, so a failure leaves the old file (or none) and no partial one. Throws
// std::runtime_error with the path and the reason.
void WriteTextFile(const std::string& path, const std::string& content);
