/*
 * Writes the bytes to a new hidden file beside the target, syncs and closes it, then renames it
 * over the target, so a reader sees either the old file or the whole new one. A symbolic link at
 * the target is resolved first, so the file it points at is replaced rather than the link. An
 * existing target keeps its permission bits; a new file gets 0666 narrowed by the umask. Each
 * failure after the temporary file is created removes it, and errno values become short messages
 * through failure.
 */
#include "cli/ReplacingFileWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // Only ENOENT uses the folder, so callers pass it wherever a missing folder is the likely
    // cause.
    juce::Result failure (int error, const juce::String& folder = {})
    {
        switch (error)
        {
            case EACCES:
            case EPERM:  return juce::Result::fail ("permission denied");
            case EROFS:  return juce::Result::fail ("the file system is read-only");
            case ENOENT: return juce::Result::fail ("the folder " + folder + " does not exist");
            case ENOTDIR: return juce::Result::fail ("a part of the path is not a folder");
            case EISDIR: return juce::Result::fail ("is a directory");
            case ENOSPC:
            case EDQUOT: return juce::Result::fail ("disk full");
            default:     return juce::Result::fail (std::strerror (error));
        }
    }

    // Where a new file beside `target` is made: unique per process and attempt, hidden, and
    // recognisably ours if a crash ever leaves one behind.
    juce::String temporaryPathBeside (const juce::String& target, int attempt)
    {
        const auto file = juce::File (target);
        return file.getParentDirectory().getChildFile ("." + file.getFileName() + ".part-"
                                                       + juce::String ((int) getpid()) + "-"
                                                       + juce::String (attempt)).getFullPathName();
    }

    // Renames without replacing anything that appeared at the target since it was checked, where
    // the file system can; otherwise a plain rename.
    int renameInto (const char* from, const char* to, bool targetExisted)
    {
        // With RENAME_NOREPLACE the rename fails with EEXIST if something appeared at the target
        // after the check. EINVAL or ENOSYS means the flag is not supported, and the plain rename,
        // which replaces, is used instead.
        if (! targetExisted)
        {
            if (renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
                return 0;
            if (errno != EINVAL && errno != ENOSYS)
                return errno;
        }
        return std::rename (from, to) == 0 ? 0 : errno;
    }
}

namespace ReplacingFileWriter
{
    juce::Result write (const juce::File& requestedTarget, const void* data, size_t size, WriteCall writeCall)
    {
        if (writeCall == nullptr)
            writeCall = ::write;

        auto target = requestedTarget.getFullPathName();
        struct stat status {};
        // lstat looks at the link itself, and realpath resolves every link in the chain; a
        // dangling link fails here.
        if (lstat (target.toRawUTF8(), &status) == 0 && S_ISLNK (status.st_mode))
        {
            char* resolved = realpath (target.toRawUTF8(), nullptr);
            if (resolved == nullptr)
                return juce::Result::fail ("is a symbolic link to nothing that can be written");
            target = juce::String::fromUTF8 (resolved);
            std::free (resolved);
        }

        const auto folder = juce::File (target).getParentDirectory().getFullPathName();
        // stat follows links; any error other than ENOENT, for example EACCES on the folder, is
        // reported, while ENOENT means a new file is made.
        const bool targetExists = stat (target.toRawUTF8(), &status) == 0;
        mode_t mode = 0666; // narrowed by the umask when the file is created
        if (targetExists)
        {
            if (S_ISDIR (status.st_mode))
                return failure (EISDIR);
            if (! S_ISREG (status.st_mode))
                return juce::Result::fail ("is not a regular file (a device, pipe or socket is never replaced)");
            if (access (target.toRawUTF8(), W_OK) != 0)
                return failure (errno, folder);
            // Keeps the setuid, setgid and sticky bits as well as the permission bits.
            mode = status.st_mode & 07777;
        }
        else if (errno != ENOENT)
        {
            return failure (errno, folder);
        }

        juce::String temporary;
        int descriptor = -1;
        // O_EXCL fails with EEXIST when a leftover file of the same name exists; the next attempt
        // number is then tried, and after 100 such clashes the write gives up.
        for (int attempt = 0; descriptor < 0 && attempt < 100; ++attempt)
        {
            temporary = temporaryPathBeside (target, attempt);
            descriptor = open (temporary.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (descriptor < 0 && errno != EEXIST)
                return failure (errno, folder);
        }
        if (descriptor < 0)
            return failure (EEXIST);

        const auto abandon = [&] (int error)
        {
            close (descriptor);
            unlink (temporary.toRawUTF8());
            return failure (error, folder);
        };

        // open's mode was narrowed by the umask, so the existing target's exact bits are set again
        // here.
        if (targetExists && fchmod (descriptor, mode) != 0)
            return abandon (errno);

        const auto* bytes = static_cast<const char*> (data);
        for (size_t written = 0; written < size;)
        {
            const auto result = writeCall (descriptor, bytes + written, size - written);
            if (result < 0 && errno == EINTR)
                continue;
            // A write that returns 0 is treated as a full disk, so the loop cannot spin forever;
            // EINTR is retried.
            if (result <= 0)
                return abandon (result < 0 ? errno : ENOSPC);
            written += (size_t) result;
        }

        // Some file systems report a full disk only when the data reaches it.
        if (fsync (descriptor) != 0)
            return abandon (errno);
        // After a failed close the descriptor must not be closed again, so abandon is not used and
        // only the unlink remains.
        if (close (descriptor) != 0)
        {
            const auto error = errno;
            unlink (temporary.toRawUTF8());
            return failure (error, folder);
        }

        if (const auto error = renameInto (temporary.toRawUTF8(), target.toRawUTF8(), targetExists); error != 0)
        {
            unlink (temporary.toRawUTF8());
            return failure (error, folder);
        }
        return juce::Result::ok();
    }
}
