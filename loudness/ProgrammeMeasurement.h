#pragma once

#include "loudness/Ebu128LoudnessMeter.h"
#include "loudness/TruePeakMeter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

// What is measured of a whole programme (a file, a render): integrated loudness, loudness range,
// the momentary and short-term maxima, sample peak and true peak, and on request the loudness
// curve every 100 ms. Fed with sample blocks of any length; reads no files, so that every
// command that has samples can measure them the same way.
//
// One thread; allocates when constructed, in the standard design as the programme grows (the
// loudness engine keeps two doubles per 100 ms for its exact gating), and whatever the curve's
// listener does.
class ProgrammeMeasurement
{
public:
    // Levels in dB (LUFS, LU, dBFS, dBTP); `nothingMeasured` where there is no value (silence,
    // or too short a programme for the window).
    static constexpr double nothingMeasured = Ebu128LoudnessMeter::noMeasurement;

    struct Result
    {
        double integrated = nothingMeasured;
        double range = nothingMeasured;
        double momentaryMax = nothingMeasured;
        double shortTermMax = nothingMeasured;
        double samplePeak = nothingMeasured;
        double truePeak = nothingMeasured;
    };

    // The momentary and short-term loudness at the end of each 100 ms of programme.
    struct CurvePoint
    {
        double seconds;
        double momentary, shortTerm;
    };

    ProgrammeMeasurement (const LoudnessMeterConfiguration&, double sampleRate);

    // Called for each point of the curve as the programme is fed; none by default.
    void onCurvePoint (std::function<void (const CurvePoint&)> listener) { curveListener = std::move (listener); }

    // Channels 0 and 1 of the block (one for mono). NaN and infinite samples count as silence.
    void add (const juce::AudioBuffer<float>& block);

    // The figures of the programme as if it ended after the last block fed: the true peak counts
    // what the oversampling filter still holds of the last samples. Feeding may go on after it.
    Result getResult() const noexcept;

    const Ebu128LoudnessMeter& getLoudnessMeter() const noexcept { return loudness; }

private:
    static constexpr int pieceCapacity = 4096;

    Ebu128LoudnessMeter loudness;
    TruePeakMeter truePeakMeter;
    double sampleRate;
    std::function<void (const CurvePoint&)> curveListener;

    float samplePeak = 0.0f;
    float momentaryMax = Ebu128LoudnessMeter::noMeasurement;
    float shortTermMax = Ebu128LoudnessMeter::noMeasurement;
    long long binsCompleted = 0;
};
