/*
 * Collects everything the caller writes in memory first, then hands the bytes to a TOutputSet with
 * a single output and commits it, so a failing filler never reaches the target path.
 */
#include "AtomicFile.h"

#include "OutputSet.h"
#include "ShownText.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

void SaveFileAtomically(const std::string& path, const TFileFiller& write) {
    char* data = nullptr;
    size_t size = 0;
    std::FILE* memory = open_memstream(&data, &size);
    if (!memory)
        throw std::bad_alloc();
    errno = 0;
    bool ok = false;
    try {
        ok = write(memory);
    } catch (...) {
        std::fclose(memory);
        std::free(data);
        throw;
    }
    // Read before fclose, which may change errno.
    const int error = ok ? 0 : errno;
    const bool flushed = std::fclose(memory) == 0;
    // open_memstream settles data and size on close, so the copy stands between fclose and free.
    std::string bytes(data ? data : "", size);
    std::free(data);
    if (!ok)
        throw EOutputError(QuotedPath(path), std::strerror(error != 0 ? error : EIO));
    if (!flushed)
        throw std::bad_alloc();
    SaveTextFileAtomically(path, bytes);
}

void SaveTextFileAtomically(const std::string& path, const std::string& text) {
    TOutputSet outputs;
    outputs.SetText(outputs.Add(path, "the file"), text);
    outputs.Commit();
}
