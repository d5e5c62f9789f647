#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>
#include <vector>

struct sf_private_tag;

// Reads an audio file through libsndfile as float frames for `measure` and `process`: every
// format the installed libsndfile reads (WAV in all its forms, RF64, AIFF, FLAC, Ogg Vorbis, Opus,
// MP3), mono or stereo, 8 kHz to 768 kHz. A file that cannot be used is refused with the reason.
//
// One thread at a time; different readers may run on different threads.
class AudioFileReader
{
public:
    static constexpr double minimumSampleRate = 8000.0;
    static constexpr double maximumSampleRate = 768000.0;

    // Opens the file (a path as the system takes it). Never blocks: a FIFO or a device is
    // refused before anything reads from it.
    explicit AudioFileReader (const std::string& path);
    ~AudioFileReader();

    bool isOpen() const { return file != nullptr; }

    // Why the file was refused, written to follow "<path>: ", e.g. "has 6 channels; ...".
    const juce::String& getRefusal() const { return refusal; }

    double getSampleRate() const { return sampleRate; }
    int getNumChannels() const { return numChannels; }

    // Reads the next frames into the first `getNumChannels()` channels of `destination`, up to
    // its length; returns how many frames were read, 0 at the end of the data or on a read error.
    int read (juce::AudioBuffer<float>& destination);

    // The length the header gives in frames, -1 where it gives none (for progress only: the
    // data may be shorter).
    juce::int64 getPromisedFrames() const { return promisedFrames; }

    // Frames read so far.
    juce::int64 getFramesRead() const { return framesRead; }

    // Frames the header promised that were not there when reading stopped: a truncated or
    // damaged file. Meaningful once `read` has returned 0.
    juce::int64 getMissingFrames() const;

private:
    void open (const std::string& path);
    void readPromisedLength();

    sf_private_tag* file = nullptr;
    juce::String refusal;
    double sampleRate = 0.0;
    int numChannels = 0;
    juce::int64 promisedFrames = -1; // -1: the header does not say
    juce::int64 framesRead = 0;
    bool isMpeg = false, isOgg = false;
    bool decoderFailed = false;     // a read stopped short with an error
    std::vector<float> interleaved;

    JUCE_DECLARE_NON_COPYABLE (AudioFileReader)
};
