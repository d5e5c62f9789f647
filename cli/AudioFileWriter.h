#pragma once

#include "cli/OutputFile.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>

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
    static juce::String choose (const std::string& target, const juce::String& bits, bool dither, OutputFormat&);

    // The extensions `choose` accepts, lower case with the dot.
    static bool isWritableExtension (const juce::String& extension);
};

// Writes float frames to an audio file through libsndfile, by way of the one writer of user files
// (cli/OutputFile.h): nothing but a regular file is replaced, no input is written over, and a
// refused, failed or interrupted write leaves nothing behind. The file appears at the target
// only once `commit` has succeeded.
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
    AudioFileWriter (const std::string& target, const OutputFormat&, double sampleRate, int numChannels, OutputFile::Rules);
    ~AudioFileWriter();

    // Why the file cannot be written, or empty; written to follow "cannot write <path>: ".
    const juce::String& getError() const;

    // Writes the first `numFrames` frames of the buffer's first `numChannels` channels.
    bool write (const juce::AudioBuffer<float>&, int numFrames);

    // Completes the file and puts it in place.
    bool commit();

private:
    void fail (const juce::String& reason);

    OutputFile output;
    OutputFormat format;
    int numChannels;
    sf_private_tag* file = nullptr;
    juce::String error;
    std::vector<float> floatFrames;
    std::vector<int> intFrames;
    juce::uint32 ditherState = 0x9e3779b9u;

    JUCE_DECLARE_NON_COPYABLE (AudioFileWriter)
};
