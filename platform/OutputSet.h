#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A file could not be written: "Cannot write "PATH": reason", the path as QuotedPath shows it.
class EOutputError : public std::runtime_error {
public:
    EOutputError(const std::string& shownName, const std::string& reason);
};

// Two outputs of one set are the same file: "SECOND and FIRST both write to "PATH"".
class ESameOutput : public std::runtime_error {
public:
    ESameOutput(const std::string& firstLabel, const std::string& secondLabel,
                const std::string& shownName);
};

// The set's stop check asked for a stop while the outputs were written.
class EOutputStopped : public std::runtime_error {
public:
    EOutputStopped() : std::runtime_error("stopped while writing") {}
};

// The bytes of one output on their way to its temporary or straight into its target; buffered.
// Write throws EOutputError with the target's name and the reason, or EOutputStopped.
class TOutputStream {
public:
    void Write(const void* data, size_t size);
    void Write(std::string_view text) { Write(text.data(), text.size()); }

private:
    friend class TOutputSet;
    TOutputStream(int descriptor, const std::string& shownName,
                  const std::function<bool()>& stopRequested);
    void Flush();
    void WriteOut(const uint8_t* data, size_t size);
    void CheckStop() const;

    int FDescriptor;
    const std::string& FShownName;
    const std::function<bool()>& FStopRequested;
    std::vector<uint8_t> FBuffer;
};

using TOutputFill = std::function<void(TOutputStream& out)>;

// The files of one result, written all or nothing: every output is first written completely, and
// only then are they moved into place, so a failure or a stop leaves each target as it was.
//
// A regular file (or a name not yet taken) is written to a temporary of its own beside it, named
// ".vorelle-XXXXXX" (created exclusively, never through a link, with the mode 0666 minus the
// umask like any new file), flushed to disk and renamed over the target; then the folder is
// flushed too. An existing file must be writable by the caller. When the target is itself a
// symbolic link, the file it names is replaced and the link kept, as `cp` writes through it; a
// link to nothing, or another user's link in a shared sticky folder, is refused.
//
// A character device, a FIFO or a terminal (and a descriptor given by AddDescriptor) is written
// straight into, after every temporary is complete: it is never replaced by a file, and nothing
// is written beside it. A folder or any other kind of file is refused.
//
// Commit renames the outputs in the reverse order of Add, the first one added last, with the
// folders locked against other sets committing there, so concurrent commits to the same names
// leave the outputs of one of them. Should a rename itself fail, the outputs renamed before it
// (those added after it) are new and the others old: a new first output comes with all its
// companions.
class TOutputSet {
public:
    using TId = size_t;
    struct TEntry; // one output; known to the code only

    TOutputSet();
    // Removes the temporaries of a commit that did not complete.
    ~TOutputSet();
    TOutputSet(const TOutputSet&) = delete;
    TOutputSet& operator=(const TOutputSet&) = delete;

    // Tested between writes, while a FIFO waits for its reader and before each temporary is
    // created: when it answers true, Commit removes the temporaries and throws EOutputStopped.
    void SetStopCheck(std::function<bool()> stopRequested);

    // Adds the file at `path`, looking at it now, so a bad target is found before the contents
    // are made. `label` names the output in ESameOutput. Throws EOutputError when the target can
    // never be written, ESameOutput when it is the same file as an earlier output (the same
    // device and inode when it exists, else the same name in the same folder).
    TId Add(const std::string& path, const std::string& label);
    // Adds an open descriptor (such as standard output), written straight into and left open.
    TId AddDescriptor(int descriptor, const std::string& shownName, const std::string& label);

    // True when the output goes straight into its target: nothing should be written beside it.
    bool IsStream(TId output) const;

    void SetFill(TId output, TOutputFill fill);
    void SetText(TId output, std::string text);

    // Writes every output and moves them into place; once only. Throws EOutputError or
    // EOutputStopped, and whatever a fill throws, leaving no temporary.
    void Commit();

private:
    void WriteToTemporary(TEntry& entry);
    void WriteStraight(TEntry& entry);
    void MoveIntoPlace();
    void RemoveTemporaries() noexcept;
    void CheckStop() const;

    std::vector<TEntry> FEntries;
    std::function<bool()> FStopRequested;
    bool FCommitted = false;
};

// Removes the temporaries of every set being committed, with async-signal-safe calls only: for a
// signal handler that ends the program at once.
void RemoveOutputTemporariesNow() noexcept;
