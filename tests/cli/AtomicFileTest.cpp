/*
 * Drives SaveFileAtomically with small writer callbacks, each test in its own temporary folder. A
 * callback reports success by its return value, and may also throw. The checks look at the
 * target's content and at the folder's listing, since a leftover temporary would show only there.
 */
#include "TempFolder.h"

#include "platform/AtomicFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

namespace {

using Strings = std::vector<std::string>;

TEST(AtomicFileTest, ReplacesTheFileOnlyWhenComplete) {
    TTempFolder folder;
    const std::string path = folder / "file.txt";
    WriteWholeFile(path, "old");

    SaveFileAtomically(path, [](std::FILE* file) { return std::fputs("new", file) >= 0; });
    EXPECT_EQ(ReadWholeFile(path), "new");
    EXPECT_EQ(folder.Entries(), Strings{"file.txt"});
}

TEST(AtomicFileTest, AFailedWriteLeavesTheOldFileAndNoTemporary) {
    TTempFolder folder;
    const std::string path = folder / "file.txt";
    WriteWholeFile(path, "old");

    try {
        // Writes part of the data before failing, so a save straight into the target would be
        // noticed. errno is set by hand because the message's reason is taken from it.
        SaveFileAtomically(path, [](std::FILE* file) {
            std::fputs("half", file);
            errno = ENOSPC;
            return false;
        });
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot write \"" + path + "\": No space left on device");
    }
    // A writer's own exception must come out with its type unchanged, not turned into the
    // runtime_error of a failed write.
    EXPECT_THROW(SaveFileAtomically(path,
                                    [](std::FILE* file) -> bool {
                                        std::fputs("half", file);
                                        throw std::logic_error("writer failed");
                                    }),
                 std::logic_error);
    EXPECT_EQ(ReadWholeFile(path), "old");
    EXPECT_EQ(folder.Entries(), Strings{"file.txt"});
}

TEST(AtomicFileTest, AnUncreatableFileNamesPathAndReason) {
    TTempFolder folder;
    const std::string path = folder / "missing/file.txt";
    try {
        // The writer would succeed, so the error can only come from creating the file in a folder
        // that does not exist.
        SaveFileAtomically(path, [](std::FILE*) { return true; });
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot write \"" + path + "\": No such file or directory");
    }
    // The missing folder must not have been created either.
    EXPECT_TRUE(folder.Entries().empty());
}

} // namespace
