#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

// Writes a whole file so that nothing but a regular file is ever replaced and nobody ever sees a
// half-written one: the bytes go to a new file beside the target, which is renamed over the
// target only once it is complete and on disk. A symbolic link is followed, and the file it
// points to is the one replaced. A failure leaves the target as it was, removes what it wrote,
// and says why in the user's terms ("permission denied", "the folder ... does not exist",
// "is a directory", "disk full").
namespace ReplacingFileWriter
{
    // The system call that writes, replaceable so that tests can fail it the way a full disk does.
    using WriteCall = ssize_t (*) (int fileDescriptor, const void* data, size_t size);

    // Any thread. A failed result carries the reason, without the path.
    juce::Result write (const juce::File& target, const void* data, size_t size, WriteCall = nullptr);
}
