// Every argument of every command that names a file, given every kind of path a careless or
// hostile user can give: links to an input, an input spelt another way, folders, a FIFO without
// a writer, a device, a folder that may not be written, a name whose hidden twin is too long, a
// full disk. Each run must leave every file that was there as it was (nothing destroyed),
// nothing new but the intended output (nothing left behind), and end with the right status and
// the real reason.

#include "cli/Commands.h"
#include "plugin/DynamicsAudioProcessor.h"
#include "plugin/PluginState.h"
#include "support/CliHarness.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <functional>
#include <map>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace
{
    using namespace testing_support;
    using Role = FileArgument::Role;

    //==============================================================================
    // A folder with an input, a state text and a subfolder, and every file's bytes as found.
    struct Fixture
    {
        ScratchDirectory scratch;
        juce::File input = scratch / "in.wav";
        juce::File state = scratch / "good.state";
        juce::File output = scratch / "out.wav";

        Fixture()
        {
            writeSoundFile (input, makeProgramme (2, 24000, 48000.0, 0.5f, 1), 48000.0, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
            DynamicsAudioProcessor processor;
            state.replaceWithText (PluginState::createStateText (processor.valueTreeState));
            (scratch / "sub").createDirectory();
        }

        juce::String path (const juce::String& name) const { return scratch.directory.getFullPathName() + "/" + name; }

        // Every path below the folder (hidden ones too) with the bytes of each regular file.
        std::map<juce::String, juce::String> contents() const
        {
            std::map<juce::String, juce::String> found;
            collect (scratch.directory, found);
            return found;
        }

        static void collect (const juce::File& folder, std::map<juce::String, juce::String>& found)
        {
            auto* directory = opendir (folder.getFullPathName().toRawUTF8());
            if (directory == nullptr)
                return;
            while (const auto* entry = readdir (directory))
            {
                const juce::String name (entry->d_name);
                if (name == "." || name == ".." || name == "stderr.txt")
                    continue;
                const auto child = folder.getChildFile (name);
                struct stat status {};
                lstat (child.getFullPathName().toRawUTF8(), &status);
                juce::String bytes = S_ISREG (status.st_mode) ? juce::String (juce::String::toHexString (hashOf (child))) : juce::String ("(not a file)");
                found[child.getFullPathName()] = bytes;
                if (S_ISDIR (status.st_mode) && ! S_ISLNK (status.st_mode))
                    collect (child, found);
            }
            closedir (directory);
        }

        static juce::int64 hashOf (const juce::File& file)
        {
            juce::MemoryBlock data;
            file.loadFileAsData (data);
            return (juce::int64) juce::DefaultHashFunctions::generateHash (data.toString(), std::numeric_limits<int>::max())
                 ^ (juce::int64) data.getSize() << 32;
        }
    };

    //==============================================================================
    // How each file argument is given a path, and the output a successful run then writes
    // (empty where it writes none). Outputs may replace what is there; an input never.
    struct Recipe
    {
        std::function<juce::StringArray (const Fixture&, const juce::String& path)> arguments;
        std::function<juce::String (const Fixture&, const juce::String& path)> writes;
        // Whether the fixture's files are inputs of the run. A picture has none: whatever regular
        // file its target names, it replaces, as a picture replaces an older one.
        bool readsTheFixture = true;
    };

    const std::map<std::string, Recipe>& recipes()
    {
        static const std::map<std::string, Recipe> table {
            { "measure ", { [] (const Fixture&, const juce::String& p) { return juce::StringArray { "measure", p }; },
                            [] (const Fixture&, const juce::String&) { return juce::String(); } } },
            { "measure --csv", { [] (const Fixture& f, const juce::String& p) { return juce::StringArray { "measure", "--csv", p, f.input.getFullPathName() }; },
                                 [] (const Fixture&, const juce::String& p) { return p; } } },
            { "process ", { [] (const Fixture& f, const juce::String& p) { return juce::StringArray { "process", "-q", p, "-o", f.output.getFullPathName() }; },
                            [] (const Fixture& f, const juce::String&) { return f.output.getFullPathName(); } } },
            { "process -o", { [] (const Fixture& f, const juce::String& p) { return juce::StringArray { "process", "-q", f.input.getFullPathName(), "-o", p, "--overwrite" }; },
                              [] (const Fixture&, const juce::String& p) { return p; } } },
            { "process --out-dir", { [] (const Fixture& f, const juce::String& p) { return juce::StringArray { "process", "-q", f.input.getFullPathName(), "--out-dir", p, "--overwrite" }; },
                                     [] (const Fixture&, const juce::String& p) { return p + "/in.wav"; } } },
            { "process --state", { [] (const Fixture& f, const juce::String& p) { return juce::StringArray { "process", "-q", f.input.getFullPathName(), "-o", f.output.getFullPathName(), "--state", p }; },
                                   [] (const Fixture& f, const juce::String&) { return f.output.getFullPathName(); } } },
            { "example ", { [] (const Fixture&, const juce::String& p) { return juce::StringArray { "example", p, "--seconds", "1" }; },
                            [] (const Fixture&, const juce::String& p) { return p; }, false } },
            { "screenshot ", { [] (const Fixture&, const juce::String& p) { return juce::StringArray { "screenshot", p, "--seconds", "0" }; },
                               [] (const Fixture&, const juce::String& p) { return p; }, false } },
        };
        return table;
    }

    //==============================================================================
    // What a run must end with: its exit status and a part of its message. `exitStatus` -1: the
    // case does not apply to the role (said why in `message`).
    struct Outcome
    {
        int exitStatus;
        const char* message;
    };

    constexpr Outcome notApplicable (const char* why) { return { -1, why }; }

    struct HostilePath
    {
        const char* name;
        // Makes the path in the fixture for a role; returns it.
        std::function<juce::String (Fixture&, Role)> make;
        Outcome audioInput, textInput, output, outputFolder;
        bool asUnprivilegedUser = false;

        Outcome forRole (Role role) const
        {
            switch (role)
            {
                case Role::audioInput:   return audioInput;
                // A setting is refused before any audio is read: a usage error.
                case Role::textInput:    return textInput;
                case Role::output:       return output;
                case Role::outputFolder: return outputFolder;
            }
            return notApplicable ("no such role");
        }
    };

    juce::String makeDevice (Fixture& f)
    {
        // An endless device, as /dev/zero: reading it to its end never ends, and writing to it
        // would throw the output away. Made with mknod where allowed, else a link to the real one.
        const auto path = f.path ("zero.wav");
        if (mknod (path.toRawUTF8(), S_IFCHR | 0666, makedev (1, 5)) != 0)
            symlink ("/dev/zero", path.toRawUTF8());
        return path;
    }

    juce::String makeLocked (Fixture& f, Role role)
    {
        if (role == Role::audioInput || role == Role::textInput)
        {
            const auto path = f.path ("secret.wav");
            f.input.copyFileTo (juce::File (path));
            chmod (path.toRawUTF8(), 0);
            return path;
        }
        const auto folder = f.path ("locked");
        juce::File (folder).createDirectory();
        chmod (folder.toRawUTF8(), 0555);
        return role == Role::outputFolder ? folder : folder + "/out.wav";
    }

    juce::String makeLongName (Fixture& f, Role role)
    {
        // 250 bytes: a hidden partial file beside it, named after it, would pass 255.
        const auto path = f.path (juce::String::repeatedString ("n", 246) + ".wav");
        if (role == Role::audioInput)
            f.input.copyFileTo (juce::File (path));
        if (role == Role::textInput)
            f.state.copyFileTo (juce::File (path));
        return path;
    }

    const std::vector<HostilePath>& hostilePaths()
    {
        static const std::vector<HostilePath> table {
            { "a symbolic link to an input",
              [] (Fixture& f, Role) { symlink ("in.wav", f.path ("link.wav").toRawUTF8()); return f.path ("link.wav"); },
              { 0, "" }, { 2, "is longer than 4096 bytes" }, { 1, "is an input; an input is never written over" }, { 2, "is not a folder" } },
            { "a hard link to an input",
              [] (Fixture& f, Role) { link (f.input.getFullPathName().toRawUTF8(), f.path ("hard.wav").toRawUTF8()); return f.path ("hard.wav"); },
              { 0, "" }, { 2, "is longer than 4096 bytes" }, { 1, "is an input; an input is never written over" }, { 2, "is not a folder" } },
            { "an input through ./",
              [] (Fixture& f, Role role) { return role == Role::outputFolder ? f.path (".") : f.path ("./in.wav"); },
              { 0, "" }, { 2, "is longer than 4096 bytes" }, { 1, "is an input; an input is never written over" }, { 1, "is an input; an input is never written over" } },
            { "an input through ..",
              [] (Fixture& f, Role role) { return role == Role::outputFolder ? f.path ("sub/..") : f.path ("sub/../in.wav"); },
              { 0, "" }, { 2, "is longer than 4096 bytes" }, { 1, "is an input; an input is never written over" }, { 1, "is an input; an input is never written over" } },
            { "an input through a link to its folder",
              [] (Fixture& f, Role role) { symlink (".", f.path ("here").toRawUTF8()); return role == Role::outputFolder ? f.path ("here") : f.path ("here/in.wav"); },
              { 0, "" }, { 2, "is longer than 4096 bytes" }, { 1, "is an input; an input is never written over" }, { 1, "is an input; an input is never written over" } },
            { "a folder with a file in it",
              [] (Fixture& f, Role) { juce::File (f.path ("full.wav")).createDirectory(); juce::File (f.path ("full.wav/keep.txt")).replaceWithText ("kept"); return f.path ("full.wav"); },
              { 1, "is a directory" }, { 2, "is a directory" }, { 1, "is a directory" }, { 0, "" } },
            { "an empty folder",
              [] (Fixture& f, Role) { juce::File (f.path ("empty.wav")).createDirectory(); return f.path ("empty.wav"); },
              { 1, "is a directory" }, { 2, "is a directory" }, { 1, "is a directory" }, { 0, "" } },
            { "a FIFO without a writer",
              [] (Fixture& f, Role) { mkfifo (f.path ("fifo.wav").toRawUTF8(), 0666); return f.path ("fifo.wav"); },
              { 1, "is a FIFO" }, { 2, "is a FIFO" }, { 1, "is not a regular file" }, { 2, "is not a folder" } },
            { "a device node",
              [] (Fixture& f, Role) { return makeDevice (f); },
              { 1, "is a device" }, { 2, "is a device" }, { 1, "is not a regular file" }, { 2, "is not a folder" } },
            { "a dangling symbolic link",
              [] (Fixture& f, Role) { symlink ("nowhere.wav", f.path ("dangling.wav").toRawUTF8()); return f.path ("dangling.wav"); },
              { 1, "no such file" }, { 2, "no such file" }, { 1, "is a symbolic link to nothing" }, { 2, "is not a folder" } },
            { "an empty file",
              [] (Fixture& f, Role) { juce::File (f.path ("empty-file.wav")).create(); return f.path ("empty-file.wav"); },
              { 1, "is empty" }, { 2, "is empty" }, { 0, "" }, { 2, "is not a folder" } },
            { "a text that starts with a zero byte",
              [] (Fixture& f, Role) { const char text[] = "\0<zel_palnor/>"; juce::File (f.path ("zero-byte.wav")).replaceWithData (text, sizeof (text) - 1); return f.path ("zero-byte.wav"); },
              { 1, "is not an audio file" }, { 2, "is not a state text" }, notApplicable ("replaced like any regular file"), notApplicable ("a file, not a folder: as the empty file") },
            { "a folder or file that may not be written or read",
              [] (Fixture& f, Role role) { return makeLocked (f, role); },
              { 1, "permission denied" }, { 2, "permission denied" }, { 1, "permission denied" }, { 1, "permission denied" }, true },
            { "a name whose hidden twin is too long",
              [] (Fixture& f, Role role) { return makeLongName (f, role); },
              { 0, "" }, { 0, "" }, { 0, "" }, notApplicable ("the outputs take the inputs' names") },
        };
        return table;
    }

    bool runningAsRoot() { return geteuid() == 0; }

    CommandRun runAs (const juce::StringArray& arguments, const Fixture& f, bool unprivileged)
    {
        if (! unprivileged || ! runningAsRoot())
            return runPalnor (arguments, f.scratch);
        // Root may write anywhere: the run goes as "nobody", who must reach the folder.
        chmod (f.scratch.directory.getFullPathName().toRawUTF8(), 0777);
        juce::ChildProcess child;
        juce::StringArray command { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", PALNOR_CLI };
        command.addArray (arguments);
        if (! child.start (command, juce::ChildProcess::wantStdErr | juce::ChildProcess::wantStdOut))
            return { -1, {}, "could not start" };
        const auto text = child.readAllProcessOutput();
        child.waitForProcessToFinish (120000);
        return { (int) child.getExitCode(), {}, text };
    }

    // Runs one case and checks everything it must leave as it was.
    // The path with links, "." and ".." resolved, as the folder listing names it.
    juce::String canonical (const juce::String& path)
    {
        char* resolved = realpath (path.toRawUTF8(), nullptr);
        if (resolved == nullptr)
            return path;
        const juce::String result (resolved);
        std::free (resolved);
        return result;
    }

    void check (const FileArgument& argument, const Recipe& recipe, const HostilePath& hostile, Outcome expected,
                const std::function<juce::String (Fixture&)>& makeOverride = {}, const std::function<void()>& beforeCleanup = {})
    {
        if (! recipe.readsTheFixture && juce::String (expected.message).startsWith ("is an input"))
            expected = { 0, "" };

        Fixture f;
        const auto path = makeOverride ? makeOverride (f) : hostile.make (f, argument.role);
        const auto before = f.contents();
        const auto arguments = recipe.arguments (f, path);
        const auto result = runAs (arguments, f, hostile.asUnprivilegedUser);
        chmod (f.path ("locked").toRawUTF8(), 0755);
        auto after = f.contents();

        SCOPED_TRACE (arguments.joinIntoString (" "));
        EXPECT_EQ (result.exitCode, expected.exitStatus) << result.err;
        EXPECT_TRUE (result.err.contains (expected.message)) << "expected \"" << expected.message << "\" in: " << result.err;
        if (expected.exitStatus == 0)
            EXPECT_TRUE (result.err.isEmpty()) << result.err;

        // The intended output, and only that, may be new or replaced; with a failure nothing is.
        const auto written = expected.exitStatus == 0 ? recipe.writes (f, path) : juce::String();
        auto expectedAfter = before;
        if (written.isNotEmpty())
        {
            const auto resolved = canonical (written);
            EXPECT_TRUE (juce::File (resolved).existsAsFile()) << written;
            after.erase (resolved);
            expectedAfter.erase (resolved);
        }
        EXPECT_EQ (after, expectedAfter);
        if (beforeCleanup)
            beforeCleanup();
    }

    std::string keyOf (const FileArgument& argument)
    {
        return std::string (argument.command) + " " + argument.option;
    }
}

TEST (HostilePaths, everyFileArgumentOfEveryCommandHasItsCase)
{
    for (const auto& argument : allFileArguments())
        EXPECT_EQ (recipes().count (keyOf (argument)), 1u)
            << "'" << keyOf (argument) << "' names a file but has no case in this table: add how to give it a path";
}

TEST (HostilePaths, noFileArgumentDestroysLeavesBehindOrHidesTheReason)
{
    for (const auto& argument : allFileArguments())
    {
        const auto recipe = recipes().find (keyOf (argument));
        if (recipe == recipes().end())
            continue; // reported by the test above
        for (const auto& hostile : hostilePaths())
        {
            const auto expected = hostile.forRole (argument.role);
            if (expected.exitStatus < 0)
                continue;
            SCOPED_TRACE (keyOf (argument) + ": " + hostile.name);
            check (argument, recipe->second, hostile, expected);
        }
    }
}

// A real full disk: a small file system filled to the last block, where even the first byte of
// an output cannot go. Mounting needs root; the writer's own tests cover a full disk through its
// write seam everywhere.
TEST (HostilePaths, aFullDiskFailsEveryOutputAndLeavesNothing)
{
    if (! runningAsRoot())
        GTEST_SKIP() << "mounting a small file system needs root";

    const HostilePath fullDisk { "a full disk", {}, {}, {}, { 1, "disk full" }, { 1, "disk full" } };
    for (const auto& argument : allFileArguments())
    {
        if (argument.role != Role::output && argument.role != Role::outputFolder)
            continue;
        SCOPED_TRACE (keyOf (argument));
        std::string mountPoint;
        check (argument, recipes().at (keyOf (argument)), fullDisk, fullDisk.forRole (argument.role),
               [&] (Fixture& f)
               {
                   const auto disk = f.path ("disk");
                   juce::File (disk).createDirectory();
                   mountPoint = disk.toStdString();
                   EXPECT_EQ (mount ("palnor-test", disk.toRawUTF8(), "tmpfs", 0, "size=64k"), 0);
                   // Filled to the last byte, so that nothing more fits; the filler is part of
                   // what must stay.
                   const auto descriptor = ::open ((disk + "/filler").toRawUTF8(), O_WRONLY | O_CREAT, 0644);
                   const char block[4096] = {};
                   while (::write (descriptor, block, sizeof (block)) > 0) {}
                   ::close (descriptor);
                   return argument.role == Role::outputFolder ? disk : disk + "/out.wav";
               },
               [&] { umount2 (mountPoint.c_str(), MNT_DETACH); });
    }
}
