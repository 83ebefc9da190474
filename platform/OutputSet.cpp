#include "OutputSet.h"

#include "ShownText.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <tuple>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Temporaries are ".vorelle-XXXXXX": short, so a target name of the longest length (255 bytes)
// still has one, and hidden.
constexpr char kTemporaryPrefix[] = ".vorelle-";
constexpr size_t kTemporaryRandomLength = 6;
constexpr size_t kTemporaryNameSize = sizeof kTemporaryPrefix + kTemporaryRandomLength;
constexpr int kTemporaryAttempts = 100;

constexpr size_t kBufferSize = size_t{1} << 16;
constexpr int kMaxLinks = 40; // as the kernel allows in one lookup

std::string Reason(int error) { return std::strerror(error != 0 ? error : EIO); }

[[noreturn]] void Fail(const std::string& shownName, int error) {
    throw EOutputError(shownName, Reason(error));
}

[[noreturn]] void Fail(const std::string& shownName, const char* reason) {
    throw EOutputError(shownName, reason);
}

class TDescriptor {
public:
    TDescriptor() = default;
    explicit TDescriptor(int descriptor) : FDescriptor(descriptor) {}
    TDescriptor(TDescriptor&& other) noexcept : FDescriptor(std::exchange(other.FDescriptor, -1)) {}
    TDescriptor& operator=(TDescriptor&& other) noexcept {
        Reset(std::exchange(other.FDescriptor, -1));
        return *this;
    }
    ~TDescriptor() { Reset(); }

    int Get() const { return FDescriptor; }
    int Release() { return std::exchange(FDescriptor, -1); }
    void Reset(int descriptor = -1) {
        if (FDescriptor >= 0)
            close(FDescriptor);
        FDescriptor = descriptor;
    }

private:
    int FDescriptor = -1;
};

// The usual stop signals wait while a temporary is created and registered and while the outputs
// are renamed: a handler that ends the program then finds every temporary registered, and never
// ends it between two renames.
class TStopSignalsHeld {
public:
    TStopSignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            sigaddset(&held, signal);
        pthread_sigmask(SIG_BLOCK, &held, &FPrevious);
    }
    ~TStopSignalsHeld() { pthread_sigmask(SIG_SETMASK, &FPrevious, nullptr); }
    TStopSignalsHeld(const TStopSignalsHeld&) = delete;
    TStopSignalsHeld& operator=(const TStopSignalsHeld&) = delete;

private:
    sigset_t FPrevious;
};

// Every temporary that exists, for RemoveOutputTemporariesNow: fixed slots a signal handler can
// read without locks. A slot is claimed, filled, then published as live.
constexpr int kSlotFree = 0;
constexpr int kSlotClaimed = 1;
constexpr int kSlotLive = 2;
constexpr size_t kSlotCount = 64;

struct TTemporarySlot {
    std::atomic<int> State{kSlotFree};
    int Folder = -1;
    dev_t Device = 0;
    ino_t Inode = 0;
    char Name[kTemporaryNameSize] = {};
};
static_assert(std::atomic<int>::is_always_lock_free);

TTemporarySlot gTemporaries[kSlotCount];

// True when the name still holds the file created under it: what another program put there since
// is never removed or renamed.
bool HoldsFile(int folder, const char* name, dev_t device, ino_t inode) noexcept {
    struct stat now;
    return fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == device &&
           now.st_ino == inode;
}

// -1 when every slot is taken: the temporary is then removed on the ordinary paths only.
int RegisterTemporary(int folder, const char* name, dev_t device, ino_t inode) noexcept {
    for (size_t i = 0; i < kSlotCount; ++i) {
        TTemporarySlot& slot = gTemporaries[i];
        int expected = kSlotFree;
        if (!slot.State.compare_exchange_strong(expected, kSlotClaimed))
            continue;
        slot.Folder = folder;
        slot.Device = device;
        slot.Inode = inode;
        std::memcpy(slot.Name, name, kTemporaryNameSize);
        slot.State.store(kSlotLive, std::memory_order_release);
        return static_cast<int>(i);
    }
    return -1;
}

void ReleaseSlot(int slot) noexcept {
    if (slot >= 0)
        gTemporaries[slot].State.store(kSlotFree, std::memory_order_release);
}

