#include "cli/OutputFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    //==============================================================================
    // Partial files being written, removed by the signal handler when the program is interrupted.
    // A slot is claimed by a writer, filled, then published; the handler only reads published
    // slots and checks that the slot's generation did not move while it copied the path, so it
    // never removes a path that was being rewritten. Slots are never freed, so the list only
    // grows to the largest number of files open at once. No allocation or lock in the handler.
    struct PendingSlot
    {
        enum State { free, claimed, published };
        std::atomic<int> state { claimed };
        std::atomic<unsigned> generation { 0 };
        char path[PATH_MAX] {};
        PendingSlot* next = nullptr; // set once, before the slot is linked in
    };

    std::atomic<PendingSlot*> pendingSlots { nullptr };

    extern "C" void removePartialFilesAndDie (int signalNumber)
    {
        char path[PATH_MAX];
        for (auto* slot = pendingSlots.load(); slot != nullptr; slot = slot->next)
        {
            const auto generation = slot->generation.load();
            if (slot->state.load() != PendingSlot::published)
                continue;
            std::memcpy (path, slot->path, sizeof (path));
            path[sizeof (path) - 1] = '\0';
            if (slot->state.load() == PendingSlot::published && slot->generation.load() == generation)
                unlink (path);
        }
        signal (signalNumber, SIG_DFL);
        raise (signalNumber);
    }

    PendingSlot* publishPartial (const std::string& path)
    {
        static std::once_flag handlersInstalled;
        std::call_once (handlersInstalled, []
        {
            for (const auto signalNumber : { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE })
                signal (signalNumber, removePartialFilesAndDie);
        });

        PendingSlot* slot = nullptr;
        for (auto* s = pendingSlots.load(); s != nullptr && slot == nullptr; s = s->next)
        {
            int expected = PendingSlot::free;
            if (s->state.compare_exchange_strong (expected, PendingSlot::claimed))
                slot = s;
        }
        if (slot == nullptr)
        {
            slot = new PendingSlot(); // claimed from the start; lives as long as the program
            slot->next = pendingSlots.load();
            while (! pendingSlots.compare_exchange_weak (slot->next, slot)) {}
        }

        const auto length = std::min (path.size(), sizeof (slot->path) - 1);
        std::memcpy (slot->path, path.data(), length);
        slot->path[length] = '\0';
        slot->state.store (PendingSlot::published);
        return slot;
    }

    void withdrawPartial (PendingSlot* slot)
    {
        slot->state.store (PendingSlot::claimed);
        slot->generation.fetch_add (1);
        slot->state.store (PendingSlot::free);
    }

    std::vector<PendingSlot*>& slotsByRegistration()
    {
        static std::vector<PendingSlot*> slots;
        return slots;
    }

    std::mutex registrationLock;

    int registerPartial (const std::string& path)
    {
        auto* slot = publishPartial (path);
        const std::lock_guard<std::mutex> lock (registrationLock);
        auto& slots = slotsByRegistration();
        slots.push_back (slot);
        return (int) slots.size() - 1;
    }

    void unregisterPartial (int registration)
    {
        PendingSlot* slot = nullptr;
        {
            const std::lock_guard<std::mutex> lock (registrationLock);
            slot = slotsByRegistration()[(size_t) registration];
        }
        withdrawPartial (slot);
    }

    //==============================================================================
    constexpr const char* partialMark = ".palnor-";
    constexpr const char* partialEnding = ".part";

    // ".<name>.palnor-<pid>-<n>.part", the name cut (at a character's start) so that the whole
    // stays within the file system's 255 bytes.
    std::string partialPathBeside (const std::string& target)
    {
        static std::atomic<unsigned> counter { 0 };
        const auto suffix = partialMark + std::to_string ((long) getpid()) + "-" + std::to_string (counter++) + partialEnding;
        auto name = UserFiles::nameOf (target);
        const auto room = (size_t) NAME_MAX - 1 - suffix.size();
        if (name.size() > room)
        {
            auto cut = room;
            while (cut > 0 && ((unsigned char) name[cut] & 0xc0) == 0x80)
                --cut;
            name.resize (cut);
        }
        const auto folder = UserFiles::folderOf (target);
        return (folder == "/" ? std::string() : folder) + "/." + name + suffix;
    }

    // The process id in a partial file's name, or 0 where the name is not one of ours.
    long partialOwner (const char* name)
    {
        const std::string entry (name);
        const auto ending = std::strlen (partialEnding);
        if (entry.size() < 2 + ending || entry[0] != '.' || entry.compare (entry.size() - ending, ending, partialEnding) != 0)
            return 0;
        const auto mark = entry.rfind (partialMark);
        if (mark == std::string::npos || mark == 0)
            return 0;
        const auto numbers = entry.substr (mark + std::strlen (partialMark), entry.size() - ending - mark - std::strlen (partialMark));
        const auto dash = numbers.find ('-');
        const auto digits = [] (const std::string& s) { return ! s.empty() && s.size() <= 10 && s.find_first_not_of ("0123456789") == std::string::npos; };
        if (dash == std::string::npos || ! digits (numbers.substr (0, dash)) || ! digits (numbers.substr (dash + 1)))
            return 0;
        return std::strtol (numbers.c_str(), nullptr, 10);
    }

    // Removes the partial files that runs which no longer exist left in `folder`: only names
    // of our pattern, only regular files of this user, only of processes that are gone. Each
    // folder once per run.
    void removeLeftPartials (const std::string& folder)
    {
        static std::mutex lock;
        static std::set<std::string> swept;
        {
            const std::lock_guard<std::mutex> guard (lock);
            if (! swept.insert (folder).second)
                return;
        }

        auto* directory = opendir (folder.c_str());
        if (directory == nullptr)
            return;
        const auto folderDescriptor = dirfd (directory);
        while (const auto* entry = readdir (directory))
        {
            const auto owner = partialOwner (entry->d_name);
            if (owner <= 0 || owner == (long) getpid())
                continue;
            if (kill ((pid_t) owner, 0) == 0 || errno != ESRCH)
                continue;
            struct stat status {};
            if (fstatat (folderDescriptor, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISREG (status.st_mode) && status.st_uid == geteuid())
                unlinkat (folderDescriptor, entry->d_name, 0);
        }
        closedir (directory);
    }

    //==============================================================================
    // The file a write goes to: a symbolic link's destination, otherwise the path itself.
    bool resolveTarget (const std::string& target, std::string& resolved, juce::String& reason)
    {
        struct stat status {};
        if (lstat (target.c_str(), &status) != 0 || ! S_ISLNK (status.st_mode))
        {
            resolved = target;
            return true;
        }
        char* destination = realpath (target.c_str(), nullptr);
        if (destination == nullptr)
        {
            reason = "is a symbolic link to nothing that can be written";
            return false;
        }
        resolved = destination;
        std::free (destination);
        return true;
    }

    // The checks on a resolved target; `existed` tells whether a file is there.
    juce::String checkResolved (const std::string& target, const OutputFile::Rules& rules, bool& existed, mode_t& mode)
    {
        const auto folder = UserFiles::folderOf (target);
        struct stat status {};
        existed = stat (target.c_str(), &status) == 0;
        if (! existed)
        {
            if (errno != ENOENT)
                return UserFiles::describeError (errno, folder);
            struct stat folderStatus {};
            if (stat (folder.c_str(), &folderStatus) != 0)
                return UserFiles::describeError (errno == ENOENT ? ENOENT : errno, folder);
            if (! S_ISDIR (folderStatus.st_mode))
                return UserFiles::shown (folder) + " is not a folder";
            return {};
        }

        if (S_ISDIR (status.st_mode))
            return "is a directory";
        if (! S_ISREG (status.st_mode))
            return "is not a regular file (a device, FIFO or socket is never replaced)";
        const UserFiles::Identity identity { status.st_dev, status.st_ino };
        if (std::find (rules.inputs.begin(), rules.inputs.end(), identity) != rules.inputs.end())
            return "is an input; an input is never written over";
        if (! rules.replaceExisting)
            return "exists; --overwrite replaces it";
        if (access (target.c_str(), W_OK) != 0)
            return UserFiles::describeError (errno, folder);
        mode = status.st_mode & 07777;
        return {};
    }

    // Renames without replacing anything that appeared at the target, atomically where the
    // file system can; otherwise a hard link, which fails where the target exists.
    int renameWithoutReplacing (const char* from, const char* to)
    {
        if (renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
            return 0;
        if (errno != EINVAL && errno != ENOSYS)
            return errno;
        if (link (from, to) != 0)
            return errno;
        unlink (from);
        return 0;
    }
}

//==============================================================================
juce::String OutputFile::check (const std::string& requestedTarget, const Rules& rules)
{
    std::string target;
    juce::String reason;
    if (! resolveTarget (requestedTarget, target, reason))
        return reason;
    bool existed = false;
    mode_t mode = 0;
    return checkResolved (target, rules, existed, mode);
}

OutputFile::OutputFile (const std::string& requestedTarget, Rules writeRules)
    : rules (std::move (writeRules))
{
    if (rules.writeCall == nullptr)
        rules.writeCall = ::write;

    juce::String reason;
    if (! resolveTarget (requestedTarget, target, reason))
    {
        fail (reason);
        return;
    }
    if (const auto refusal = checkResolved (target, rules, targetExisted, modeToKeep); refusal.isNotEmpty())
    {
        fail (refusal);
        return;
    }

    const auto folder = UserFiles::folderOf (target);
    removeLeftPartials (folder);

    partial = partialPathBeside (target);
    // Registered before it exists, so that no signal can come between its creation and its
    // registration; removing a file that is not there yet is harmless.
    registration = registerPartial (partial);
    descriptor = ::open (partial.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0)
    {
        const auto openError = errno;
        unregisterPartial (registration);
        registration = -1;
        fail (openError == EACCES || openError == EPERM ? "permission denied in the folder " + UserFiles::shown (folder)
                                                        : UserFiles::describeError (openError, folder));
        return;
    }
    // An existing file keeps its permissions; a new one gets what the umask leaves.
    if (targetExisted && fchmod (descriptor, modeToKeep) != 0)
        fail (UserFiles::describeError (errno, folder));
}

OutputFile::~OutputFile()
{
    abandon();
}

bool OutputFile::fail (const juce::String& reason)
{
    if (error.isEmpty())
        error = reason;
    abandon();
    return false;
}

void OutputFile::abandon()
{
    if (descriptor >= 0)
    {
        ::close (descriptor);
        descriptor = -1;
    }
    if (registration >= 0)
    {
        unlink (partial.c_str());
        unregisterPartial (registration);
        registration = -1;
    }
}

bool OutputFile::write (const void* data, size_t size)
{
    if (descriptor < 0)
        return false;

    const auto* bytes = static_cast<const char*> (data);
    for (size_t written = 0; written < size;)
    {
        const auto result = rules.writeCall (descriptor, bytes + written, size - written);
        if (result < 0 && errno == EINTR)
            continue;
        // A write that takes nothing without an error is a full disk, too.
        if (result <= 0)
            return fail (UserFiles::describeError (result < 0 ? errno : ENOSPC, UserFiles::folderOf (target)));
        written += (size_t) result;
    }
    return true;
}

bool OutputFile::commit()
{
    if (descriptor < 0)
        return false;

    const auto folder = UserFiles::folderOf (target);
    // Some file systems report a full disk only when the data reaches it.
    if (fsync (descriptor) != 0)
        return fail (UserFiles::describeError (errno, folder));
    const auto closed = ::close (descriptor);
    descriptor = -1;
    if (closed != 0)
        return fail (UserFiles::describeError (errno, folder));

    // The target may have changed while the file was written: a FIFO or a folder may have been
    // put there, or a file that is now an input.
    bool existsNow = false;
    mode_t mode = 0;
    if (const auto refusal = checkResolved (target, rules, existsNow, mode); refusal.isNotEmpty())
        return fail (refusal == "exists; --overwrite replaces it" ? juce::String ("exists (appeared while writing); --overwrite replaces it") : refusal);

    const auto renameError = existsNow ? (std::rename (partial.c_str(), target.c_str()) == 0 ? 0 : errno)
                                       : renameWithoutReplacing (partial.c_str(), target.c_str());
    if (renameError != 0)
        return fail (renameError == EEXIST ? juce::String ("exists (appeared while writing); --overwrite replaces it")
                                           : UserFiles::describeError (renameError, folder));

    unregisterPartial (registration);
    registration = -1;
    return true;
}

juce::Result OutputFile::writeWhole (const std::string& target, const void* data, size_t size, const Rules& rules)
{
    OutputFile file (target, rules);
    if (file.write (data, size) && file.commit())
        return juce::Result::ok();
    return juce::Result::fail (file.getError());
}
