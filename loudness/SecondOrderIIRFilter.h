#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// A biquad with one double-precision state pair per channel, defined by its coefficients at
// 48 kHz. For other rates it re-derives its coefficients from an analog prototype recovered
// from the 48 kHz set, so the response follows the sample rate instead of sliding with it.
//
// Not thread-safe: `prepareToPlay` on a preparing thread, `processBlock` on the audio thread,
// never at the same time.
class SecondOrderIIRFilter
{
public:
    // H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2)
    struct Coefficients
    {
        double b0, b1, b2, a1, a2;
    };

    // The analog prototype: quality factor, the gains of its high-pass, band-pass and low-pass
    // parts, and the arctangent of the frequency warping factor at 48 kHz.
    struct Prototype
    {
        double q, vh, vb, vl, arctanK;
    };

    // What the coefficients for another rate keep of the 48 kHz set. `prototypeGains` keeps the
    // prototype's gains, so the passband stays at its 48 kHz level at every rate. `numerator`
    // keeps b0, b1 and b2 and derives only the poles: that is how libebur128 and ffmpeg's ebur128
    // carry the K-weighting's high-pass (1, -2, 1) to other rates, whose passband gain is then
    // 1 + k / q + k^2 and grows as the rate falls (+0.21 dB at 8 kHz against 48 kHz).
    enum class KeptAtOtherRates { prototypeGains, numerator };

    // Any thread.
    SecondOrderIIRFilter (double b0At48k, double b1At48k, double b2At48k, double a1At48k, double a2At48k);
    explicit SecondOrderIIRFilter (const Coefficients& at48k, KeptAtOtherRates = KeptAtOtherRates::prototypeGains);
    virtual ~SecondOrderIIRFilter() = default;

    // Preparing thread. Clears the state of every channel and sets the coefficients for the rate;
    // at exactly 48 kHz they are the defining set, bit for bit.
    virtual void prepareToPlay (double sampleRate, int numberOfChannels);
    virtual void releaseResources() {}

    // Audio thread; allocates nothing. Filters the prepared channels in place; channels beyond
    // them pass unchanged. A non-finite sample enters as silence, so that one bad sample cannot
    // poison the state for good. Outputs within +-1e-8 become exact zeros, keeping silence
    // silent and the values downstream clear of denormals; outputs beyond the float range
    // saturate at the largest float.
    void processBlock (juce::AudioBuffer<float>& buffer);

    static constexpr int maxCascadeTail = 8;

    // First-stage outputs a cascade run left for the second stage. Keeping them from run to run
    // spares each run the fill and drain of its lanes; only runs in 256-bit lanes leave any.
    struct CascadeTail
    {
        float frames[2 * maxCascadeTail] {}; // left and right of each sample, interleaved
        int numFrames = 0;
        bool stereo = false;
    };

    // Audio thread; allocates nothing. Runs `first` and then `second` over `numSamples` samples of
    // one channel (`right` null) or two, and adds the square of every output sample, in float and
    // held at the largest float, to `sums` [channel] in sample order. Each output is bit for bit
    // what `processBlock` of the first and then of the second would give; the input is not
    // changed. Both filters must be prepared for the channels given. The two stages of both
    // channels advance together, the second a few samples behind the first, so that their four
    // recursions overlap instead of running one after another; where the processor has AVX2,
    // the four share one 256-bit register.
    //
    // Given a `tail`, a run may end with up to `maxCascadeTail` samples still on their way from
    // the first stage to the second, and takes up what an earlier run left there: until
    // `finishCascade`, the second filter's state and the sums are those samples behind. A run
    // with other channels than the tail's finishes it first, into `sums`, which must then hold
    // a value for each of the tail's channels.
    static void addCascadeSquares (SecondOrderIIRFilter& first, SecondOrderIIRFilter& second,
                                   const float* left, const float* right, int numSamples,
                                   double* sums, CascadeTail* tail = nullptr) noexcept;

    // Audio thread; allocates nothing. Runs what `tail` holds through `second`, adds the squares
    // to `sums` (a value for each of the tail's channels) and empties the tail.
    static void finishCascade (SecondOrderIIRFilter& second, CascadeTail& tail, double* sums) noexcept;

    const Coefficients& getCoefficients() const noexcept { return coefficients; }
    const Prototype& getPrototype() const noexcept { return prototype; }
    int getNumChannels() const noexcept { return numberOfChannels; }

private:
    static Prototype derivePrototype (const Coefficients& at48k) noexcept;

    Coefficients coefficientsAt48k;
    KeptAtOtherRates keptAtOtherRates;
    Coefficients coefficients;
    Prototype prototype;
    int numberOfChannels = 0;
    std::vector<double> z1, z2;

    JUCE_LEAK_DETECTOR (SecondOrderIIRFilter)
};

// The two stages of the K-weighting of ITU-R BS.1770, as defined at 48 kHz.
namespace KWeighting
{
    // Stage 1: the high shelf that models the head.
    inline constexpr SecondOrderIIRFilter::Coefficients preFilter {
        1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585
    };

    // Stage 2: the high-pass (RLB weighting).
    inline constexpr SecondOrderIIRFilter::Coefficients highPass {
        1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621
    };
}
