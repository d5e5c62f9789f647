/*
 * Tests OutputFile, the writer of user-named output files, each inside a fresh temporary folder
 * that SetUp creates and TearDown deletes. Most tests go through writeNew, which turns on
 * replacing, passes an optional write call and the identities of the inputs, and writes the fixed
 * content with OutputFile::writeWhole. After each write, namesInFolder checks that no partial file
 * was left next to the target. The cases cover replacing a file, writing through links, refusing
 * with a reason, a full disk, protecting inputs, very long names, and removing partial files after
 * a killed or interrupted run.
 */
#include "cli/OutputFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <memory>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The one writer of the files a user names: never replacing what is not a regular file or an
// input, never leaving a partial file, and saying why when it cannot.
namespace
{
    // Written without its terminating NUL, so a target that was written correctly reads back as
    // exactly these 15 characters.
    const char newContent[] = "the new picture";

    struct OutputFileTest : public testing::Test
    {
        // createTempFile only picks an unused name; SetUp is what turns it into a directory, and
        // the test stops if that fails.
        juce::File folder = juce::File::createTempFile ("output-file");

        void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
        void TearDown() override { folder.deleteRecursively(); }

        // A null call keeps the writer's own write; a non-null one replaces every write of the
        // data, which lets a test make writes fail.
        juce::Result writeNew (const juce::File& target, OutputFile::WriteCall call = nullptr, std::vector<UserFiles::Identity> inputs = {})
        {
            OutputFile::Rules rules;
            rules.replaceExisting = true;
            rules.writeCall = call;
            rules.inputs = std::move (inputs);
            // The size minus one drops the NUL of the char array.
            return OutputFile::writeWhole (target.getFullPathName().toStdString(), newContent, sizeof (newContent) - 1, rules);
        }

        // Every name in the folder, hidden ones included: nothing of ours may be left behind.
        juce::StringArray namesInFolder() const
        {
            juce::StringArray names;
            for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
                names.add (entry.getFile().getFileName());
            // A case-sensitive sort, so each expected list only needs to be written in sorted
            // order.
            names.sort (false);
            return names;
        }
    };

    // Writes a little, then fails as a full disk does.
    ssize_t writeUntilDiskFull (int descriptor, const void* data, size_t size)
    {
        static constexpr size_t roomLeft = 4;
        // The file offset stands for the space already used: with 15 bytes to write, the first
        // call writes min(15, 4) = 4, and the next call sees offset 4 and fails with ENOSPC, so a
        // writer has to retry short writes before it can report the failure.
        if (lseek (descriptor, 0, SEEK_CUR) >= (off_t) roomLeft)
        {
            errno = ENOSPC;
            return -1;
        }
        return ::write (descriptor, data, std::min (size, roomLeft));
    }
}

// An old content longer than the new one checks that the replacement is truncated to the new
// length.
TEST_F (OutputFileTest, ReplacesARegularFileWholeAndKeepsItsPermissions)
{
    const auto target = folder.getChildFile ("shot.png");
    ASSERT_TRUE (target.replaceWithText ("an older picture that is longer than the new one"));
    ASSERT_EQ (chmod (target.getFullPathName().toRawUTF8(), 0640), 0);

    ASSERT_TRUE (writeNew (target).wasOk());
    EXPECT_EQ (target.loadFileAsString(), newContent);
    struct stat status {};
    ASSERT_EQ (stat (target.getFullPathName().toRawUTF8(), &status), 0);
    // Only the permission bits are compared, so the file-type bits in st_mode do not matter.
    EXPECT_EQ (status.st_mode & 07777, 0640u);
    EXPECT_EQ (namesInFolder(), juce::StringArray ("shot.png"));
}

// A relative symlink: the writer must change the file it points at and keep the link itself as a
// link.
TEST_F (OutputFileTest, WritesThroughASymbolicLinkAndKeepsTheLink)
{
    const auto picture = folder.getChildFile ("picture.png");
    const auto link = folder.getChildFile ("link.png");
    ASSERT_TRUE (picture.replaceWithText ("old"));
    ASSERT_EQ (symlink ("picture.png", link.getFullPathName().toRawUTF8()), 0);

    ASSERT_TRUE (writeNew (link).wasOk());
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (picture.loadFileAsString(), newContent);
    EXPECT_EQ (namesInFolder(), juce::StringArray ("link.png", "picture.png"));
}

