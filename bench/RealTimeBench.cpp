#include "bench/Lv2Limiter.h"
#include "bench/Programmes.h"

#include "plugin/DynamicsAudioProcessor.h"
#include "plugin/Parameters.h"

#include <ebur128.h>
#include <valgrind/callgrind.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Time per stereo frame at 48 kHz of the plug-in's processBlock (whole, limiter only, loudness
// only, saturation off and each tube type at 100 %, True Peak off and on), of x42-dpl run
// through lilv (its true peak off and on) and of
// libebur128 with modes M, S, I and LRA, on a music-like programme and on white noise, in blocks
// of 64, 512 and 4096. All candidates of one signal and block size run in turn inside every
// round, and the figures are medians over the rounds, so that a busy machine slows them together.
// The ratios the plug-in is held to are printed after the tables, each saying what it compares:
// x42-dpl always looks ahead (it delays the signal and ramps its gain down before a peak), while
// this limiter with True Peak off reacts at once without delay, so that ratio compares the
// peak limiting each product does as users run it, not the same work; with both true-peak stages
// on, both limiters look ahead and hold peaks between the samples, which is like for like.
namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int framesPerRound = 24000; // half a second of audio per candidate and round

    // One way of processing a block: copies the frames in and processes them.
    struct Candidate
    {
        std::string name;
        std::function<void (const float* left, const float* right, int numFrames)> process;
        std::vector<double> nsPerFrame;
    };

    void setPlain (DynamicsAudioProcessor& processor, const char* id, float plain)
    {
        auto* parameter = processor.valueTreeState.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }

    // Defaults and threshold -6 dB; `tubeType` < 0 leaves the saturation off.
    std::shared_ptr<DynamicsAudioProcessor> makeProcessor (int blockSize, int tubeType, bool truePeak)
    {
        auto processor = std::make_shared<DynamicsAudioProcessor>();
        processor->setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
        setPlain (*processor, ParameterIds::threshold, -6.0f);
        setPlain (*processor, ParameterIds::truePeak, truePeak ? 1.0f : 0.0f);
        if (tubeType >= 0)
        {
            setPlain (*processor, ParameterIds::tubeType, (float) tubeType);
            setPlain (*processor, ParameterIds::activation, 100.0f);
        }
        return processor;
    }

    enum class Part { whole, limiter, loudness };

    Candidate pluginCandidate (std::string name, int blockSize, int tubeType, Part part, bool truePeak = false)
    {
        auto processor = makeProcessor (blockSize, tubeType, truePeak);
        auto block = std::make_shared<juce::AudioBuffer<float>> (2, blockSize);
        auto midi = std::make_shared<juce::MidiBuffer>();
        return { std::move (name), [processor, block, midi, part] (const float* l, const float* r, int n)
        {
            juce::AudioBuffer<float> view (block->getArrayOfWritePointers(), 2, n);
            std::memcpy (view.getWritePointer (0), l, sizeof (float) * (size_t) n);
            std::memcpy (view.getWritePointer (1), r, sizeof (float) * (size_t) n);
            if (part == Part::whole)
            {
                processor->processBlock (view, *midi);
            }
            else
            {
                const juce::ScopedNoDenormals noDenormals;
                if (part == Part::limiter)
                    processor->engine.applyLimiter (view);
                else
                    processor->engine.loudnessEngine.processBlock (view);
            }
        }, {} };
    }

    Candidate x42Candidate (int blockSize, bool truePeak = false)
    {
        auto limiter = std::make_shared<Lv2Limiter> (sampleRate, blockSize, truePeak);
        return { truePeak ? "x42-dpl true peak (lilv)" : "x42-dpl (lilv)", [limiter] (const float* l, const float* r, int n)
        {
            limiter->process (l, r, n);
        }, {} };
    }

    Candidate libebur128Candidate (int blockSize)
    {
        auto* state = ebur128_init (2, (unsigned long) sampleRate,
                                    EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA);
        std::shared_ptr<ebur128_state> owner (state, [] (ebur128_state* s) { ebur128_destroy (&s); });
        auto interleaved = std::make_shared<std::vector<float>> ((size_t) blockSize * 2);
        return { "libebur128 M,S,I,LRA", [owner, interleaved] (const float* l, const float* r, int n)
        {
            auto* data = interleaved->data();
            for (int i = 0; i < n; ++i)
            {
                data[2 * i] = l[i];
                data[2 * i + 1] = r[i];
            }
            ebur128_add_frames_float (owner.get(), data, (size_t) n);
        }, {} };
    }

    double median (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        const auto n = values.size();
        return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
    }

    using Figures = std::map<std::string, double>; // candidate name -> median ns per frame

    std::vector<Candidate> makeCandidates (int blockSize)
    {
        std::vector<Candidate> candidates;
        candidates.push_back (pluginCandidate ("plugin whole, saturation off", blockSize, -1, Part::whole));
        candidates.push_back (pluginCandidate ("plugin whole, tube 0", blockSize, 0, Part::whole));
        candidates.push_back (pluginCandidate ("plugin whole, tube 1", blockSize, 1, Part::whole));
        candidates.push_back (pluginCandidate ("plugin whole, tube 2", blockSize, 2, Part::whole));
        candidates.push_back (pluginCandidate ("plugin limiter only", blockSize, -1, Part::limiter));
        candidates.push_back (pluginCandidate ("plugin loudness only", blockSize, -1, Part::loudness));
        candidates.push_back (x42Candidate (blockSize));
        candidates.push_back (pluginCandidate ("plugin whole, true peak", blockSize, -1, Part::whole, true));
        candidates.push_back (pluginCandidate ("plugin limiter only, true peak", blockSize, -1, Part::limiter, true));
        candidates.push_back (x42Candidate (blockSize, true));
        candidates.push_back (libebur128Candidate (blockSize));
        return candidates;
    }

    void processFrames (Candidate& candidate, const juce::AudioBuffer<float>& signal, int start, int numFrames, int blockSize)
    {
        const auto length = signal.getNumSamples();
        auto position = start;
        for (int done = 0; done < numFrames; done += blockSize)
        {
            if (position + blockSize > length)
                position = 0;
            candidate.process (signal.getReadPointer (0, position), signal.getReadPointer (1, position), blockSize);
            position += blockSize;
        }
    }

    Figures runInterleaved (const juce::AudioBuffer<float>& signal, int blockSize, int rounds)
    {
        auto candidates = makeCandidates (blockSize);

        const auto length = signal.getNumSamples();
        int start = 0;

        for (int round = -1; round < rounds; ++round) // round -1 warms caches and states up
        {
            for (auto& candidate : candidates)
            {
                const auto begin = std::chrono::steady_clock::now();
                processFrames (candidate, signal, start, framesPerRound, blockSize);
                const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - begin;
                if (round >= 0)
                    candidate.nsPerFrame.push_back (elapsed.count() / framesPerRound);
            }
            start = (start + framesPerRound) % (length - framesPerRound);
        }

        Figures figures;
        for (auto& candidate : candidates)
            figures[candidate.name] = median (candidate.nsPerFrame);
        return figures;
    }

    void printRatio (const char* what, double value, double target)
    {
        std::printf ("  %-78s %6.3f  (target <= %.2f: %s)\n", what, value, target, value <= target ? "met" : "NOT met");
    }

    // Under `valgrind --tool=callgrind`: one second of each candidate after one second of
    // warm-up, each dumped as its own profile named after the signal, block size and candidate.
    // bench/count-instructions.sh runs this and prints instructions per frame.
    void dumpInstructionProfiles()
    {
        constexpr int frames = 48000;
        for (const auto* name : { "programme", "white noise" })
        {
            const auto& signal = std::string (name) == "programme" ? Programmes::music (sampleRate) : Programmes::whiteNoise (sampleRate);
            for (const auto blockSize : { 64, 512 })
            {
                for (auto& candidate : makeCandidates (blockSize))
                {
                    processFrames (candidate, signal, 0, frames, blockSize);
                    CALLGRIND_ZERO_STATS;
                    processFrames (candidate, signal, frames, frames, blockSize);
                    const auto label = std::string (name) + ", " + std::to_string (blockSize) + ", " + candidate.name;
                    CALLGRIND_DUMP_STATS_AT (label.c_str());
                }
            }
        }
    }
}

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    if (argc > 1 && std::string (argv[1]) == "--instructions")
    {
        dumpInstructionProfiles();
        return 0;
    }
    const auto rounds = argc > 1 ? juce::jmax (1, std::atoi (argv[1])) : 41;

    const auto& music = Programmes::music (sampleRate);
    const auto& noise = Programmes::whiteNoise (sampleRate);
    std::map<std::pair<std::string, int>, Figures> all;

    std::printf ("ns per stereo frame at 48 kHz, median of %d interleaved rounds of %d frames\n", rounds, framesPerRound);
    for (const auto* name : { "programme", "white noise" })
    {
        const auto& signal = std::string (name) == "programme" ? music : noise;
        for (const auto blockSize : { 64, 512, 4096 })
        {
            const auto figures = runInterleaved (signal, blockSize, rounds);
            all[{ name, blockSize }] = figures;
            std::printf ("\n%s, blocks of %d\n", name, blockSize);
            for (const auto& [candidate, ns] : figures)
                std::printf ("  %-32s %8.2f\n", candidate.c_str(), ns);
        }
    }

    std::printf ("\nratios (\"like for like\": the same job done both ways; \"as used\": each product's own way to "
                 "the same end, which does not do the same work)\n");
    for (const auto* name : { "programme", "white noise" })
    {
        for (const auto blockSize : { 64, 512, 4096 })
        {
            auto& f = all[{ name, blockSize }];
            const auto off = f["plugin whole, saturation off"];
            const auto reference = f["x42-dpl (lilv)"] + f["libebur128 M,S,I,LRA"];
            std::printf ("%s, blocks of %d\n", name, blockSize);
            printRatio ("as used: whole / (x42-dpl + libebur128)", off / reference, std::string (name) == "programme" ? 0.45 : 0.6);
            printRatio ("as used: limiter only (instant) / x42-dpl (look-ahead)", f["plugin limiter only"] / f["x42-dpl (lilv)"], 0.8);
            // Both limiters with their true-peak stage on, neither measuring loudness.
            printRatio ("like for like: limiter only, true peak / x42-dpl, true peak",
                        f["plugin limiter only, true peak"] / f["x42-dpl true peak (lilv)"], 0.3);
            printRatio ("like for like: loudness only (M, S, I, LRA) / libebur128 (M, S, I, LRA)",
                        f["plugin loudness only"] / f["libebur128 M,S,I,LRA"], 0.3);
            for (const auto* tube : { "plugin whole, tube 0", "plugin whole, tube 1", "plugin whole, tube 2" })
                printRatio ((std::string (tube + 7) + " / saturation off").c_str(), f[tube] / off, 2.0);
        }
        auto& at64 = all[{ name, 64 }];
        auto& at512 = all[{ name, 512 }];
        std::printf ("%s\n", name);
        printRatio ("whole, blocks of 64 / blocks of 512", at64["plugin whole, saturation off"] / at512["plugin whole, saturation off"], 1.15);
    }
    return 0;
}
