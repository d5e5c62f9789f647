/*
 * Opens and reads files the user names, refusing anything but a regular file before any read could
 * block, and turns failed system calls into reasons written to follow "<path>: ". openRegularFile
 * checks the type through the already open descriptor, and readSmallFile builds on it with a
 * bounded read loop. Paths stay as bytes throughout and become text only for messages.
 */
#include "cli/UserFiles.h"

#include "engine/OutsideText.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // Checked in this order; a mode of 0, as left by a failed fstat on a zeroed stat, falls
    // through to the last reason.
    juce::String describeFileType (mode_t mode)
    {
        if (S_ISDIR (mode))  return "is a directory";
        if (S_ISFIFO (mode)) return "is a FIFO, not a file; only regular files are read";
        if (S_ISSOCK (mode)) return "is a socket, not a file; only regular files are read";
        if (S_ISCHR (mode) || S_ISBLK (mode)) return "is a device, not a file; only regular files are read";
        return "is not a regular file";
    }
}

namespace UserFiles
{
    juce::String systemText (const char* text)
    {
        // A null pointer gives an empty string instead of reaching strlen.
        return text == nullptr ? juce::String() : OutsideText::decode (text, std::strlen (text));
    }

    juce::String shown (const std::string& path)
    {
        return OutsideText::decode (path);
    }

    std::string folderOf (const std::string& path)
    {
        // Examples: "in/a.wav" gives "in", "/a.wav" gives "/", "a.wav" gives ".", and "in/" gives
        // "in".
        const auto slash = path.find_last_of ('/');
        if (slash == std::string::npos)
            return ".";
        return slash == 0 ? "/" : path.substr (0, slash);
    }

    std::string nameOf (const std::string& path)
    {
        const auto slash = path.find_last_of ('/');
        // A path ending in a slash gives an empty name.
        return slash == std::string::npos ? path : path.substr (slash + 1);
    }

    std::optional<Identity> identify (const std::string& path)
    {
        struct stat status {};
        // An empty path or any stat failure, a missing file included, gives no identity; stat
        // follows symbolic links, so a link and its target compare equal.
        if (path.empty() || stat (path.c_str(), &status) != 0)
            return {};
        return Identity { status.st_dev, status.st_ino };
    }

    juce::String describeError (int error, const std::string& folder)
    {
        switch (error)
        {
            case EACCES:
            case EPERM:        return "permission denied";
            case EROFS:        return "the file system is read-only";
            case ENOENT:       return "the folder " + shown (folder) + " does not exist";
            case ENOTDIR:      return "a part of the path is not a folder";
            case EISDIR:       return "is a directory";
            case ENAMETOOLONG: return "the name is too long for the file system";
            case ENOSPC:
            case EDQUOT:       return "disk full";
            case ELOOP:        return "too many symbolic links on the way";
            default:           return systemText (std::strerror (error));
        }
    }

    int openRegularFile (const std::string& path, juce::String& refusal)
    {
        // Opened without blocking and checked before anything reads: opening a FIFO without a
        // writer, or reading a terminal, would otherwise wait for ever.
        const auto descriptor = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (descriptor < 0)
        {
            // A missing file reads "no such file"; other failures name their cause, with the
            // file's folder for a missing folder.
            refusal = errno == ENOENT ? juce::String ("no such file") : "cannot be opened: " + describeError (errno, folderOf (path));
            return -1;
        }

        struct stat status {};
        if (fstat (descriptor, &status) != 0 || ! S_ISREG (status.st_mode))
        {
            // The descriptor is closed here, so on -1 the caller has nothing to close.
            refusal = describeFileType (status.st_mode);
            ::close (descriptor);
            return -1;
        }
        // Blocking is restored only once the file is known to be regular, so later reads wait for
        // data as usual.
        fcntl (descriptor, F_SETFL, fcntl (descriptor, F_GETFL) & ~O_NONBLOCK);
        return descriptor;
    }

    bool readSmallFile (const std::string& path, size_t maximumBytes, std::string& bytes, juce::String& refusal)
    {
        refusal = {};
        const auto descriptor = openRegularFile (path, refusal);
        if (descriptor < 0)
            return false;

        // One byte more than allowed tells a file that is too long from one that just fits;
        // the size the file system states is not trusted (/proc files say 0).
        bytes.assign (maximumBytes + 1, '\0');
        size_t length = 0;
        while (length < bytes.size())
        {
            const auto got = ::read (descriptor, bytes.data() + length, bytes.size() - length);
            // A read interrupted by a signal is retried rather than treated as a failure.
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
            {
                refusal = "cannot be read: " + describeError (errno, folderOf (path));
                ::close (descriptor);
                return false;
            }
            if (got == 0)
                break;
            length += (size_t) got;
        }
        ::close (descriptor);
        bytes.resize (length);

        // With maximumBytes 4 the buffer holds 5: a 4-byte file gives length 4 and passes, while a
        // file of 5 or more bytes gives length 5 and is refused, having been read no further.
        if (length == 0)
            refusal = "is empty";
        else if (length > maximumBytes)
            refusal = "is longer than " + juce::String ((juce::int64) maximumBytes) + " bytes";
        return refusal.isEmpty();
    }
}
