#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <sys/types.h>

// Files the user names, read safely. A path is kept as the bytes the system was given (a name
// need not be UTF-8); `shown` turns it into text for messages and reports.
//
// Any thread.
namespace UserFiles
{
    // The path as text: bytes that are not UTF-8 become U+FFFD.
    juce::String shown (const std::string& path);

    // The folder a path names its file in ("." for a bare name), and the name itself.
    std::string folderOf (const std::string& path);
    std::string nameOf (const std::string& path);

    // Where a file is on disk, whatever path reaches it: symbolic links, hard links, "..".
    struct Identity
    {
        dev_t device = 0;
        ino_t inode = 0;
        bool operator== (const Identity& other) const { return device == other.device && inode == other.inode; }
    };
    // Nothing when nothing is there.
    std::optional<Identity> identify (const std::string& path);

    // Opens a file for reading without ever blocking: what is not a regular file (a folder, a
    // FIFO, a device, a socket) is refused before anything reads from it. Returns the
    // descriptor (blocking again, close-on-exec), or -1 with `refusal` set to the reason, written
    // to follow "<path>: " ("no such file", "is a directory", ...).
    int openRegularFile (const std::string& path, juce::String& refusal);

    // Reads a whole small file, for options that take a text: refused as above, and also when it
    // is empty or longer than `maximumBytes` (read no further than that, so an endless or huge
    // file costs nothing). Returns whether `bytes` holds the file.
    bool readSmallFile (const std::string& path, size_t maximumBytes, std::string& bytes, juce::String& refusal);

    // A message from the C library or libsndfile, whose bytes follow the locale or quote a file.
    juce::String systemText (const char*);

    // A reason in the user's terms for a failed system call on a file in `folder`.
    juce::String describeError (int error, const std::string& folder);
}
