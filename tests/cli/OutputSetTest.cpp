// The output writer on its own: what each kind of target gets, what is never touched, and that a
// set of outputs is written all or nothing.

#include "FifoReader.h"
#include "TempFolder.h"

#include "platform/OutputSet.h"
#include "platform/ShownText.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <iterator>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Strings = std::vector<std::string>;

// Uses lstat, so a symbolic link is described itself and not the file it names; the checks that a
// link stayed the same node rest on that. A failing call fails the test but does not stop it.
struct stat LinkStat(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Turns the outcome of an action into text, so that a refusal and an acceptance are both checked
// with one comparison. Something thrown that is not a std::exception passes through.
std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

// Gives the text stored in the link, one step and unresolved. It throws when path is not a link.
std::string LinkTarget(const std::string& path) {
    return std::filesystem::read_symlink(path).string();
}

// The only output of a set, to a target that must be written straight into: the target stays
// the same node and nothing appears beside it.
void CommitStraight(const TTempFolder& folder, const std::string& path, const std::string& text) {
    const struct stat before = LinkStat(path);
    const Strings entries = folder.Entries();
    TOutputSet outputs;
    const TOutputSet::TId id = outputs.Add(path, "the picture");
    EXPECT_TRUE(outputs.IsStream(id));
    outputs.SetText(id, text);
    outputs.Commit();
    const struct stat after = LinkStat(path);
    // Renaming a temporary over the path would leave another node here, and a regular file's mode
    // instead of the FIFO's, device's or link's.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(folder.Entries(), entries);
}

TEST(OutputSetTest, CommitWritesEveryOutputWithTheModeOfANewFile) {
    TTempFolder folder;
    WriteWholeFile(folder / "old.txt", "old");
    // 0600 differs from the 0640 expected below, so a mode carried over from the replaced file
    // would show.
    ASSERT_EQ(chmod((folder / "old.txt").c_str(), 0600), 0);
    // The longest name a file system takes: the temporary's name must not grow from it.
    const std::string longest(255, 'n');

    // The umask belongs to the whole process, so it is set around the writing and put back at
    // once. With 027 a new file's 0666 becomes 0640: the group loses write and others lose
    // everything.
    const mode_t previous = umask(027);
    TOutputSet outputs;
    outputs.SetText(outputs.Add(folder / "old.txt", "first"), "new");
    outputs.SetText(outputs.Add(folder / "made.txt", "second"), "made");
    outputs.SetText(outputs.Add(folder / longest, "third"), "long");
    outputs.Commit();
    umask(previous);

    EXPECT_EQ(folder.Entries(), (Strings{"made.txt", longest, "old.txt"}));
    EXPECT_EQ(ReadWholeFile(folder / "old.txt"), "new");
    EXPECT_EQ(ReadWholeFile(folder / "made.txt"), "made");
    EXPECT_EQ(ReadWholeFile(folder / longest), "long");
    for (const std::string& name : folder.Entries())
        EXPECT_EQ(LinkStat(folder / name).st_mode & 07777, 0640u) << name;
}

TEST(OutputSetTest, FifosDevicesAndTerminalsAreWrittenStraightIn) {
    TTempFolder folder;
    const std::string text = "BM picture bytes\n\x01\x02";

    const std::string fifo = folder / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The reader has to be started first, since opening a FIFO for writing waits for a reader or
    // fails without one. The future hands over what was read, and get() below waits for it.
    std::future<std::string> received = ReadFifo(fifo);
    CommitStraight(folder, fifo, text);
    EXPECT_EQ(received.get(), text);

    // A pseudo terminal of this test's own, through a link in the folder (its slave opens only
    // on its devpts node): the link is written through and stays.
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // In its usual mode a terminal sends a newline on as carriage return and newline, so the text
    // read from the master would be longer than the text written.
    termios raw{};
    ASSERT_EQ(tcgetattr(slave, &raw), 0);
    cfmakeraw(&raw); // bytes pass unchanged
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
    ASSERT_EQ(symlink(ptsname(master), (folder / "terminal").c_str()), 0);
    CommitStraight(folder, folder / "terminal", text);
    std::string shown;
    char buffer[256];
    pollfd ready{master, POLLIN, 0};
    // The test keeps the slave open, so the master gets no end of file, and the length of the text
    // is what ends the loop. poll gives up after 60 seconds without data, where a plain read would
    // block forever on a lost byte.
    while (shown.size() < text.size() && poll(&ready, 1, 60000) == 1) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        shown.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_EQ(shown, text);
    close(slave);
    close(master);

    // A node with the numbers of /dev/null, made here: never the real /dev.
    if (mknod((folder / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "device nodes need CAP_MKNOD";
    CommitStraight(folder, folder / "null", text);
}

TEST(OutputSetTest, FoldersAndOtherKindsOfFileAreRefusedAndLeftAlone) {
    TTempFolder folder, elsewhere;
    const std::string victim = elsewhere / "victim";
    WriteWholeFile(victim, "secret");
    const bool root = geteuid() == 0;
    struct TCase {
        const char* Name;
        // Makes `path` in a folder of its own; false: cannot be made here.
        std::function<bool(const std::string& folder, const std::string& path)> Make;
        std::string Reason;
    };
    const TCase cases[] = {
        {"folder",
         [](const std::string&, const std::string& p) { return mkdir(p.c_str(), 0700) == 0; },
         "Is a directory"},
        {"block device",
         [](const std::string&, const std::string& p) {
             return mknod(p.c_str(), S_IFBLK | 0600, makedev(7, 0)) == 0;
         },
         "not a regular file, a character device or a FIFO"},
        {"socket",
         [](const std::string&, const std::string& p) {
             // Binding a Unix socket is what creates its node, and the node stays after close. The
             // address starts zeroed and the copy stops one byte short of the array, so the path
             // in it stays null terminated.
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             p.copy(address.sun_path, sizeof address.sun_path - 1);
             const int s = socket(AF_UNIX, SOCK_STREAM, 0);
             const bool bound = bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
             close(s);
             return bound;
         },
         "not a regular file, a character device or a FIFO"},
        {"link to a missing file",
         [](const std::string&, const std::string& p) {
             return symlink("missing", p.c_str()) == 0;
         },
         "it is a symbolic link to a missing file"},
        // As fs.protected_symlinks, whatever the system sets: in a shared sticky folder, a link
        // of another user.
        {"another user's link in a shared folder",
         [&](const std::string& f, const std::string& p) {
             // 01777 is world-writable with the sticky bit. lchown changes the owner of the link
             // and not of victim, which root can still write: following the link would overwrite
             // "secret", as checked below.
             return root && chmod(f.c_str(), 01777) == 0 &&
                    symlink(victim.c_str(), p.c_str()) == 0 && lchown(p.c_str(), 65534, 65534) == 0;
         },
         "it is another user's symbolic link in a shared folder"},
    };
    int number = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case works in a numbered folder, "1", "2" and so on, so the sticky mode of the last
        // one and the entry count below concern that case alone.
        const std::string own = folder / std::to_string(++number);
        ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
        const std::string path = own + "/out";
        if (!c.Make(own, path)) {
            std::cout << "not made here, so not tried: " << c.Name << "\n";
            continue;
        }
        const struct stat before = LinkStat(path);
        TOutputSet outputs;
        EXPECT_EQ(ErrorOf([&] { outputs.Add(path, "the picture"); }),
                  "Cannot write \"" + path + "\": " + c.Reason);
        const struct stat after = LinkStat(path);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(ReadWholeFile(victim), "secret");
        // The one entry is what Make put there: no temporary appeared and the missing file behind
        // the link was not created.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(own), {}), 1);
    }
}

TEST(OutputSetTest, ALinkTargetIsWrittenThroughAndStaysALink) {
    TTempFolder folder, elsewhere;
    WriteWholeFile(elsewhere / "real.bmp", "old");
    std::filesystem::create_directory(folder / "sub");
    WriteWholeFile(folder / "sub/near.bmp", "old near");
    ASSERT_EQ(symlink((elsewhere / "real.bmp").c_str(), (folder / "far").c_str()), 0);
    ASSERT_EQ(symlink("sub/near.bmp", (folder / "near").c_str()), 0);
    // Two steps: chain leads to near, near leads to sub/near.bmp, and the text has to arrive in
    // that last file.
    ASSERT_EQ(symlink("near", (folder / "chain").c_str()), 0);

    TOutputSet outputs;
    outputs.SetText(outputs.Add(folder / "far", "first"), "new");
    outputs.SetText(outputs.Add(folder / "chain", "second"), "new near");
    outputs.Commit();

    EXPECT_EQ(LinkTarget(folder / "far"), elsewhere / "real.bmp");
    EXPECT_EQ(LinkTarget(folder / "chain"), "near");
    EXPECT_EQ(LinkTarget(folder / "near"), "sub/near.bmp");
    EXPECT_EQ(ReadWholeFile(elsewhere / "real.bmp"), "new");
    EXPECT_EQ(ReadWholeFile(folder / "sub/near.bmp"), "new near");
    EXPECT_EQ(elsewhere.Entries(), Strings{"real.bmp"});
    EXPECT_EQ(folder.Entries(), (Strings{"chain", "far", "near", "sub"}));
}

// The old writer took NAME.part, following a link there and deleting what it found.
TEST(OutputSetTest, TemporariesAndLinksOfOthersAreNeverTouched) {
    TTempFolder folder, elsewhere;
    const std::string victim = elsewhere / "root-only";
    WriteWholeFile(victim, "secret");
    ASSERT_EQ(symlink(victim.c_str(), (folder / "out.bmp.part").c_str()), 0);
    // This name has the shape of the writer's own temporaries, six letters or digits after the
    // prefix, so it could be mistaken for a leftover. It must be neither followed nor deleted.
    ASSERT_EQ(symlink(victim.c_str(), (folder / ".vorelle-AAAAAA").c_str()), 0);
    WriteWholeFile(folder / "out.bmp.info.txt.part", "the user's own file");
    WriteWholeFile(folder / ".vorelle-zzzzzz", "another run's temporary");

    TOutputSet outputs;
    outputs.SetText(outputs.Add(folder / "out.bmp", "picture"), "picture");
    outputs.SetText(outputs.Add(folder / "out.bmp.info.txt", "info"), "info");
    outputs.Commit();

    EXPECT_EQ(ReadWholeFile(victim), "secret");
    EXPECT_EQ(LinkTarget(folder / "out.bmp.part"), victim);
    EXPECT_EQ(LinkTarget(folder / ".vorelle-AAAAAA"), victim);
    EXPECT_EQ(ReadWholeFile(folder / "out.bmp.info.txt.part"), "the user's own file");
    EXPECT_EQ(ReadWholeFile(folder / ".vorelle-zzzzzz"), "another run's temporary");
    EXPECT_EQ(ReadWholeFile(folder / "out.bmp"), "picture");
    EXPECT_EQ(ReadWholeFile(folder / "out.bmp.info.txt"), "info");
    EXPECT_EQ(folder.Entries(),
              (Strings{".vorelle-AAAAAA", ".vorelle-zzzzzz", "out.bmp", "out.bmp.info.txt",
                       "out.bmp.info.txt.part", "out.bmp.part"}));
}

// A killed writer leaves its temporary unlocked and unchanged: the next set written into the
// folder removes it. A temporary another process holds, a recent one, and any other name stay.
TEST(OutputSetTest, TemporariesOfKilledRunsAreRemovedAndLiveOnesKept) {
    TTempFolder folder;
    // Both times of the file, access and modification, are set back one hour. An ASSERT in a
    // lambda leaves only the lambda, so a failure here is recorded and the test goes on.
    const auto makeOld = [&](const std::string& name) {
        WriteWholeFile(folder / name, "left by a run");
        const timespec anHourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (folder / name).c_str(), anHourAgo, 0), 0);
    };
    makeOld(".vorelle-Killed");
    makeOld(".vorelle-Alive1");
    // Old and unlocked like the first, but with seven characters after the prefix; the next name
    // has six, one of them an underscore. Neither has the form of a temporary's name, so both
    // stay.
    makeOld(".vorelle-toolong");
    makeOld(".vorelle-ab_cde");
    makeOld("other.txt");
    WriteWholeFile(folder / ".vorelle-Recent", "being written");
    // Held as a writer holds its temporary, by another open file description of it.
    const int held = open((folder / ".vorelle-Alive1").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // An flock lock belongs to the open file description, so it stands against another open of the
    // same file even within this process. That lets the test play the other writer.
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    TOutputSet outputs;
    outputs.SetText(outputs.Add(folder / "out.bmp", "picture"), "picture");
    outputs.Commit();
    // Closing drops the lock, so this must wait until Commit has returned.
    close(held);

    EXPECT_EQ(folder.Entries(), (Strings{".vorelle-Alive1", ".vorelle-Recent", ".vorelle-ab_cde",
                                         ".vorelle-toolong", "other.txt", "out.bmp"}));
}

TEST(OutputSetTest, AnyFailureLeavesEveryTargetAsItWasAndNoTemporary) {
    struct TCase {
        const char* Name;
        // Run on the set after the three outputs are added, before Commit.
        std::function<void(TOutputSet&, const TTempFolder&)> Spoil;
        std::string Error;
    };
    const bool canMakeNodes = geteuid() == 0;
    const TCase cases[] = {
        {"the last fill throws",
         [](TOutputSet& outputs, const TTempFolder&) {
             // The ids count up in the order of Add, so 2 is c.txt, and this fill takes the place
             // of its text. It throws after part of the content was written.
             outputs.SetFill(2, [](TOutputStream& out) {
                 out.Write("half");
                 throw std::runtime_error("the counts went missing");
             });
         },
         "the counts went missing"},
        {"stopped in the middle",
         [](TOutputSet& outputs, const TTempFolder&) {
             // The counter is shared by the stop check and the three fills, which run in Commit,
             // after this function has returned; a local captured by reference would be gone by
             // then. The check turns true once two fills are done, with 2 > 1.
             auto written = std::make_shared<int>(0);
             outputs.SetStopCheck([written] { return *written > 1; });
             for (TOutputSet::TId id : {TOutputSet::TId{0}, TOutputSet::TId{1}, TOutputSet::TId{2}})
                 outputs.SetFill(id, [written](TOutputStream& out) {
                     out.Write(std::string(200000, 'x'));
                     ++*written;
                 });
         },
         "stopped while writing"},
        {"a target turned into a folder after it was looked at",
         [](TOutputSet&, const TTempFolder& folder) {
             // Add has already accepted c.txt as a regular file, so only Commit can notice the
             // change.
             std::filesystem::remove(folder / "c.txt");
             std::filesystem::create_directory(folder / "c.txt");
         },
         "Is a directory"},
        {"a device that fails to take the bytes",
         [&](TOutputSet& outputs, const TTempFolder& folder) {
             // The numbers of /dev/full: every write ends in ENOSPC.
             ASSERT_EQ(mknod((folder / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
             outputs.SetText(outputs.Add(folder / "full", "device"), "bytes");
         },
         "No space left on device"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The device row is found by its position: index 3 must stay on it when rows are added.
        if (std::string(c.Name) == cases[3].Name && !canMakeNodes)
            continue;
        TTempFolder folder;
        WriteWholeFile(folder / "a.txt", "old a");
        WriteWholeFile(folder / "c.txt", "old c");
        TOutputSet outputs;
        outputs.SetText(outputs.Add(folder / "a.txt", "a"), "new a");
        outputs.SetText(outputs.Add(folder / "b.txt", "b"), "new b");
        outputs.SetText(outputs.Add(folder / "c.txt", "c"), "new c");
        c.Spoil(outputs, folder);
        // Taken after Spoil, so the folder or the device it made counts as the state before. b.txt
        // is not in the list yet, so equal lists also mean it was not created.
        const Strings entries = folder.Entries();
        const std::string error = ErrorOf([&] { outputs.Commit(); });
        EXPECT_NE(error.find(c.Error), std::string::npos) << error;
        EXPECT_EQ(folder.Entries(), entries);
        EXPECT_EQ(ReadWholeFile(folder / "a.txt"), "old a");
        if (std::filesystem::is_regular_file(folder / "c.txt")) {
            EXPECT_EQ(ReadWholeFile(folder / "c.txt"), "old c");
        }
    }
}

TEST(OutputSetTest, TwoOutputsNamingOneFileAreRefused) {
    TTempFolder folder;
    WriteWholeFile(folder / "a", "old");
    std::filesystem::create_directory(folder / "sub");
    ASSERT_EQ(symlink("a", (folder / "link").c_str()), 0);
    // A hard link is a second name of the same inode, so neither the path text nor resolving links
    // shows that both are one file.
    ASSERT_EQ(link((folder / "a").c_str(), (folder / "hard").c_str()), 0);
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("fifo", (folder / "fifo-link").c_str()), 0);
    const struct {
        // "new" does not exist yet, so for that pair there is no inode to compare and the match
        // must come from the resolved path.
        std::string First, Second;
    } same[] = {
        {"a", "a"},    {"a", "./a"},          {"a", "sub/../a"},     {"a", "link"},
        {"a", "hard"}, {"new", "sub/../new"}, {"fifo", "fifo-link"},
    };
    for (const auto& c : same) {
        SCOPED_TRACE(c.First + " / " + c.Second);
        TOutputSet outputs;
        outputs.Add(folder / c.First, "OUTPUT");
        EXPECT_EQ(ErrorOf([&] { outputs.Add(folder / c.Second, "--counts"); }),
                  "--counts and OUTPUT both write to \"" + (folder / c.Second) + "\"");
    }
    TOutputSet outputs;
    outputs.Add(folder / "a", "OUTPUT");
    EXPECT_EQ(ErrorOf([&] { outputs.Add(folder / "new", "--counts"); }), "(no error)");
    EXPECT_EQ(ErrorOf([&] { outputs.AddDescriptor(STDERR_FILENO, "standard error", "--log"); }),
              "(no error)");
    EXPECT_EQ(ReadWholeFile(folder / "a"), "old");
}

// A message shows at most 60 bytes of a path, its start and its end, on one line.
TEST(ShownTextTest, PathsAreCutInTheMiddleAndValuesAtTheEnd) {
    const std::string a30(30, 'a'), b31(31, 'b');
    const std::string accent = "\xc3\xa9"; // two bytes
    // A longer path keeps 24 bytes of its start and 36 of its end. a30 + b31 has 61 bytes, so just
    // one 'a' is replaced by the dots: 24 stay at the head, 5 before the 31 'b'. In the last row
    // byte 24 is the first half of an accent and the tail would begin with the second half of the
    // other, so 23 and 35 bytes are left.
    const struct {
        std::string Path, Shown;
    } paths[] = {
        {"/tmp/out.bmp", "\"/tmp/out.bmp\""},
        {std::string(60, 'p'), "\"" + std::string(60, 'p') + "\""},
        {a30 + b31, "\"" + std::string(24, 'a') + "..." + std::string(5, 'a') + b31 + "\""},
        {"new\nline\x7f", "\"new\\x0aline\\x7f\""},
        // Neither cut splits a character: the head ends before it, the tail starts after it.
        {std::string(23, 'h') + accent + std::string(35, 'm') + accent + std::string(35, 't'),
         "\"" + std::string(23, 'h') + "..." + std::string(35, 't') + "\""},
    };
    for (const auto& c : paths)
        EXPECT_EQ(QuotedPath(c.Path), c.Shown);
    EXPECT_EQ(QuotedValue(a30 + b31), "\"" + a30 + std::string(30, 'b') + "...\"");

    TTempFolder folder;
    std::string deep = folder / "missing";
    while (deep.size() < 2000)
        deep += "/folder\n";
    deep += "/out.bmp";
    const std::string message = ErrorOf([&] { TOutputSet().Add(deep, "OUTPUT"); });
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    // The fixed words, 60 bytes of path and the dots make 105 characters; the rest is room for the
    // newlines in the tail, shown as four characters each.
    EXPECT_LT(message.size(), 130u) << message;
    EXPECT_TRUE(message.starts_with("Cannot write \"/tmp/vorelle-cli-test-")) << message;
    EXPECT_TRUE(message.ends_with("/out.bmp\": No such file or directory")) << message;
}

} // namespace
