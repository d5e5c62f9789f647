#include "cli/AudioFileWriter.h"

#include <sndfile.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <stdio.h>
#include <unistd.h>

namespace
{
    // Hidden files being written, removed by the signal handler when the program is interrupted.
    // Plain arrays and atomics only: a signal handler may not allocate or lock.
    struct PendingFiles
    {
        static constexpr int capacity = 256;
        std::array<std::array<char, 4096>, capacity> paths {};
        std::array<std::atomic<bool>, capacity> inUse {};
        std::mutex claiming; // never taken by the handler
    };

    PendingFiles& pendingFiles()
    {
        static PendingFiles files;
        return files;
    }

    extern "C" void removePendingFilesAndDie (int signalNumber)
    {
        auto& files = pendingFiles();
        for (int i = 0; i < PendingFiles::capacity; ++i)
            if (files.inUse[(size_t) i].load())
                unlink (files.paths[(size_t) i].data());
        signal (signalNumber, SIG_DFL);
        raise (signalNumber);
    }

    int registerPendingFile (const juce::File& file)
    {
        static std::once_flag handlersInstalled;
        std::call_once (handlersInstalled, []
        {
            for (const auto signalNumber : { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE })
                signal (signalNumber, removePendingFilesAndDie);
        });

        auto& files = pendingFiles();
        const std::lock_guard<std::mutex> lock (files.claiming);
        const auto path = file.getFullPathName().toStdString();
        for (int i = 0; i < PendingFiles::capacity; ++i)
        {
            auto& slot = files.paths[(size_t) i];
            if (! files.inUse[(size_t) i].load() && path.size() < slot.size())
            {
                std::memcpy (slot.data(), path.c_str(), path.size() + 1);
                files.inUse[(size_t) i].store (true);
                return i;
            }
        }
        return -1;
    }

    void unregisterPendingFile (int slot)
    {
        if (slot >= 0)
            pendingFiles().inUse[(size_t) slot].store (false);
    }

    juce::File temporaryBeside (const juce::File& target)
    {
        static std::atomic<int> counter { 0 };
        return target.getParentDirectory().getChildFile ("." + target.getFileName() + ".palnor-"
                                                         + juce::String ((int) getpid()) + "-"
                                                         + juce::String (counter++) + ".part");
    }

