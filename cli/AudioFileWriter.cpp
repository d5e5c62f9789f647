/*
 * Writes float audio as WAV (RF64 that can downgrade), FLAC or AIFF through libsndfile, whose
 * virtual I/O callbacks send every byte through an OutputFile. OutputFormat::choose turns the
 * target's extension and the bits text into a container and sample format. The constructor opens
 * libsndfile on the OutputFile, write turns each block into interleaved float or integer frames,
 * and commit closes libsndfile before the OutputFile puts the file in place. After a libsndfile
 * failure the handle is null, so any later write or commit returns false.
 */
#include "cli/AudioFileWriter.h"

#include <sndfile.h>

#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // libsndfile's virtual I/O onto the output file: its writes go through the one writer, which
    // reports a full disk with its reason; it reads back and seeks to finish the header.
    sf_count_t virtualLength (void* user)
    {
        struct stat status {};
        // The size comes from fstat on the OutputFile's descriptor; -1 tells libsndfile the length
        // is unknown.
        return fstat (static_cast<OutputFile*> (user)->getDescriptor(), &status) == 0 ? (sf_count_t) status.st_size : -1;
    }

    sf_count_t virtualSeek (sf_count_t offset, int whence, void* user)
    {
        return (sf_count_t) lseek (static_cast<OutputFile*> (user)->getDescriptor(), (off_t) offset, whence);
    }

    sf_count_t virtualRead (void* destination, sf_count_t count, void* user)
    {
        const auto got = ::read (static_cast<OutputFile*> (user)->getDescriptor(), destination, (size_t) count);
        // A read error reaches libsndfile as zero bytes read, never as a negative count.
        return got < 0 ? 0 : (sf_count_t) got;
    }

    sf_count_t virtualWrite (const void* data, sf_count_t count, void* user)
    {
        // OutputFile::write succeeds or fails as a whole, so a failure reports zero bytes and
        // write then sees a short frame count.
        return static_cast<OutputFile*> (user)->write (data, (size_t) count) ? count : 0;
    }

    sf_count_t virtualTell (void* user)
    {
        return (sf_count_t) lseek (static_cast<OutputFile*> (user)->getDescriptor(), 0, SEEK_CUR);
    }

    int bitsOf (OutputFormat::Samples samples)
    {
        // Only int16 and int24 reach this, from write's integer branch.
        return samples == OutputFormat::Samples::int16 ? 16 : 24;
    }
}

bool OutputFormat::isWritableExtension (const juce::String& extension)
{
    const auto lower = extension.toLowerCase();
    return lower == ".wav" || lower == ".flac" || lower == ".aif" || lower == ".aiff";
}

juce::String OutputFormat::choose (const std::string& target, const juce::String& bits, bool ditherWanted, OutputFormat& result)
{
    const auto name = UserFiles::shown (UserFiles::nameOf (target));
    const auto dot = name.lastIndexOfChar ('.');
    // The test is dot > 0, so a name that is only ".wav" has no extension and is refused.
    const auto extension = dot > 0 ? name.substring (dot).toLowerCase() : juce::String();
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

AudioFileWriter::AudioFileWriter (const std::string& targetPath, const OutputFormat& outputFormat, double sampleRate, int channels,
                                  OutputFile::Rules rules)
    : output (targetPath, std::move (rules)), format (outputFormat), numChannels (channels)
{
    // When the OutputFile did not open, file stays null and getError gives the OutputFile's
    // reason.
    if (! output.isOpen())
        return;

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

    SF_VIRTUAL_IO io { virtualLength, virtualSeek, virtualRead, virtualWrite, virtualTell };
    file = sf_open_virtual (&io, SFM_WRITE, &info, &output);
    if (file == nullptr)
    {
        // With a null handle, sf_strerror gives the error of the open that failed.
        fail ("cannot be written: " + UserFiles::systemText (sf_strerror (nullptr)));
        return;
    }
    if (major == SF_FORMAT_RF64)
        sf_command (file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
}

AudioFileWriter::~AudioFileWriter()
{
    if (file != nullptr)
        sf_close (file);
}

const juce::String& AudioFileWriter::getError() const
{
    // The OutputFile's reason comes first, because a refused write also makes libsndfile report
    // its own, less specific error.
    return output.getError().isNotEmpty() ? output.getError() : error;
}

void AudioFileWriter::fail (const juce::String& reason)
{
    // Only the first reason is kept, so a close error after a write error does not hide the cause.
    if (error.isEmpty())
        error = reason;
    if (file != nullptr)
    {
        sf_close (file);
        file = nullptr;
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
        // Full scale in output codes: 8388608 for 24 bits, 32768 for 16 bits.
        const auto scale = (double) (1 << (bits - 1));
        // sf_writef_int takes 32-bit integers and keeps their top bits, so codes move up by 8 bits
        // for 24-bit output and by 16 bits for 16-bit output.
        const auto shift = 32 - bits;
        // xorshift32: fast, and the same sequence on every machine.
        const auto uniform = [this]
        {
            ditherState ^= ditherState << 13;
            ditherState ^= ditherState >> 17;
            ditherState ^= ditherState << 5;
            // Dividing by 2^32 gives a value in [0, 1), so the difference of two draws is
            // triangular over (-1, 1) LSB.
            return (double) ditherState / 4294967296.0;
        };

        intFrames.resize (numSamples);
        for (int i = 0; i < numFrames; ++i)
        {
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const auto value = (double) buffer.getSample (ch, i) * scale;
                auto code = value;
                // Samples already on the grid do not draw from the generator, so the dither
                // sequence depends on how many earlier samples needed rounding.
                if (value != std::floor (value))
                    code = std::nearbyint (format.dither ? value + uniform() - uniform() : value);
                // Clamps to the code range: at 16 bits, +1.0 scales to 32768 and is written as
                // 32767.
                code = juce::jlimit (-scale, scale - 1.0, code);
                // The product is taken in 64 bits: -8388608 at 24 bits times 256 gives exactly
                // INT_MIN.
                intFrames[(size_t) (i * numChannels + ch)] = (int) ((juce::int64) code * ((juce::int64) 1 << shift));
            }
        }
        written = sf_writef_int (file, intFrames.data(), numFrames);
    }

    if (written != numFrames)
    {
        fail ("write error: " + UserFiles::systemText (sf_strerror (file)));
        return false;
    }
    return true;
}

bool AudioFileWriter::commit()
{
    if (file == nullptr)
        return false;

    // sf_close finishes the header through the callbacks, so a full disk can first show up here.
    const auto closed = sf_close (file);
    file = nullptr;
    if (closed != 0)
    {
        fail ("write error while closing");
        return false;
    }
    // The OutputFile puts the file in place only after libsndfile has finished it.
    return output.commit();
}
