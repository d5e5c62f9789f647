#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

struct sf_private_tag;

// How an output file is written: its container from the extension (.wav, .flac, .aif/.aiff),
// its sample format, and whether reducing to integers adds dither.
struct OutputFormat
{
    enum class Container { wav, flac, aiff };
    enum class Samples { int16, int24, float32 };

    Container container = Container::wav;
    Samples samples = Samples::int24;
    bool dither = true;

    // `bits` is "16", "24", "32f" or empty for the default (24). Returns why the combination
    // cannot be written, or an empty string.
    static juce::String choose (const juce::File& target, const juce::String& bits, bool dither, OutputFormat&);

    // The extensions `choose` accepts, lower case with the dot.
    static bool isWritableExtension (const juce::String& extension);
};

// Writes float frames to an audio file through libsndfile without ever leaving a half file or
// destroying one: the frames go to a hidden file beside the target, which is renamed into place
// by `commit` once complete and on disk. Dropped without `commit`, or when the program is
// interrupted (SIGINT, SIGTERM, SIGHUP, SIGQUIT, or SIGPIPE when the report's reader has gone),
// the hidden file is removed.
//
// Reducing to 16 or 24 bits adds TPDF dither (two uniform values, 2 LSB peak to peak) from a
// generator seeded the same for every file, so repeated runs give the same bytes. A sample that
// already sits on the output's grid (digital silence, a file passed at unity) is written as it
// is: dither would only add noise where there is no rounding error to decorrelate.
//
// One thread at a time per writer.
class AudioFileWriter
{
public:
    AudioFileWriter (const juce::File& target, const OutputFormat&, double sampleRate, int numChannels);
    ~AudioFileWriter();

    // Why the file cannot be written, or empty.
    const juce::String& getError() const { return error; }

    // Writes the first `numFrames` frames of the buffer's first `numChannels` channels.
    bool write (const juce::AudioBuffer<float>&, int numFrames);

    // Closes the file, flushes it to disk and renames it onto the target. Without `overwrite`
    // an existing target is refused, even one that appeared while writing.
    bool commit (bool overwrite);

private:
    juce::String fail (const juce::String& reason);
    void abandon();

    juce::File target, temporary;
    OutputFormat format;
    int numChannels;
    sf_private_tag* file = nullptr;
    int descriptorForSync = -1;
    int registration = -1;
    juce::String error;
    std::vector<float> floatFrames;
    std::vector<int> intFrames;
    juce::uint32 ditherState = 0x9e3779b9u;

    JUCE_DECLARE_NON_COPYABLE (AudioFileWriter)
};
