/*
 * Exercises ReplacingFileWriter::write directly, on a fresh temporary folder per test. The cases
 * cover a replaced file keeping its mode, a write through a symbolic link, refusals with a reason,
 * and a full disk simulated through the WriteCall parameter. namesInFolder lists every entry
 * afterwards, so a test fails if any extra file is left behind.
 */
#include "cli/ReplacingFileWriter.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

// How the screenshot reaches the disk: never replacing what is not a regular file, never leaving
// a partial file, and saying why when it cannot.
namespace
{
    // writeNew passes sizeof minus one, so the terminating NUL is not written and the file
    // compares equal to the string.
    const char newContent[] = "the new picture";

    struct ScreenshotWrite : public testing::Test
    {
        juce::File folder = juce::File::createTempFile ("screenshot-write");

        void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
        void TearDown() override { folder.deleteRecursively(); }

        juce::Result writeNew (const juce::File& target, ReplacingFileWriter::WriteCall call = nullptr)
        {
            return ReplacingFileWriter::write (target, newContent, sizeof (newContent) - 1, call);
        }

        // Every name in the folder, hidden ones included: nothing of ours may be left behind.
        juce::StringArray namesInFolder() const
        {
            juce::StringArray names;
            for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
                names.add (entry.getFile().getFileName());
            // Sorted case-sensitively, so the comparison does not depend on the order in which the
            // directory is listed.
            names.sort (false);
            return names;
        }
    };

    // Writes a little, then fails as a full disk does.
    ssize_t writeUntilDiskFull (int descriptor, const void* data, size_t size)
    {
        // Stands in for write(2). Each call writes at most four bytes, and once the file offset
        // reaches four it fails with ENOSPC. For the 15-byte content, the first call writes four
        // bytes and the second returns -1.
        static constexpr size_t roomLeft = 4;
        if (lseek (descriptor, 0, SEEK_CUR) >= (off_t) roomLeft)
        {
            errno = ENOSPC;
            return -1;
        }
        return ::write (descriptor, data, std::min (size, roomLeft));
    }
}

TEST_F (ScreenshotWrite, ReplacesARegularFileWholeAndKeepsItsPermissions)
{
    const auto target = folder.getChildFile ("shot.png");
    ASSERT_TRUE (target.replaceWithText ("an older picture that is longer than the new one"));
    // Mode 0640 differs from what a newly created file usually gets, so keeping it proves the mode
    // was carried over.
    ASSERT_EQ (chmod (target.getFullPathName().toRawUTF8(), 0640), 0);

    ASSERT_TRUE (writeNew (target).wasOk());
    EXPECT_EQ (target.loadFileAsString(), newContent);
    struct stat status {};
    ASSERT_EQ (stat (target.getFullPathName().toRawUTF8(), &status), 0);
    // The 07777 mask drops the file-type bits and keeps only the permission bits.
    EXPECT_EQ (status.st_mode & 07777, 0640u);
    EXPECT_EQ (namesInFolder(), juce::StringArray ("shot.png"));
}

TEST_F (ScreenshotWrite, WritesThroughASymbolicLinkAndKeepsTheLink)
{
    const auto picture = folder.getChildFile ("picture.png");
    const auto link = folder.getChildFile ("link.png");
    ASSERT_TRUE (picture.replaceWithText ("old"));
    // The link target is relative, so it resolves to picture.png inside the same folder.
    ASSERT_EQ (symlink ("picture.png", link.getFullPathName().toRawUTF8()), 0);

    ASSERT_TRUE (writeNew (link).wasOk());
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (picture.loadFileAsString(), newContent);
    EXPECT_EQ (namesInFolder(), juce::StringArray ("link.png", "picture.png"));
}

TEST_F (ScreenshotWrite, RefusesWhatItMustNotReplaceAndSaysWhy)
{
    const auto emptyFolder = folder.getChildFile ("empty");
    const auto fullFolder = folder.getChildFile ("full");
    const auto pipe = folder.getChildFile ("pipe");
    ASSERT_TRUE (emptyFolder.createDirectory());
    ASSERT_TRUE (fullFolder.createDirectory());
    ASSERT_TRUE (fullFolder.getChildFile ("keep.txt").replaceWithText ("kept"));
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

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

    EXPECT_TRUE (emptyFolder.isDirectory());
    EXPECT_EQ (fullFolder.getChildFile ("keep.txt").loadFileAsString(), "kept");
    struct stat status {};
    ASSERT_EQ (lstat (pipe.getFullPathName().toRawUTF8(), &status), 0);
    EXPECT_TRUE (S_ISFIFO (status.st_mode));
    // The writer must not create the missing parent folder on its way to failing.
    EXPECT_FALSE (folder.getChildFile ("missing").exists());
    EXPECT_EQ (namesInFolder(), juce::StringArray ("empty", "full", "pipe"));
}

TEST_F (ScreenshotWrite, AFullDiskLeavesTheOldFileAndNoPartialOne)
{
    const auto existing = folder.getChildFile ("shot.png");
    ASSERT_TRUE (existing.replaceWithText ("the older picture"));

    for (const auto& target : { existing, folder.getChildFile ("new.png") })
    {
        const auto result = writeNew (target, writeUntilDiskFull);
        EXPECT_TRUE (result.failed());
        // Both an existing target and a new one must fail with exactly "disk full" as the message.
        EXPECT_EQ (result.getErrorMessage(), "disk full");
    }
    EXPECT_EQ (existing.loadFileAsString(), "the older picture");
    // Only shot.png, holding its old text: no new.png and no partial file.
    EXPECT_EQ (namesInFolder(), juce::StringArray ("shot.png"));
}