void NewTemporaryName(char (&name)[kTemporaryNameSize]) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    uint8_t random[kTemporaryRandomLength];
    if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        thread_local std::mt19937 generator(static_cast<unsigned>(
            std::chrono::steady_clock::now().time_since_epoch().count() ^ getpid()));
        for (uint8_t& byte : random)
            byte = static_cast<uint8_t>(generator());
    }
    const size_t prefix = sizeof kTemporaryPrefix - 1;
    std::memcpy(name, kTemporaryPrefix, prefix);
    for (size_t i = 0; i < kTemporaryRandomLength; ++i)
        name[prefix + i] = kLetters[random[i] % (sizeof kLetters - 1)];
    name[prefix + kTemporaryRandomLength] = '\0';
}

bool IsTemporaryName(const char* name) {
    const size_t prefix = sizeof kTemporaryPrefix - 1;
    if (std::strlen(name) != prefix + kTemporaryRandomLength ||
        std::strncmp(name, kTemporaryPrefix, prefix) != 0)
        return false;
    return std::all_of(name + prefix, name + prefix + kTemporaryRandomLength,
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// A temporary that nothing has written to for this long, and that no process holds locked, was
// left by a run killed while it wrote.
constexpr std::chrono::seconds kStaleTemporaryAge{10};

// Whether the folder is met for the first time in this process. The folders met are held open,
// so that a folder removed and a new one given its inode number are never taken for each other;
// only the latest kFoldersHeld are remembered.
bool FirstMeeting(int folder, const struct stat& folderInfo) {
    constexpr size_t kFoldersHeld = 64;
    struct TMet {
        dev_t Device;
        ino_t Inode;
        TDescriptor Held;
    };
    static std::mutex metLock;
    static std::deque<TMet> met;
    const std::lock_guard lock(metLock);
    for (const TMet& m : met)
        if (m.Device == folderInfo.st_dev && m.Inode == folderInfo.st_ino)
            return false;
    if (met.size() == kFoldersHeld)
        met.pop_front();
    met.push_back(
        {folderInfo.st_dev, folderInfo.st_ino, TDescriptor(fcntl(folder, F_DUPFD_CLOEXEC, 0))});
    return true;
}

// Removes this program's temporaries left in the folder by killed runs, once a process for each
// folder. A temporary is locked by its writer from its creation until the set is done with it.
void RemoveStaleTemporaries(int folder) {
    struct stat folderInfo;
    if (fstat(folder, &folderInfo) != 0 || !FirstMeeting(folder, folderInfo))
        return;
    const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return;
    DIR* entries = fdopendir(listing);
    if (!entries) {
        close(listing);
        return;
    }
    const auto now = std::chrono::system_clock::now();
    while (const dirent* entry = readdir(entries)) {
        if (!IsTemporaryName(entry->d_name))
            continue;
        const TDescriptor file(
            openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat info;
        if (file.Get() < 0 || fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != geteuid())
            continue;
        const auto modified = std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
        if (now - modified < kStaleTemporaryAge || flock(file.Get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        struct stat named;
        if (fstatat(folder, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == info.st_dev && named.st_ino == info.st_ino)
            unlinkat(folder, entry->d_name, 0);
    }
    closedir(entries);
}

// "a/b/c" -> "a/b", "c"; "c" -> ".", "c"; "/c" -> "/", "c".
std::pair<std::string, std::string> SplitPath(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// A folder the caller may search but not read can still hold the temporary (O_PATH), only it
// cannot be locked or flushed.
TDescriptor OpenFolder(const std::string& folder, bool& readable) {
    readable = true;
    int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0 && errno == EACCES) {
        readable = false;
        descriptor = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    return TDescriptor(descriptor);
}

// As the kernel's protected_symlinks rule, whatever the system sets: in a sticky folder anyone
// may write to, only the caller's links and the folder owner's are followed.
bool MayFollow(const struct stat& link, const struct stat& folder) {
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return !shared || link.st_uid == geteuid() || link.st_uid == folder.st_uid;
}

std::string ReadLink(int folder, const std::string& name, const std::string& shownName) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = readlinkat(folder, name.c_str(), target.data(), target.size());
        if (length < 0)
            Fail(shownName, errno);
        if (static_cast<size_t>(length) < target.size()) {
            target.resize(static_cast<size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

struct TIdentity {
    dev_t Device = 0;
    ino_t Inode = 0;
    std::string Name; // for a name not yet taken: the name, and the folder's device and inode

    bool operator==(const TIdentity&) const = default;
};

enum class TKind { Replaced, Straight, Descriptor };

} // namespace

EOutputError::EOutputError(const std::string& shownName, const std::string& reason)
    : std::runtime_error("Cannot write " + shownName + ": " + reason) {}

ESameOutput::ESameOutput(const std::string& firstLabel, const std::string& secondLabel,
                         const std::string& shownName)
    : std::runtime_error(secondLabel + " and " + firstLabel + " both write to " + shownName) {}

// ---- TOutputStream ----

TOutputStream::TOutputStream(int descriptor, const std::string& shownName,
                             const std::function<bool()>& stopRequested)
    : FDescriptor(descriptor), FShownName(shownName), FStopRequested(stopRequested) {
    FBuffer.reserve(kBufferSize);
}

void TOutputStream::Write(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (FBuffer.size() + size <= kBufferSize) {
        FBuffer.insert(FBuffer.end(), bytes, bytes + size);
        return;
    }
    Flush();
    if (size >= kBufferSize)
        WriteOut(bytes, size);
    else
        FBuffer.assign(bytes, bytes + size);
}

void TOutputStream::Flush() {
    WriteOut(FBuffer.data(), FBuffer.size());
    FBuffer.clear();
}

void TOutputStream::WriteOut(const uint8_t* data, size_t size) {
    CheckStop();
    while (size > 0) {
        const ssize_t written = write(FDescriptor, data, size);
        if (written > 0) {
            data += written;
            size -= static_cast<size_t>(written);
        } else if (written < 0 && errno != EINTR) {
            throw EOutputError(FShownName, Reason(errno));
        } else if (written == 0) {
            throw EOutputError(FShownName, Reason(EIO));
        }
        // A pipe may take part of the bytes and a signal end the wait for the rest.
        CheckStop();
    }
}

void TOutputStream::CheckStop() const {
    if (FStopRequested && FStopRequested())
        throw EOutputStopped();
}

// ---- TOutputSet ----

struct TOutputSet::TEntry {
    std::string FShownName;
    std::string FLabel;
    TKind FKind = TKind::Replaced;
    TIdentity FIdentity;
    TOutputFill FFill;

    // Straight: the path, opened again when written.
    std::string FPath;
    // Descriptor: the caller's descriptor.
    int FDescriptor = -1;

    // Replaced: the folder of the file replaced (or made), and its name there.
    TDescriptor FFolder;
    bool FFolderReadable = false;
    dev_t FFolderDevice = 0;
    ino_t FFolderInode = 0;
    std::string FName;

    // Replaced, while committing: the temporary.
    TDescriptor FTemporary;
    // The temporary's lock, held until the set is done with it (the temporary itself is closed
    // before it is renamed).
    TDescriptor FTemporaryLock;
    char FTemporaryName[kTemporaryNameSize] = {};
    dev_t FTemporaryDevice = 0;
    ino_t FTemporaryInode = 0;
    bool FTemporaryExists = false;
    int FSlot = -1;
};

namespace {

using TEntry = TOutputSet::TEntry;

// A non-regular target is written straight in when it can take a stream of bytes.
void CheckStraightTarget(const struct stat& target, const std::string& shownName) {
    if (S_ISDIR(target.st_mode))
        Fail(shownName, EISDIR);
    if (!S_ISCHR(target.st_mode) && !S_ISFIFO(target.st_mode))
        Fail(shownName, "not a regular file, a character device or a FIFO");
}

// The target named is a link to a device or a FIFO: it may be followed by the rule above.
void CheckLinkToStraightTarget(const std::string& path, const std::string& shownName) {
    struct stat link;
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
        return;
    bool readable = false;
    const TDescriptor folder = OpenFolder(SplitPath(path).first, readable);
    struct stat folderStat;
    if (folder.Get() < 0 || fstat(folder.Get(), &folderStat) != 0)
        Fail(shownName, errno);
    if (!MayFollow(link, folderStat))
        Fail(shownName, "it is another user's symbolic link in a shared folder");
}

void CheckWritable(int folder, const char* name, const std::string& shownName) {
    if (faccessat(folder, name, W_OK, AT_EACCESS) != 0)
        Fail(shownName, errno);
}

// Finds the folder and the name of the regular file to replace (or to make), following the
// target if it is a link. `target` is what stat found there, or null when nothing was found.
void Locate(TEntry& entry, const std::string& path, const struct stat* target) {
    std::string current = path;
    for (int links = 0;; ++links) {
        const auto [folderPath, name] = SplitPath(current);
        if (name.empty())
            Fail(entry.FShownName, EISDIR);
        TDescriptor folder = OpenFolder(folderPath, entry.FFolderReadable);
        struct stat folderStat;
        if (folder.Get() < 0 || fstat(folder.Get(), &folderStat) != 0)
            Fail(entry.FShownName, errno);
        struct stat found;
        const bool exists = fstatat(folder.Get(), name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0;
        if (!exists && errno != ENOENT)
            Fail(entry.FShownName, errno);
        if (exists && S_ISLNK(found.st_mode)) {
            if (links == kMaxLinks)
                Fail(entry.FShownName, ELOOP);
            if (!MayFollow(found, folderStat))
                Fail(entry.FShownName, "it is another user's symbolic link in a shared folder");
            const std::string link = ReadLink(folder.Get(), name, entry.FShownName);
            current = link.starts_with('/') ? link
                      : folderPath == "/"   ? "/" + link
                                            : folderPath + "/" + link;
            continue;
        }
        if (!exists && links > 0)
            Fail(entry.FShownName, "it is a symbolic link to a missing file");
        if (exists && (!S_ISREG(found.st_mode) || (target && (found.st_dev != target->st_dev ||
                                                              found.st_ino != target->st_ino))))
            Fail(entry.FShownName, "it changed while it was looked at");
        CheckWritable(folder.Get(), ".", entry.FShownName);
        if (exists) {
            CheckWritable(folder.Get(), name.c_str(), entry.FShownName);
            entry.FIdentity = {found.st_dev, found.st_ino, {}};
        } else {
            entry.FIdentity = {folderStat.st_dev, folderStat.st_ino, name};
        }
        entry.FFolder = std::move(folder);
        entry.FFolderDevice = folderStat.st_dev;
        entry.FFolderInode = folderStat.st_ino;
        entry.FName = name;
        return;
    }
}

} // namespace

TOutputSet::TOutputSet() = default;

TOutputSet::~TOutputSet() { RemoveTemporaries(); }

void TOutputSet::SetStopCheck(std::function<bool()> stopRequested) {
    FStopRequested = std::move(stopRequested);
}

TOutputSet::TId TOutputSet::Add(const std::string& path, const std::string& label) {
    TEntry entry;
    entry.FShownName = QuotedPath(path);
    entry.FLabel = label;
    struct stat target;
    const bool exists = stat(path.c_str(), &target) == 0;
    if (!exists && errno != ENOENT)
        Fail(entry.FShownName, errno);
    if (exists && !S_ISREG(target.st_mode)) {
        CheckStraightTarget(target, entry.FShownName);
        CheckLinkToStraightTarget(path, entry.FShownName);
        entry.FKind = TKind::Straight;
        entry.FPath = path;
        entry.FIdentity = {target.st_dev, target.st_ino, {}};
    } else {
        Locate(entry, path, exists ? &target : nullptr);
    }
    for (const TEntry& earlier : FEntries)
        if (earlier.FIdentity == entry.FIdentity)
            throw ESameOutput(earlier.FLabel, entry.FLabel, entry.FShownName);
    FEntries.push_back(std::move(entry));
    return FEntries.size() - 1;
}

TOutputSet::TId TOutputSet::AddDescriptor(int descriptor, const std::string& shownName,
                                          const std::string& label) {
    TEntry entry;
    entry.FShownName = shownName;
    entry.FLabel = label;
    struct stat target;
    if (fstat(descriptor, &target) != 0)
        Fail(shownName, errno);
    if (S_ISDIR(target.st_mode))
        Fail(shownName, EISDIR);
    entry.FKind = TKind::Descriptor;
    entry.FDescriptor = descriptor;
    entry.FIdentity = {target.st_dev, target.st_ino, {}};
    for (const TEntry& earlier : FEntries)
        if (earlier.FIdentity == entry.FIdentity)
            throw ESameOutput(earlier.FLabel, entry.FLabel, entry.FShownName);
    FEntries.push_back(std::move(entry));
    return FEntries.size() - 1;
}

bool TOutputSet::IsStream(TId output) const { return FEntries.at(output).FKind != TKind::Replaced; }

void TOutputSet::SetFill(TId output, TOutputFill fill) {
    FEntries.at(output).FFill = std::move(fill);
}

void TOutputSet::SetText(TId output, std::string text) {
    SetFill(output, [text = std::move(text)](TOutputStream& out) { out.Write(text); });
}

void TOutputSet::Commit() {
    if (FCommitted)
        throw std::logic_error("TOutputSet::Commit called twice");
    FCommitted = true;
    for (const TEntry& entry : FEntries)
        if (!entry.FFill)
            throw std::logic_error("TOutputSet::Commit: an output without contents");
    try {
        // Temporaries first: a device or a pipe gets its bytes only once nothing else can fail
        // before the renames.
        for (TEntry& entry : FEntries)
            if (entry.FKind == TKind::Replaced)
                WriteToTemporary(entry);
        for (TEntry& entry : FEntries)
            if (entry.FKind != TKind::Replaced)
                WriteStraight(entry);
        MoveIntoPlace();
    } catch (...) {
        RemoveTemporaries();
        throw;
    }
}

void TOutputSet::CheckStop() const {
    if (FStopRequested && FStopRequested())
        throw EOutputStopped();
}

void TOutputSet::WriteToTemporary(TEntry& entry) {
    CheckStop();
    {
        const int folder = entry.FFolder.Get();
        RemoveStaleTemporaries(folder);
        const TStopSignalsHeld held;
        for (int attempt = 0; attempt < kTemporaryAttempts && entry.FTemporary.Get() < 0;
             ++attempt) {
            NewTemporaryName(entry.FTemporaryName);
            entry.FTemporary.Reset(openat(folder, entry.FTemporaryName,
                                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                          0666));
            if (entry.FTemporary.Get() < 0 && errno != EEXIST)
                Fail(entry.FShownName, errno);
        }
        if (entry.FTemporary.Get() < 0)
            Fail(entry.FShownName, EEXIST);
        struct stat created;
        if (fstat(entry.FTemporary.Get(), &created) != 0) {
            const int error = errno;
            unlinkat(folder, entry.FTemporaryName, 0);
            entry.FTemporary.Reset();
            Fail(entry.FShownName, error);
        }
        // Shows a sweep in another process that the temporary is alive. A file system without
        // locks leaves only the age to go by.
        if (flock(entry.FTemporary.Get(), LOCK_EX | LOCK_NB) == 0)
            entry.FTemporaryLock.Reset(dup(entry.FTemporary.Get()));
        entry.FTemporaryDevice = created.st_dev;
        entry.FTemporaryInode = created.st_ino;
        entry.FTemporaryExists = true;
        entry.FSlot =
            RegisterTemporary(folder, entry.FTemporaryName, created.st_dev, created.st_ino);
    }
    TOutputStream out(entry.FTemporary.Get(), entry.FShownName, FStopRequested);
    entry.FFill(out);
    out.Flush();
    if (fsync(entry.FTemporary.Get()) != 0)
        Fail(entry.FShownName, errno);
    if (close(entry.FTemporary.Release()) != 0)
        Fail(entry.FShownName, errno);
}

void TOutputSet::WriteStraight(TEntry& entry) {
    TDescriptor opened;
    int descriptor = entry.FDescriptor;
    if (entry.FKind == TKind::Straight) {
        for (;;) {
            CheckStop();
            // A FIFO waits here for a reader; a signal ends the wait, so the stop check is seen.
            opened.Reset(open(entry.FPath.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
            if (opened.Get() >= 0)
                break;
            if (errno != EINTR)
                Fail(entry.FShownName, errno);
        }
        struct stat now;
        if (fstat(opened.Get(), &now) != 0)
            Fail(entry.FShownName, errno);
        if (now.st_dev != entry.FIdentity.Device || now.st_ino != entry.FIdentity.Inode)
            Fail(entry.FShownName, "it changed while it was looked at");
        descriptor = opened.Get();
    }
    TOutputStream out(descriptor, entry.FShownName, FStopRequested);
    entry.FFill(out);
    out.Flush();
    if (opened.Get() >= 0 && close(opened.Release()) != 0)
        Fail(entry.FShownName, errno);
}

void TOutputSet::MoveIntoPlace() {
    std::vector<TEntry*> replaced;
    for (TEntry& entry : FEntries)
        if (entry.FKind == TKind::Replaced)
            replaced.push_back(&entry);
    if (replaced.empty())
        return;

    // One lock a folder, taken in the order of the folders' inodes so that two sets never wait
    // for each other crosswise. Released (and the folders flushed) on the way out.
    std::vector<TEntry*> folders;
    for (TEntry* entry : replaced)
        if (entry->FFolderReadable &&
            std::none_of(folders.begin(), folders.end(), [&](const TEntry* other) {
                return other->FFolderDevice == entry->FFolderDevice &&
                       other->FFolderInode == entry->FFolderInode;
            }))
            folders.push_back(entry);
    std::sort(folders.begin(), folders.end(), [](const TEntry* a, const TEntry* b) {
        return std::tie(a->FFolderDevice, a->FFolderInode) <
               std::tie(b->FFolderDevice, b->FFolderInode);
    });
    struct TFolderLocks {
        std::vector<int> Locked;
        ~TFolderLocks() {
            for (int folder : Locked)
                flock(folder, LOCK_UN);
        }
    } locks;
    for (TEntry* entry : folders) {
        const int folder = entry->FFolder.Get();
        int result = 0;
        while ((result = flock(folder, LOCK_EX)) != 0 && errno == EINTR)
            CheckStop();
        // A file system without locks: the renames still happen, only unordered with others.
        if (result == 0)
            locks.Locked.push_back(folder);
    }

    const TStopSignalsHeld held;
    for (TEntry* entry : replaced) {
        const int folder = entry->FFolder.Get();
        struct stat now;
        if (fstatat(folder, entry->FName.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISREG(now.st_mode) && !S_ISLNK(now.st_mode)) {
            if (S_ISDIR(now.st_mode))
                Fail(entry->FShownName, EISDIR);
            Fail(entry->FShownName, "it changed while it was looked at");
        }
        if (!HoldsFile(folder, entry->FTemporaryName, entry->FTemporaryDevice,
                       entry->FTemporaryInode))
            Fail(entry->FShownName, "its temporary file was replaced by another program");
    }
    // The first output added is renamed last: once it is new, every other one is.
    for (auto it = replaced.rbegin(); it != replaced.rend(); ++it) {
        TEntry& entry = **it;
        const int folder = entry.FFolder.Get();
        if (renameat(folder, entry.FTemporaryName, folder, entry.FName.c_str()) != 0)
            Fail(entry.FShownName, errno);
        entry.FTemporaryExists = false;
        ReleaseSlot(std::exchange(entry.FSlot, -1));
    }
    // The files are in place by now: a folder that cannot be flushed (some file systems refuse)
    // is no reason to report them unwritten.
    for (TEntry* entry : folders)
        fsync(entry->FFolder.Get());
}

void TOutputSet::RemoveTemporaries() noexcept {
    for (TEntry& entry : FEntries) {
        entry.FTemporary.Reset();
        if (entry.FTemporaryExists && HoldsFile(entry.FFolder.Get(), entry.FTemporaryName,
                                                entry.FTemporaryDevice, entry.FTemporaryInode))
            unlinkat(entry.FFolder.Get(), entry.FTemporaryName, 0);
        entry.FTemporaryExists = false;
        ReleaseSlot(std::exchange(entry.FSlot, -1));
    }
}

void RemoveOutputTemporariesNow() noexcept {
    for (TTemporarySlot& slot : gTemporaries) {
        if (slot.State.load(std::memory_order_acquire) != kSlotLive)
            continue;
        if (HoldsFile(slot.Folder, slot.Name, slot.Device, slot.Inode))
            unlinkat(slot.Folder, slot.Name, 0);
    }
}