TEST_F (OutputFileTest, RefusesWhatItMustNotReplaceAndSaysWhy)
{
    const auto emptyFolder = folder.getChildFile ("empty");
    const auto fullFolder = folder.getChildFile ("full");
    const auto pipe = folder.getChildFile ("pipe");
    ASSERT_TRUE (emptyFolder.createDirectory());
    ASSERT_TRUE (fullFolder.createDirectory());
    ASSERT_TRUE (fullFolder.getChildFile ("keep.txt").replaceWithText ("kept"));
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    // Each reason only has to appear somewhere in the error message; the missing case has a folder
    // that does not exist in its path.
    const struct { juce::File target; const char* reason; } cases[] = {
        { emptyFolder, "is a directory" },
        { fullFolder, "is a directory" },
        { pipe, "is not a regular file" },
        { folder.getChildFile ("missing/shot.png"), "does not exist" },
    };
    for (const auto& c : cases)
    {
        const auto result = writeNew (c.target);
        EXPECT_TRUE (result.failed()) << c.target.getFullPathName();
        EXPECT_TRUE (result.getErrorMessage().contains (c.reason)) << result.getErrorMessage();
    }

    // Refusing must change nothing: neither folder is touched, the fifo stays a fifo, and the
    // missing folder is not created.
    EXPECT_TRUE (emptyFolder.isDirectory());
    EXPECT_EQ (fullFolder.getChildFile ("keep.txt").loadFileAsString(), "kept");
    struct stat status {};
    ASSERT_EQ (lstat (pipe.getFullPathName().toRawUTF8(), &status), 0);
    EXPECT_TRUE (S_ISFIFO (status.st_mode));
    EXPECT_FALSE (folder.getChildFile ("missing").exists());
    EXPECT_EQ (namesInFolder(), juce::StringArray ("empty", "full", "pipe"));
}

TEST_F (OutputFileTest, AFullDiskLeavesTheOldFileAndNoPartialOne)
{
    const auto existing = folder.getChildFile ("shot.png");
    ASSERT_TRUE (existing.replaceWithText ("the older picture"));

    // Both an existing target and a new one must fail with the same message; the new one must not
    // appear at all.
    for (const auto& target : { existing, folder.getChildFile ("new.png") })
    {
        const auto result = writeNew (target, writeUntilDiskFull);
        EXPECT_TRUE (result.failed());
        EXPECT_EQ (result.getErrorMessage(), "disk full");
    }
    EXPECT_EQ (existing.loadFileAsString(), "the older picture");
    EXPECT_EQ (namesInFolder(), juce::StringArray ("shot.png"));
}

