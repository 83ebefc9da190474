// vorelle-render's files as a user meets them: devices and pipes, other programs' files beside
// the output, concurrent runs, failures, signals and memory limits.

#include "FifoReader.h"
#include "Subprocess.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <regex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

using Strings = std::vector<std::string>;

subprocess::TResult RunRender(const Strings& args, uint64_t addressSpaceLimit = 0) {
    return subprocess::Run(VORELLE_RENDER_PATH, args, addressSpaceLimit);
}

Strings With(Strings args, const Strings& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

const Strings kSmall = {"--size", "20", "16", "--maxit", "50", "--quiet"};

struct TRendered {
    std::string Picture, Info;
};

// What the program writes for these options to a regular file.
TRendered Reference(const Strings& options) {
    TTempFolder folder;
    const subprocess::TResult run = RunRender(With(options, {folder / "reference.bmp"}));
    EXPECT_EQ(run.FExitCode, 0) << run.FErr;
    return {ReadWholeFile(folder / "reference.bmp"),
            ReadWholeFile(folder / "reference.bmp.info.txt")};
}

bool HasTemporary(const TTempFolder& folder) {
    for (const std::string& name : folder.Entries())
        if (name.starts_with(".vorelle-"))
            return true;
    return false;
}

// The old program replaced /dev/null by a regular file, and put /dev/null.info.txt beside it.
TEST(OutputProcessTest, DevicesFifosAndStandardOutputGetThePictureAndNoInfoFile) {
    const TRendered expected = Reference(kSmall);
    ASSERT_EQ(expected.Picture.size(), 54u + 4u * 20u * 16u);
    TTempFolder folder;

    const subprocess::TResult toStdout =
        subprocess::Start(VORELLE_RENDER_PATH, With(kSmall, {"-"}), 0, folder / "")->Wait();
    EXPECT_EQ(toStdout.FExitCode, 0) << toStdout.FErr;
    EXPECT_EQ(toStdout.FOut, expected.Picture);
    EXPECT_TRUE(folder.Entries().empty());

    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    std::future<std::string> received = ReadFifo(folder / "fifo");
    const subprocess::TResult toFifo = RunRender(With(kSmall, {folder / "fifo"}));
    EXPECT_EQ(toFifo.FExitCode, 0) << toFifo.FErr;
    EXPECT_EQ(received.get(), expected.Picture);
    EXPECT_TRUE(std::filesystem::is_fifo(folder / "fifo"));
    EXPECT_EQ(folder.Entries(), Strings{"fifo"});

    // A node with the numbers of /dev/null, made here: never the real /dev.
    if (mknod((folder / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "device nodes need CAP_MKNOD";
    const subprocess::TResult toDevice = RunRender(With(kSmall, {folder / "null"}));
    EXPECT_EQ(toDevice.FExitCode, 0) << toDevice.FErr;
    EXPECT_TRUE(std::filesystem::is_character_file(folder / "null"));
    EXPECT_EQ(folder.Entries(), (Strings{"fifo", "null"}));
}

// The old program wrote through a link named NAME.part and deleted a file of that name.
TEST(OutputProcessTest, LinksAndFilesNamedLikeTemporariesAreNeverTouched) {
    const TRendered expected = Reference(kSmall);
    TTempFolder folder, elsewhere;
    const std::string victim = elsewhere / "root-only";
    WriteWholeFile(victim, "secret");
    ASSERT_EQ(symlink(victim.c_str(), (folder / "out.bmp.part").c_str()), 0);
    WriteWholeFile(folder / "out.bmp.info.txt.part", "the user's own file");
    WriteWholeFile(folder / ".vorelle-Ab12Cd", "another run's temporary");

    const subprocess::TResult run = RunRender(With(kSmall, {folder / "out.bmp"}));
    EXPECT_EQ(run.FExitCode, 0) << run.FErr;
    EXPECT_EQ(ReadWholeFile(victim), "secret");
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "out.bmp.part"));
    EXPECT_EQ(ReadWholeFile(folder / "out.bmp.info.txt.part"), "the user's own file");
    EXPECT_EQ(ReadWholeFile(folder / ".vorelle-Ab12Cd"), "another run's temporary");
    EXPECT_EQ(ReadWholeFile(folder / "out.bmp"), expected.Picture);
    EXPECT_EQ(ReadWholeFile(folder / "out.bmp.info.txt"), expected.Info);
    EXPECT_EQ(folder.Entries(), (Strings{".vorelle-Ab12Cd", "out.bmp", "out.bmp.info.txt",
                                         "out.bmp.info.txt.part", "out.bmp.part"}));
}

// The old program's two runs shared one NAME.part: a bitmap whose header disagreed with its
// size, or one run's picture with the other's info file.
TEST(OutputProcessTest, ConcurrentRendersToOneNameLeaveOneWholePictureWithItsInfo) {
    const Strings first = {"--julia", "-0.75",   "0.1", "--size", "700",
                           "500",     "--maxit", "200", "--quiet"};
    const Strings second = {"--size", "500", "700", "--maxit", "150", "--quiet"};
    const TRendered one = Reference(first), other = Reference(second);
    ASSERT_NE(one.Picture, other.Picture);
    ASSERT_NE(one.Info, other.Info);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TTempFolder folder;
        const std::string output = folder / "out.bmp";
        auto a = subprocess::Start(VORELLE_RENDER_PATH, With(first, {output}));
        auto b = subprocess::Start(VORELLE_RENDER_PATH, With(second, {output}));
        const subprocess::TResult ra = a->Wait(), rb = b->Wait();
        EXPECT_EQ(ra.FExitCode, 0) << ra.FErr;
        EXPECT_EQ(rb.FExitCode, 0) << rb.FErr;
        const std::string picture = ReadWholeFile(output);
        const bool isOne = picture == one.Picture;
        EXPECT_TRUE(isOne || picture == other.Picture) << picture.size() << " bytes";
        EXPECT_EQ(ReadWholeFile(output + ".info.txt"), isOne ? one.Info : other.Info);
        EXPECT_EQ(folder.Entries(), (Strings{"out.bmp", "out.bmp.info.txt"}));
    }
}

// The old program renamed the picture first: a failed info or counts file left it replaced.
TEST(OutputProcessTest, AFailedRunLeavesEveryOldFile) {
    struct TCase {
        const char* Name;
        std::function<bool(const TTempFolder&)> Prepare; // false: cannot be made here
        std::string Output, Counts;                      // in the folder
        std::string Reason;
    };
    const std::string longest(255, 'p'); // its info file's name would be too long
    const TCase cases[] = {
        {"counts in a missing folder", [](const TTempFolder&) { return true; }, "x.bmp",
         "missing/c.bin", "No such file or directory"},
        {"counts file is a folder",
         [](const TTempFolder& f) { return std::filesystem::create_directory(f / "c.bin"); },
         "x.bmp", "c.bin", "Is a directory"},
        // The numbers of /dev/full: the counts fail while written, after the temporaries.
        {"counts on a full device",
         [](const TTempFolder& f) {
             return mknod((f / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
         },
         "x.bmp", "full", "No space left on device"},
        {"info file name too long", [](const TTempFolder&) { return true; }, longest, "c.bin",
         "File name too long"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder folder;
        WriteWholeFile(folder / c.Output, "old picture");
        WriteWholeFile(folder / "x.bmp.info.txt", "old info");
        if (!c.Prepare(folder)) {
            std::cout << "not made here, so not tried: " << c.Name << "\n";
            continue;
        }
        const Strings before = folder.Entries();
        const subprocess::TResult run =
            RunRender(With(kSmall, {"--counts", folder / c.Counts, folder / c.Output}));
        EXPECT_EQ(run.FExitCode, 1);
        EXPECT_TRUE(run.FErr.starts_with("vorelle-render: Cannot write \"")) << run.FErr;
        EXPECT_TRUE(run.FErr.ends_with(c.Reason + "\n")) << run.FErr;
        EXPECT_EQ(folder.Entries(), before);
        EXPECT_EQ(ReadWholeFile(folder / c.Output), "old picture");
        EXPECT_EQ(ReadWholeFile(folder / "x.bmp.info.txt"), "old info");
    }
}

// The old program wrote both into one file: `--counts x.bmp x.bmp` left the raw counts, exit 0.
TEST(OutputProcessTest, TwoOutputsNamingOneFileAreRefusedWithExitCode2) {
    TTempFolder folder;
    std::filesystem::create_directory(folder / "sub");
    WriteWholeFile(folder / "x.bmp", "old picture");
    ASSERT_EQ(symlink("x.bmp", (folder / "link.bmp").c_str()), 0);
    const std::string x = folder / "x.bmp";
    const struct {
        Strings Args;
        std::string Message;
    } cases[] = {
        {{"--counts", x, x}, "--counts and OUTPUT both write to \"" + x + "\""},
        {{"--counts", folder / "sub/../x.bmp", x},
         "--counts and OUTPUT both write to \"" + (folder / "sub/../x.bmp") + "\""},
        {{"--counts", folder / "link.bmp", x},
         "--counts and OUTPUT both write to \"" + (folder / "link.bmp") + "\""},
        {{"--counts", x + ".info.txt", x},
         "--counts and the info file of OUTPUT both write to \"" + x + ".info.txt\""},
        {{"--counts", "-", "-"}, "--counts and OUTPUT both write to standard output"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Args));
        const Strings before = folder.Entries();
        // In the folder: "-" would be a file there if it were not standard output.
        const subprocess::TResult run =
            subprocess::Start(VORELLE_RENDER_PATH, With(kSmall, c.Args), 0, folder / "")->Wait();
        EXPECT_EQ(run.FExitCode, 2);
        EXPECT_EQ(run.FErr, "vorelle-render: " + c.Message + "\n");
        EXPECT_EQ(run.FOut, "");
        EXPECT_EQ(folder.Entries(), before);
        EXPECT_EQ(ReadWholeFile(x), "old picture");
    }
}

// The old program needed NAME.part and NAME.info.txt.part: names from 242 bytes failed. Its
// messages showed the whole path, newlines and all.
TEST(OutputProcessTest, LongNamesWorkAndMessagesShowPathsShortOnOneLine) {
    TTempFolder folder;
    const std::string counts(255, 'c');
    const std::string picture(246, 'p'); // with ".info.txt", 255 bytes
    const subprocess::TResult run =
        RunRender(With(kSmall, {"--counts", folder / counts, folder / picture}));
    EXPECT_EQ(run.FExitCode, 0) << run.FErr;
    EXPECT_EQ(folder.Entries(), (Strings{counts, picture, picture + ".info.txt"}));

    std::string deep = folder / "missing";
    while (deep.size() < 2000)
        deep += "/folder\nname";
    deep += "/out.bmp";
    const subprocess::TResult failed = RunRender(With(kSmall, {deep}));
    EXPECT_EQ(failed.FExitCode, 1);
    EXPECT_EQ(failed.FErr.find('\n'), failed.FErr.size() - 1) << failed.FErr;
    EXPECT_LT(failed.FErr.size(), 160u) << failed.FErr;
    EXPECT_TRUE(failed.FErr.starts_with("vorelle-render: Cannot write \"/tmp/vorelle-cli-test-"))
        << failed.FErr;
    EXPECT_TRUE(failed.FErr.ends_with("name/out.bmp\": No such file or directory\n"))
        << failed.FErr;
}

// The old program ended on Ctrl-C without a word, its progress line unfinished.
TEST(OutputProcessTest, AStopSignalEndsTheRenderWithAMessageAndExitCode128PlusItsNumber) {
    // Seconds of render near the boundary of the set: each case stops it in its first rows.
    // clang-format off
    const Strings slow = {"--view", "-0.7436438870372", "0.1318259042053", "-0.7436438870371",
                          "0.1318259042054", "--size", "800", "800", "--maxit", "2000000",
                          "--workers", "2"};
    // clang-format on
    const struct {
        const char* Name;
        int Signal;
        bool Typed; // Ctrl-C on the terminal
    } cases[] = {{"SIGINT", SIGINT, true}, {"SIGTERM", SIGTERM, false}, {"SIGHUP", SIGHUP, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder folder;
        WriteWholeFile(folder / "out.bmp", "old picture");
        WriteWholeFile(folder / "c.bin", "old counts");
        auto running = subprocess::StartOnTerminal(
            VORELLE_RENDER_PATH, With(slow, {"--counts", folder / "c.bin", folder / "out.bmp"}));
        ASSERT_TRUE(running->WaitForOutput("rows 0 / 800"));
        if (c.Typed)
            running->Type("\x03");
        else
            running->Signal(c.Signal);
        const subprocess::TResult run = running->Wait();
        EXPECT_EQ(run.FExitCode, 128 + c.Signal);
        // The last progress line stays, ended; the message follows on its own line.
        const std::regex ending("\rrows [0-9]+ / 800, [^\r\n]*\r\nvorelle-render: stopped by " +
                                std::string(c.Name) + "\r\n$");
        EXPECT_TRUE(std::regex_search(run.FErr, ending)) << run.FErr;
        EXPECT_EQ(folder.Entries(), (Strings{"c.bin", "out.bmp"}));
        EXPECT_EQ(ReadWholeFile(folder / "out.bmp"), "old picture");
        EXPECT_EQ(ReadWholeFile(folder / "c.bin"), "old counts");
    }
}

// The old program left NAME.part behind when stopped while writing.
TEST(OutputProcessTest, AStopSignalWhileTheFilesAreWrittenRemovesEveryTemporary) {
    TTempFolder folder;
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    WriteWholeFile(folder / "c.bin", "old counts");
    auto running = subprocess::Start(VORELLE_RENDER_PATH,
                                     With(kSmall, {"--counts", folder / "c.bin", folder / "fifo"}));
    // The counts wait complete in their temporary while the picture waits for the FIFO's reader,
    // which never comes.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!HasTemporary(folder) && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(HasTemporary(folder));
    running->Signal(SIGTERM);
    const subprocess::TResult run = running->Wait();
    EXPECT_EQ(run.FExitCode, 128 + SIGTERM);
    EXPECT_EQ(run.FErr, "vorelle-render: stopped by SIGTERM\n");
    EXPECT_EQ(folder.Entries(), (Strings{"c.bin", "fifo"}));
    EXPECT_EQ(ReadWholeFile(folder / "c.bin"), "old counts");
}

// Worker threads the system cannot start (256 thread stacks of megabytes each do not fit beside
// the program) leave their rows to the render's own thread: the picture is whole, and the run
// says so.
TEST(OutputProcessTest, WorkerThreadsThatCannotStartStillGiveTheWholePicture) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need the address space this test takes away";
#else
    TTempFolder folder;
    const Strings args = {"--size", "64", "256", "--maxit", "20", "--quiet"};
    const subprocess::TResult run =
        RunRender(With(args, {"--workers", "256", folder / "limited.bmp"}), uint64_t{512} << 20);
    EXPECT_EQ(run.FExitCode, 0) << run.FErr;
    EXPECT_NE(run.FErr.find("worker threads could not be started"), std::string::npos) << run.FErr;
    const subprocess::TResult plain =
        RunRender(With(args, {"--workers", "1", folder / "plain.bmp"}));
    ASSERT_EQ(plain.FExitCode, 0) << plain.FErr;
    EXPECT_EQ(ReadWholeFile(folder / "limited.bmp"), ReadWholeFile(folder / "plain.bmp"));
#endif
}

// The old program ended with "std::bad_alloc" and exit code 1 when a worker's row did not fit.
TEST(OutputProcessTest, RunningOutOfMemoryIsBadInputNamingTheOption) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need the address space this test takes away";
#else
    const struct {
        const char* Name;
        Strings Args;
        uint64_t Limit;
        std::string Message;
    } cases[] = {
        // The picture (400 MB) fits; the worker's row buffer of the same size does not.
        {"a worker's row",
         {"--size", "100000000", "1", "--maxit", "5", "--workers", "1"},
         uint64_t{700} << 20,
         "vorelle-render: --size: not enough memory for 100000000 x 1 pixels with --workers 1; "
         "try a smaller --size or fewer --workers\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder folder;
        const subprocess::TResult run = RunRender(With(c.Args, {folder / "out.bmp"}), c.Limit);
        EXPECT_EQ(run.FExitCode, 2);
        EXPECT_TRUE(run.FErr.starts_with(c.Message)) << run.FErr;
        EXPECT_TRUE(folder.Entries().empty());
    }
#endif
}

} // namespace
