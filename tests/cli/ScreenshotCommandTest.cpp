/*
 * Runs the built palnor command line as a child process with its screenshot subcommand and checks
 * what it leaves behind. The first tests load the PNG and compare its size and a few sample pixels
 * with fixed colours, then feed bad argument lists and expect exit status 2 with a usage or
 * prefixed message. The ScreenshotCommandTarget fixture gives each remaining test a fresh
 * temporary folder and, through shoot, asks for a zero-second picture at a chosen path. Those
 * tests expect exit status 1 with a one-line reason, and a target folder left exactly as it was.
 */
#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // `asUser`: the program runs as the unprivileged user "nobody" (for root, to whom every
    // permission is granted).
    int runCli (const juce::StringArray& arguments, juce::String* output = nullptr, bool asUser = false)
    {
        // Runs the program, optionally prefixed by setpriv, and returns its exit code; a failed
        // start returns -1, which no test expects, so it shows up as a mismatch rather than a
        // crash.
        juce::ChildProcess child;
        juce::StringArray command;
        if (asUser)
            command.addArray ({ "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" });
        command.add (PALNOR_CLI);
        command.addArray (arguments);
        // Both flags are passed, so stdout and stderr arrive together in one text; callers search
        // it for either kind of message.
        if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return -1;
        // The output is read to its end before the wait, so the exit code is taken only after the
        // child has closed its output.
        const auto text = child.readAllProcessOutput();
        if (output != nullptr)
            *output = text;
        child.waitForProcessToFinish (60000);
        return (int) child.getExitCode();
    }

    // Exact ARGB match, alpha included, scanning the rectangle row by row; an empty rectangle
    // returns false.
    bool anyPixelIn (const juce::Image& image, juce::Rectangle<int> area, juce::uint32 argb)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y).getARGB() == argb)
                    return true;

        return false;
    }
}

TEST (ScreenshotCommand, WritesThePictureOfTheWindowAsPng)
{
    const juce::TemporaryFile picture (".png");
    // ASSERT rather than EXPECT, so a failed run stops the test before it tries to load a picture
    // that was never written.
    ASSERT_EQ (runCli ({ "screenshot", picture.getFile().getFullPathName(), "--seconds", "0.5" }), 0);

    const auto image = juce::ImageFileFormat::loadFrom (picture.getFile());
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 900);
    EXPECT_EQ (image.getHeight(), 520);
    // The knob panel and the level column in their own colours; the meter moved: its top light is lit.
    EXPECT_EQ (image.getPixelAt (5, 60).getARGB(), 0xff2e3138u);
    EXPECT_EQ (image.getPixelAt (825, 127).getARGB(), 0xfff02814u);
    // The loudness view by default: its button lit, the envelope button dark.
    EXPECT_EQ (image.getPixelAt (456, 476).getARGB(), 0xffba60c0u);
    EXPECT_EQ (image.getPixelAt (522, 476).getARGB(), 0xff222328u);
}

TEST (ScreenshotCommand, ViewOptionShowsTheWaveformView)
{
    const juce::TemporaryFile picture (".png");
    // The same short run as the default test, so any difference in the checked pixels comes from
    // the view option alone.
    ASSERT_EQ (runCli ({ "screenshot", picture.getFile().getFullPathName(), "--seconds", "0.5",
                         "--view", "envelope" }), 0);

    const auto image = juce::ImageFileFormat::loadFrom (picture.getFile());
    ASSERT_TRUE (image.isValid());
    // ENVELOPE lit in purple, LOUDNESS dark; the waveform view's green -15 dB floor line runs
    // along the bottom of the view (the loudness view has no green).
    EXPECT_EQ (image.getPixelAt (522, 476).getARGB(), 0xffba60c0u);
    EXPECT_EQ (image.getPixelAt (456, 476).getARGB(), 0xff222328u);
    // The rectangle {600, 458, 20, 8} covers x 600 to 619 and y 458 to 465, so any single green
    // pixel in it passes.
    EXPECT_TRUE (anyPixelIn (image, { 600, 458, 20, 8 }, 0xff329e32u));
    // The limiter worked on the loud programme: the history holds peak bars.
    EXPECT_TRUE (anyPixelIn (image, { 600, 58, 198, 404 }, 0xff50505du));
}

TEST (ScreenshotCommand, RefusesBadArguments)
{
    // Covers a missing path, a non-numeric and a negative duration, two paths, an unknown view
    // name and a view option with no value.
    const juce::StringArray bad[] = {
        { "screenshot" }, { "screenshot", "a.png", "--seconds", "soon" },
        { "screenshot", "a.png", "--seconds", "-1" }, { "screenshot", "a.png", "b.png" },
        { "screenshot", "a.png", "--view", "spectrum" }, { "screenshot", "a.png", "--view" },
    };
    for (const auto& arguments : bad)
    {
        juce::String output;
        EXPECT_EQ (runCli (arguments, &output), 2) << arguments.joinIntoString (" ");
        EXPECT_TRUE (output.contains ("Usage: palnor screenshot") || output.contains ("palnor screenshot:"))
            << output;
    }
}

namespace
{
    struct ScreenshotCommandTarget : public testing::Test
    {
        // createTempFile only picks an unused name; SetUp turns it into the directory.
        juce::File folder = juce::File::createTempFile ("screenshot-target");

        void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
        void TearDown() override
        {
            // Gives the owner full access to the folder again before the recursive delete,
            // whatever mode a test left on it.
            chmod (folder.getFullPathName().toRawUTF8(), 0700);
            folder.deleteRecursively();
        }

