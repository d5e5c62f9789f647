#pragma once

#include "cli/AudioFileReader.h"
#include "cli/LimiterRenderer.h"

#include <string>

// A file as a programme: read again from its start each time it is played, so that a search
// that renders a long file several times holds no more than a block of it in memory.
class FileProgramme : public ProgrammeSource
{
public:
    // Takes the rate, channels and length from a reader already open on the file.
    FileProgramme (std::string filePath, const AudioFileReader& opened)
        : path (std::move (filePath)), sampleRate (opened.getSampleRate()), numChannels (opened.getNumChannels()),
          lengthHint (opened.getPromisedFrames())
    {
    }

    double getSampleRate() const override { return sampleRate; }
    int getNumChannels() const override { return numChannels; }
    juce::int64 getLengthHint() const override { return lengthHint; }

    void play (int blockSize, const std::function<bool (juce::AudioBuffer<float>&, int)>& consume) override
    {
        AudioFileReader reader (path);
        if (! reader.isOpen() || reader.getNumChannels() != numChannels)
            return;
        juce::AudioBuffer<float> block (numChannels, blockSize);
        for (int frames; (frames = reader.read (block)) > 0;)
            if (! consume (block, frames))
                return;
    }

private:
    std::string path;
    double sampleRate;
    int numChannels;
    juce::int64 lengthHint;
};