    // Renames without replacing a file that is there, atomically where the file system can.
    int renameWithoutReplacing (const char* from, const char* to)
    {
        if (renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
            return 0;
        if (errno != EINVAL && errno != ENOSYS)
            return errno;
        // A file system without RENAME_NOREPLACE: a hard link fails where the target exists.
        if (link (from, to) != 0)
            return errno;
        unlink (from);
        return 0;
    }

    int bitsOf (OutputFormat::Samples samples)
    {
        return samples == OutputFormat::Samples::int16 ? 16 : 24;
    }
}

bool OutputFormat::isWritableExtension (const juce::String& extension)
{
    const auto lower = extension.toLowerCase();
    return lower == ".wav" || lower == ".flac" || lower == ".aif" || lower == ".aiff";
}

juce::String OutputFormat::choose (const juce::File& target, const juce::String& bits, bool ditherWanted, OutputFormat& result)
{
    const auto extension = target.getFileExtension().toLowerCase();
    if (extension == ".wav")
        result.container = Container::wav;
    else if (extension == ".flac")
        result.container = Container::flac;
    else if (extension == ".aif" || extension == ".aiff")
        result.container = Container::aiff;
    else
        return "the output's extension must be .wav, .flac, .aif or .aiff (it chooses the format)";

    if (bits.isEmpty() || bits == "24")
        result.samples = Samples::int24;
    else if (bits == "16")
        result.samples = Samples::int16;
    else if (bits == "32f")
        result.samples = Samples::float32;
    else
        return "--bits takes 16, 24 or 32f, not '" + bits + "'";

    if (result.container == Container::flac && result.samples == Samples::float32)
        return "FLAC holds integer samples only: use --bits 16 or 24, or a .wav or .aiff output";

    result.dither = ditherWanted;
    return {};
}

AudioFileWriter::AudioFileWriter (const juce::File& targetFile, const OutputFormat& outputFormat, double sampleRate, int channels)
    : target (targetFile), temporary (temporaryBeside (targetFile)), format (outputFormat), numChannels (channels)
{
    registration = registerPendingFile (temporary);
    const auto descriptor = ::open (temporary.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0)
    {
        const auto reason = errno == ENOENT ? juce::String ("the folder " + target.getParentDirectory().getFullPathName() + " does not exist")
                          : errno == EACCES ? juce::String ("permission denied in " + target.getParentDirectory().getFullPathName())
                                            : juce::String (std::strerror (errno));
        unregisterPendingFile (registration);
        registration = -1;
        fail (reason);
        return;
    }
    descriptorForSync = dup (descriptor);

    SF_INFO info {};
    info.samplerate = (int) sampleRate;
    info.channels = numChannels;
    const auto subtype = format.samples == OutputFormat::Samples::float32 ? SF_FORMAT_FLOAT
                       : format.samples == OutputFormat::Samples::int16   ? SF_FORMAT_PCM_16
                                                                          : SF_FORMAT_PCM_24;
    // RF64 that turns itself into plain WAV when it ends under 4 GB, so long files still fit.
    const auto major = format.container == OutputFormat::Container::flac ? SF_FORMAT_FLAC
                     : format.container == OutputFormat::Container::aiff ? SF_FORMAT_AIFF
                                                                         : SF_FORMAT_RF64;
    info.format = major | subtype;

    file = sf_open_fd (descriptor, SFM_WRITE, &info, SF_TRUE);
    if (file == nullptr)
    {
        ::close (descriptor);
        fail ("cannot be written: " + juce::String (sf_strerror (nullptr)));
        return;
    }
    if (major == SF_FORMAT_RF64)
        sf_command (file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
}

AudioFileWriter::~AudioFileWriter()
{
    abandon();
}

juce::String AudioFileWriter::fail (const juce::String& reason)
{
    if (error.isEmpty())
        error = reason;
    abandon();
    return error;
}

void AudioFileWriter::abandon()
{
    if (file != nullptr)
    {
        sf_close (file);
        file = nullptr;
    }
    if (descriptorForSync >= 0)
    {
        ::close (descriptorForSync);
        descriptorForSync = -1;
    }
    if (registration >= 0)
    {
        unlink (temporary.getFullPathName().toRawUTF8());
        unregisterPendingFile (registration);
        registration = -1;
    }
}

bool AudioFileWriter::write (const juce::AudioBuffer<float>& buffer, int numFrames)
{
    if (file == nullptr)
        return false;

    const auto numSamples = (size_t) (numFrames * numChannels);
    sf_count_t written = 0;
    if (format.samples == OutputFormat::Samples::float32)
    {
        floatFrames.resize (numSamples);
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < numFrames; ++i)
                floatFrames[(size_t) (i * numChannels + ch)] = buffer.getSample (ch, i);
        written = sf_writef_float (file, floatFrames.data(), numFrames);
    }
    else
    {
        const auto bits = bitsOf (format.samples);
        const auto scale = (double) (1 << (bits - 1));
        const auto shift = 32 - bits;
        // xorshift32: fast, and the same sequence on every machine.
        const auto uniform = [this]
        {
            ditherState ^= ditherState << 13;
            ditherState ^= ditherState >> 17;
            ditherState ^= ditherState << 5;
            return (double) ditherState / 4294967296.0;
        };

        intFrames.resize (numSamples);
        for (int i = 0; i < numFrames; ++i)
        {
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const auto value = (double) buffer.getSample (ch, i) * scale;
                auto code = value;
                if (value != std::floor (value))
                    code = std::nearbyint (format.dither ? value + uniform() - uniform() : value);
                code = juce::jlimit (-scale, scale - 1.0, code);
                intFrames[(size_t) (i * numChannels + ch)] = (int) ((juce::int64) code * ((juce::int64) 1 << shift));
            }
        }
        written = sf_writef_int (file, intFrames.data(), numFrames);
    }

    if (written != numFrames)
    {
        fail (errno == ENOSPC ? juce::String ("disk full") : "write error: " + juce::String (sf_strerror (file)));
        return false;
    }
    return true;
}

bool AudioFileWriter::commit (bool overwrite)
{
    if (file == nullptr)
        return false;

    if (sf_close (file) != 0)
    {
        file = nullptr;
        fail ("write error while closing");
        return false;
    }
    file = nullptr;

    // Some file systems report a full disk only when the data reaches it.
    if (fsync (descriptorForSync) != 0)
    {
        fail (errno == ENOSPC ? juce::String ("disk full") : juce::String (std::strerror (errno)));
        return false;
    }
    ::close (descriptorForSync);
    descriptorForSync = -1;

    const auto from = temporary.getFullPathName().toStdString();
    const auto to = target.getFullPathName().toStdString();
    const auto renameError = overwrite ? (std::rename (from.c_str(), to.c_str()) == 0 ? 0 : errno)
                                       : renameWithoutReplacing (from.c_str(), to.c_str());
    if (renameError != 0)
    {
        fail (renameError == EEXIST ? juce::String ("exists (appeared while writing); --overwrite replaces it")
                                    : juce::String (std::strerror (renameError)));
        return false;
    }

    unregisterPendingFile (registration);
    registration = -1;
    return true;
}