        // Exit status and the one line of reason, for a picture of no seconds at `target`.
        std::pair<int, juce::String> shoot (const juce::File& target, bool asUser = false)
        {
            juce::String output;
            // Zero seconds keeps each run short, because these tests only look at how the file is
            // written.
            const auto status = runCli ({ "screenshot", target.getFullPathName(), "--seconds", "0" }, &output, asUser);
            // Trimmed, so the startsWith and endsWith checks are not thrown off by a trailing
            // newline.
            return { status, output.trim() };
        }

        int entriesInFolder() const
        {
            return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories);
        }
    };
}

TEST_F (ScreenshotCommandTarget, NeverReplacesADirectoryOrAPipeAndSaysWhy)
{
    const auto emptyFolder = folder.getChildFile ("empty");
    const auto fullFolder = folder.getChildFile ("full");
    const auto pipe = folder.getChildFile ("pipe");
    ASSERT_TRUE (emptyFolder.createDirectory());
    ASSERT_TRUE (fullFolder.createDirectory());
    ASSERT_TRUE (fullFolder.getChildFile ("keep.txt").replaceWithText ("kept"));
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    // Each reason starts with ": " because it follows the path in "cannot write <path>"; the last
    // case names a file in a folder that does not exist.
    const struct { juce::File target; const char* reason; } cases[] = {
        { emptyFolder, ": is a directory" },
        { fullFolder, ": is a directory" },
        { pipe, ": is not a regular file" },
        { folder.getChildFile ("missing/shot.png"), ": the folder " },
    };
    for (const auto& c : cases)
    {
        const auto [status, message] = shoot (c.target);
        EXPECT_EQ (status, 1) << c.target.getFullPathName();
        EXPECT_TRUE (message.startsWith ("palnor screenshot: cannot write " + c.target.getFullPathName()))
            << message;
        EXPECT_TRUE (message.contains (c.reason)) << message;
    }

    EXPECT_TRUE (emptyFolder.isDirectory());
    EXPECT_EQ (fullFolder.getChildFile ("keep.txt").loadFileAsString(), "kept");
    struct stat status {};
    ASSERT_EQ (lstat (pipe.getFullPathName().toRawUTF8(), &status), 0);
    EXPECT_TRUE (S_ISFIFO (status.st_mode));
    // Three entries are exactly empty, full and pipe, so the command created neither the missing
    // folder nor any stray file.
    EXPECT_EQ (entriesInFolder(), 3);
}

TEST_F (ScreenshotCommandTarget, ReplacesAnExistingPictureWhole)
{
    const auto target = folder.getChildFile ("shot.png");
    ASSERT_TRUE (target.replaceWithText ("an older picture"));

    EXPECT_EQ (shoot (target).first, 0);
    // A width of 900 shows the old text was replaced by a real picture; a single entry shows
    // nothing extra was left next to it.
    EXPECT_EQ (juce::ImageFileFormat::loadFrom (target).getWidth(), 900);
    EXPECT_EQ (entriesInFolder(), 1);
}

TEST_F (ScreenshotCommandTarget, SaysPermissionDeniedForAFolderItMayNotWriteIn)
{
    const auto readOnly = folder.getChildFile ("read-only");
    ASSERT_TRUE (readOnly.createDirectory());
    ASSERT_EQ (chmod (readOnly.getFullPathName().toRawUTF8(), 0555), 0);
    // "nobody" must reach the folder to be refused inside it.
    ASSERT_EQ (chmod (folder.getFullPathName().toRawUTF8(), 0755), 0);

    // Root gets every permission, so a read-only folder refuses nothing to it. As root the command
    // is therefore run under setpriv as another user; otherwise the current user already lacks
    // write access on mode 0555.
    const bool asUser = geteuid() == 0;
    // If that user cannot even run --help, the binary is out of its reach, and the test is skipped
    // rather than failed.
    if (asUser && runCli ({ "--help" }, nullptr, true) != 0)
        GTEST_SKIP() << "the user nobody cannot run " << PALNOR_CLI;

    const auto [status, message] = shoot (readOnly.getChildFile ("shot.png"), asUser);
    EXPECT_EQ (status, 1);
    EXPECT_TRUE (message.contains (": permission denied in the folder " + readOnly.getFullPathName())) << message;
    EXPECT_EQ (readOnly.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// A real full disk: a file system of 16 KiB, smaller than the picture. Mounting needs root with
// the right to mount; elsewhere the writer's own test covers a full disk through its write seam.
TEST_F (ScreenshotCommandTarget, OnAFullDiskSaysSoAndLeavesNoPartialPicture)
{
    const auto disk = folder.getChildFile ("disk");
    ASSERT_TRUE (disk.createDirectory());
    if (mount ("palnor-test", disk.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=16k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root with the right to mount)";

    const auto existing = disk.getChildFile ("old.png");
    ASSERT_TRUE (existing.replaceWithText ("the older picture"));
    // Every result is gathered before unmounting, because after the detach the path shows the
    // empty directory underneath instead of the small disk.
    const auto [status, message] = shoot (existing);
    const auto [newStatus, newMessage] = shoot (disk.getChildFile ("new.png"));
    const auto left = disk.getNumberOfChildFiles (juce::File::findFilesAndDirectories);
    const auto oldContent = existing.loadFileAsString();
    umount2 (disk.getFullPathName().toRawUTF8(), MNT_DETACH);

    EXPECT_EQ (status, 1);
    EXPECT_TRUE (message.endsWith (": disk full")) << message;
    EXPECT_EQ (newStatus, 1);
    EXPECT_TRUE (newMessage.endsWith (": disk full")) << newMessage;
    EXPECT_EQ (oldContent, "the older picture");
    // One entry, old.png: neither run left a new.png or any partial file on the full disk.
    EXPECT_EQ (left, 1);
}
