#include "cli/AudioFileReader.h"

#include "cli/UserFiles.h"
#include "engine/OutsideText.h"

#include <sndfile.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    constexpr int framesPerRead = 4096;

    juce::String describeOpenError (int error)
    {
        switch (error)
        {
            case SF_ERR_UNRECOGNISED_FORMAT:  return "is not an audio file in a format that can be read";
            case SF_ERR_UNSUPPORTED_ENCODING: return "uses an audio encoding that cannot be read";
            case SF_ERR_MALFORMED_FILE:       return "is damaged: its format is known but its contents do not follow it";
            default:                          return {};
        }
    }

    // Bytes per frame where the data is plain samples, 0 where it is compressed.
    int bytesPerFrame (const SF_INFO& info)
    {
        switch (info.format & SF_FORMAT_SUBMASK)
        {
            case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: case SF_FORMAT_ULAW: case SF_FORMAT_ALAW:
                return info.channels;
            case SF_FORMAT_PCM_16: return 2 * info.channels;
            case SF_FORMAT_PCM_24: return 3 * info.channels;
            case SF_FORMAT_PCM_32: case SF_FORMAT_FLOAT: return 4 * info.channels;
            case SF_FORMAT_DOUBLE: return 8 * info.channels;
            default: return 0;
        }
    }

    // What a WAV, RF64 or AIFF header says, read only to name the reason when libsndfile refuses
    // the file: it stops at 1024 channels without saying how many there are, and calls an
    // unknown WAV encoding a malformed header. -1 where the header does not say.
    struct HeaderFacts
    {
        int channels = -1;
        int wavFormatTag = -1;
    };

    HeaderFacts peekHeader (int descriptor)
    {
        unsigned char header[4096] = {};
        const auto size = (int) pread (descriptor, header, sizeof (header), 0);
        const auto riff = size >= 12 && (std::memcmp (header, "RIFF", 4) == 0 || std::memcmp (header, "RF64", 4) == 0)
                       && std::memcmp (header + 8, "WAVE", 4) == 0;
        const auto aiff = size >= 12 && std::memcmp (header, "FORM", 4) == 0
                       && (std::memcmp (header + 8, "AIFF", 4) == 0 || std::memcmp (header + 8, "AIFC", 4) == 0);
        if (! riff && ! aiff)
            return {};

        for (int chunk = 12; chunk + 12 <= size;)
        {
            const auto* p = header + chunk;
            const auto length = riff ? (juce::int64) (p[4] | p[5] << 8 | p[6] << 16 | (juce::uint32) p[7] << 24)
                                     : (juce::int64) ((juce::uint32) p[4] << 24 | p[5] << 16 | p[6] << 8 | p[7]);
            if (riff && std::memcmp (p, "fmt ", 4) == 0)
                return { p[10] | p[11] << 8, p[8] | p[9] << 8 };
            if (aiff && std::memcmp (p, "COMM", 4) == 0)
                return { p[8] << 8 | p[9], -1 };
            chunk += 8 + (int) juce::jmin (length + (length & 1), (juce::int64) sizeof (header));
        }
        return {};
    }

    // WAV encodings libsndfile decodes: PCM, MS ADPCM, float, A-law, mu-law, IMA ADPCM, GSM 6.10,
    // G.721, MPEG, extensible.
    bool isKnownWavEncoding (int tag)
    {
        for (const auto known : { 0x0001, 0x0002, 0x0003, 0x0006, 0x0007, 0x0011, 0x0031, 0x0040, 0x0050, 0x0055, 0xfffe })
            if (tag == known)
                return true;
        return false;
    }

    // The number in `log` that follows `before` and precedes `after` on one line, or -1.
    juce::int64 numberBetween (const juce::String& log, const char* before, const char* after)
    {
        for (const auto& line : juce::StringArray::fromLines (log))
        {
            const auto start = line.indexOf (before);
            if (start < 0)
                continue;
            const auto rest = line.substring (start + (int) std::strlen (before));
            const auto end = rest.indexOf (after);
            if (end > 0 && rest.substring (0, end).trim().containsOnly ("0123456789"))
                return rest.substring (0, end).trim().getLargeIntValue();
        }
        return -1;
    }
}

AudioFileReader::AudioFileReader (const std::string& path)
{
    open (path);
}

AudioFileReader::~AudioFileReader()
{
    if (file != nullptr)
        sf_close (file);
}