TEST_F (OutputFileTest, NeverWritesOverAnInputByAnyPathThatReachesIt)
{
    const auto input = folder.getChildFile ("in.wav");
    ASSERT_TRUE (input.replaceWithText ("the input"));
    // A symlink, a hard link, dot segments and a symlinked folder all reach the same file, so the
    // check must follow the file itself and not how its path is spelled.
    const auto inputIdentity = UserFiles::identify (input.getFullPathName().toStdString());
    ASSERT_TRUE (inputIdentity.has_value());
    ASSERT_EQ (symlink ("in.wav", folder.getChildFile ("symlink.wav").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (link (input.getFullPathName().toRawUTF8(), folder.getChildFile ("hardlink.wav").getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory());
    ASSERT_EQ (symlink (".", folder.getChildFile ("here").getFullPathName().toRawUTF8()), 0);

    for (const auto* path : { "in.wav", "symlink.wav", "hardlink.wav", "sub/../in.wav", "./in.wav", "here/in.wav", "here/here/hardlink.wav" })
    {
        const auto target = folder.getFullPathName() + "/" + path;
        const auto result = writeNew (juce::File (target), nullptr, { *inputIdentity });
        EXPECT_TRUE (result.failed()) << path;
        EXPECT_EQ (result.getErrorMessage(), "is an input; an input is never written over") << path;
    }
    EXPECT_EQ (input.loadFileAsString(), "the input");
    EXPECT_EQ (namesInFolder(), juce::StringArray ("hardlink.wav", "here", "in.wav", "sub", "symlink.wav"));
}

// 246 n's plus ".wav" is 250 bytes; adding a dot, ".palnor-", a process id and ".part" would pass
// 255, so the partial file's name has to be shortened.
TEST_F (OutputFileTest, ANameWhoseHiddenTwinWouldBeTooLongIsStillWritten)
{
    // 250 bytes: the partial file's name would pass the file system's 255 if it were kept whole.
    const auto target = folder.getChildFile (juce::String::repeatedString ("n", 246) + ".wav");
    ASSERT_TRUE (writeNew (target).wasOk());
    EXPECT_EQ (target.loadFileAsString(), newContent);
    EXPECT_EQ (namesInFolder(), juce::StringArray (target.getFileName()));
}

TEST_F (OutputFileTest, APartialFileOfAKilledRunIsRemovedByTheNextAndNothingElse)
{
    // A process id that is not running: a child that has ended and been reaped.
    const auto child = fork();
    if (child == 0)
        _exit (0);
    ASSERT_GT (child, 0);
    waitpid (child, nullptr, 0);
    const auto dead = juce::String (child);
    // The test process's parent is still running, so its id marks a partial file that is still in
    // use.
    const auto living = juce::String ((int) getppid());

    // Two adjacent literals joined together: a hidden name, then the target name, ".palnor-", a
    // dead process id, a number, and ".part".
    const juce::StringArray left { "." "song.wav.palnor-" + dead + "-3.part" };
    const juce::StringArray kept {
        ".song.wav.palnor-" + living + "-0.part",   // another run is still writing it
        ".song.wav.palnor-" + dead + "-x.part",      // not our pattern
        "song.wav.palnor-" + dead + "-1.part",       // not hidden
        ".notes.palnor-" + dead + "-1.partial",      // not our ending
    };
    for (const auto& name : left)
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("left by a killed run"));
    for (const auto& name : kept)
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("someone's"));
    // A folder with our pattern is not ours to remove.
    ASSERT_TRUE (folder.getChildFile (".dir.palnor-" + dead + "-2.part").createDirectory());

    // Writing any file in the folder is what triggers the cleanup of partial files left by dead
    // runs.
    ASSERT_TRUE (writeNew (folder.getChildFile ("other.wav")).wasOk());

    auto expected = kept;
    expected.add (".dir.palnor-" + dead + "-2.part");
    expected.add ("other.wav");
    expected.sort (false);
    EXPECT_EQ (namesInFolder(), expected);
}

// More files in flight than any fixed table would hold: an interruption removes every partial.
TEST_F (OutputFileTest, AnInterruptionRemovesEveryPartialFileHoweverManyAreOpen)
{
    const auto path = folder.getFullPathName().toStdString();
    // Runs in a child process. The open-file limit is raised to the hard maximum so that 1100
    // files can stay open, and exit code 3 fails the expectation if any file cannot be opened.
    EXPECT_EXIT (
        {
            rlimit files {};
            getrlimit (RLIMIT_NOFILE, &files);
            files.rlim_cur = files.rlim_max;
            setrlimit (RLIMIT_NOFILE, &files);
            std::vector<std::unique_ptr<OutputFile>> open;
            for (int i = 0; i < 1100; ++i)
            {
                open.push_back (std::make_unique<OutputFile> (path + "/out" + std::to_string (i) + ".wav", OutputFile::Rules {}));
                if (! open.back()->isOpen())
                    _exit (3);
            }
            raise (SIGINT);
        },
        testing::KilledBySignal (SIGINT), "");
    // After the interruption, none of the 1100 partial files remains and no target was created.
    EXPECT_EQ (namesInFolder(), juce::StringArray());
}
