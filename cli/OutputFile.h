#pragma once

#include "cli/UserFiles.h"

#include <juce_core/juce_core.h>

#include <string>
#include <sys/types.h>
#include <vector>

// The one way the program writes a file the user names (audio, curves, pictures), so that
// nothing is ever destroyed and nobody ever sees half a file:
//   - only a regular file is ever replaced, and only where the rules allow: a folder, a FIFO, a
//     device or a socket at the target is refused, with or without --overwrite;
//   - no input is written over, by whatever path reaches it (a symbolic or hard link, "..");
//   - a symbolic link at the target is followed, and the file it points to is replaced;
//   - the bytes go to a hidden partial file beside the target, which is renamed over it only
//     once complete and on disk; every failed write (a full disk included) is reported with its
//     reason, and the partial file is removed on every failure, on destruction without commit,
//     and when the program is interrupted (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE), however
//     many are open;
//   - a partial file that a killed run left (SIGKILL, a power cut) is recognised by its name
//     (".<name>.palnor-<process id>-<n>.part", of a process that no longer runs, owned by this
//     user) and removed the next time a file is written in its folder.
//
// Reasons are written to follow "cannot write <path>: ". One thread at a time per file.
class OutputFile
{
public:
    // The system call that writes, replaceable so that tests can fail it as a full disk does.
    using WriteCall = ssize_t (*) (int fileDescriptor, const void* data, size_t size);

    struct Rules
    {
        bool replaceExisting = false;   // an existing regular file may be replaced
        std::vector<UserFiles::Identity> inputs; // never written over, however reached
        WriteCall writeCall = nullptr;  // nullptr: the system's write
    };

    // Why the target cannot be written under these rules, found without creating anything; empty
    // when it can (as far as can be told before writing).
    static juce::String check (const std::string& target, const Rules&);

    // Checks the target and creates the partial file; `getError` says why when it cannot.
    OutputFile (const std::string& target, Rules);
    ~OutputFile();

    bool isOpen() const { return descriptor >= 0; }

    // The first reason this file failed, or empty.
    const juce::String& getError() const { return error; }

    // Writes all of `size` bytes at the file's position; false with the reason on any failure.
    bool write (const void* data, size_t size);

    // The partial file's descriptor, for reading back, seeking and asking its length (libsndfile
    // does); writes go through `write`.
    int getDescriptor() const { return descriptor; }

    // Flushes the partial file to disk and renames it onto the target, checking the target again
    // first (it may have changed while writing). False with the reason, the partial file gone.
    bool commit();

    // Writes a whole file in one go.
    static juce::Result writeWhole (const std::string& target, const void* data, size_t size, const Rules&);

private:
    bool fail (const juce::String& reason);
    void abandon();

    std::string target, partial;
    Rules rules;
    int descriptor = -1;
    int registration = -1;
    bool targetExisted = false;
    mode_t modeToKeep = 0;
    juce::String error;

    JUCE_DECLARE_NON_COPYABLE (OutputFile)
};