void AudioFileReader::open (const std::string& path)
{
    const auto descriptor = UserFiles::openRegularFile (path, refusal);
    if (descriptor < 0)
        return;
    struct stat status {};
    fstat (descriptor, &status);

    const auto header = peekHeader (descriptor);
    SF_INFO info {};
    file = sf_open_fd (descriptor, SFM_READ, &info, SF_TRUE);
    if (file == nullptr && (header.channels == 0 || header.channels > 2))
    {
        refusal = "has " + juce::String (header.channels) + " channels; only mono and stereo are read";
        return;
    }
    if (file == nullptr && header.wavFormatTag >= 0 && ! isKnownWavEncoding (header.wavFormatTag))
    {
        refusal = "uses an audio encoding that cannot be read (WAV format tag 0x"
                + juce::String::toHexString (header.wavFormatTag).paddedLeft ('0', 4) + ")";
        return;
    }
    if (file == nullptr)
    {
        const auto error = sf_error (nullptr);
        refusal = describeOpenError (error);
        if (error == SF_ERR_UNRECOGNISED_FORMAT && status.st_size == 0)
            refusal = "is empty";
        else if (refusal.isEmpty())
            refusal = "cannot be read: " + UserFiles::systemText (sf_strerror (nullptr));
        return;
    }

    const auto refuse = [this] (const juce::String& reason)
    {
        refusal = reason;
        sf_close (file);
        file = nullptr;
    };

    if (info.channels < 1 || info.channels > 2)
        return refuse ("has " + juce::String (info.channels) + " channels; only mono and stereo are read");
    // Below this the K-weighting's high shelf comes too close to half the sample rate for its
    // analog design to carry over (under about 3.4 kHz the filter is not even stable).
    if (info.samplerate < minimumSampleRate)
        return refuse ("has a sample rate of " + juce::String (info.samplerate) + " Hz; files are read from "
                       + juce::String (minimumSampleRate) + " Hz up");
    if (info.samplerate > maximumSampleRate)
        return refuse ("has a sample rate of " + juce::String (info.samplerate) + " Hz, above the "
                       + juce::String (maximumSampleRate) + " Hz read");

    sampleRate = info.samplerate;
    numChannels = info.channels;
    const auto container = info.format & SF_FORMAT_TYPEMASK;
    isMpeg = container == SF_FORMAT_MPEG;
    isOgg = container == SF_FORMAT_OGG;
    interleaved.resize ((size_t) (framesPerRead * numChannels));

    promisedFrames = info.frames >= 0 && info.frames < std::numeric_limits<sf_count_t>::max() ? (juce::int64) info.frames : -1;
    readPromisedLength();
}

// libsndfile trims the length of a WAV, RF64 or AIFF file to the data present and only notes
// the header's figure in its log; a FLAC or MP3 file keeps the header's count, and reading
// stops early instead.
void AudioFileReader::readPromisedLength()
{
    // The log quotes the file's own tags and chunk names, which may hold any bytes.
    char logBuffer[8192] = {};
    sf_command (file, SFC_GET_LOG_INFO, logBuffer, sizeof (logBuffer) - 1);
    const auto log = OutsideText::decode (logBuffer, strnlen (logBuffer, sizeof (logBuffer)));

    SF_INFO info {};
    sf_command (file, SFC_GET_CURRENT_SF_INFO, &info, sizeof (info));

    // WAV: "data : <bytes the header gives> (should be <bytes present>)". Streaming writers put
    // 0 or 0xFFFFFFFF there for "unknown", which is no promise.
    const auto claimedBytes = numberBetween (log, "data : ", "(should be");
    const auto presentBytes = numberBetween (log, "(should be ", ")");
    if (claimedBytes > presentBytes && presentBytes >= 0 && claimedBytes < 0xffffffffLL && bytesPerFrame (info) > 0)
        promisedFrames = juce::jmax (promisedFrames, claimedBytes / bytesPerFrame (info));

    // AIFF: "Frame count read from 'COMM' chunk (<frames>) not equal to ...".
    const auto commFrames = numberBetween (log, "'COMM' chunk (", ")");
    // RF64: "... does not match value from 'ds64' chunk of <frames>".
    const auto ds64Frames = numberBetween (log, "'ds64' chunk of ", ".");
    promisedFrames = juce::jmax (promisedFrames, commFrames, ds64Frames);
}

int AudioFileReader::read (juce::AudioBuffer<float>& destination)
{
    if (file == nullptr)
        return 0;

    jassert (destination.getNumChannels() >= numChannels);
    int total = 0;
    while (total < destination.getNumSamples())
    {
        const auto wanted = juce::jmin (framesPerRead, destination.getNumSamples() - total);
        const auto got = (int) sf_readf_float (file, interleaved.data(), wanted);
        if (got < wanted)
            decoderFailed = decoderFailed || sf_error (file) != SF_ERR_NO_ERROR;
        if (got <= 0)
            break;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* out = destination.getWritePointer (ch, total);
            for (int i = 0; i < got; ++i)
                out[i] = interleaved[(size_t) (i * numChannels + ch)];
        }
        total += got;
    }
    framesRead += total;
    return total;
}

juce::int64 AudioFileReader::getMissingFrames() const
{
    const auto missing = promisedFrames > framesRead ? promisedFrames - framesRead : 0;
    // An Ogg stream's length comes from the granule position of its last page, which encoders
    // set off by a few frames and which a cut file loses with the page: a decoder that reached the
    // end without an error read the whole file, whatever that position said.
    if (isOgg && ! decoderFailed)
        return 0;
    // An MP3 without a Xing or Info frame has only an estimate of its length, from its size and
    // first bit rate; a shortfall under a second is that estimate, not a cut file.
    if (isMpeg && ! decoderFailed && missing < (juce::int64) sampleRate)
        return 0;
    return missing;
}
