/*
 * Carries the first failure of the write, the close or the rename to a single exit, which deletes
 * the temporary file and throws with that step's errno.
 */
#include "TextFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

void WriteTextFile(const std::string& path, const std::string& content) {
    const std::string temporary = path + ".part";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file)
        throw std::runtime_error("Cannot write \"" + path + "\": " + std::strerror(errno));
    bool ok = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    int error = ok ? 0 : errno;
    // Closing flushes buffered bytes, so a full disk may show only here. The file is closed even
    // after a failed write, and the earlier error is then kept.
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        std::remove(temporary.c_str());
        throw std::runtime_error("Cannot write \"" + path + "\": " + std::strerror(error));
    }
}
