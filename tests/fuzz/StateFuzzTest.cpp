/*
 * Collects real saved states: the chunks and texts two processors write, plus three stored chunk
 * files. It passes them to forEachMutation with 70000 random stacks and gives every mutated input
 * to a StateProbe, as a chunk or as decoded outside text. Only the first ten broken rules are
 * kept, each with a printable view of its input, and they are reported after the run. A HangWatch
 * on its own thread aborts the process if any one input runs too long.
 */
#include "engine/OutsideText.h"
#include "fuzz/StateMutations.h"
#include "fuzz/StateProbe.h"

#include "plugin/PluginState.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>

using namespace state_fuzzing;

namespace
{
    // The size is passed explicitly, so zero bytes inside the chunk are kept rather than ending
    // the string.
    std::string bytesOf (const juce::MemoryBlock& block)
    {
        return { static_cast<const char*> (block.getData()), block.getSize() };
    }

    // Real saved states: what the program writes for a few settings, and the saved files of
    // earlier releases.
    void collectSeeds (std::vector<std::string>& chunks, std::vector<std::string>& texts)
    {
        using testing_support::setPlain;
        // Each processor adds one chunk and one text, while each stored file adds only a chunk.
        // That leaves five chunks and two texts.
        const auto write = [&] (DynamicsAudioProcessor& processor)
        {
            juce::MemoryBlock chunk;
            processor.getStateInformation (chunk);
            chunks.push_back (bytesOf (chunk));
            texts.push_back (PluginState::createStateText (processor.valueTreeState).toStdString());
        };

        DynamicsAudioProcessor defaults;
        write (defaults);

        DynamicsAudioProcessor extremes;
        // Even-indexed parameters go to normalised 1 and odd-indexed ones to 0, so every range is
        // saved at one of its ends.
        for (auto* parameter : extremes.getParameters())
            parameter->setValueNotifyingHost (parameter->getParameterIndex() % 2 == 0 ? 1.0f : 0.0f);
        write (extremes);

        for (const auto* file : { "settings.chunk", "settings-declaration.chunk", "settings-comma.chunk" })
        {
            juce::MemoryBlock chunk;
            juce::File (PALNOR_STATE_FILES).getChildFile (file).loadFileAsData (chunk);
            chunks.push_back (bytesOf (chunk));
        }
    }

    // Ends the process, naming the input, if one input takes longer than the limit: a hang would
    // otherwise only show as the whole test run timing out.
    class HangWatch
    {
    public:
        // `thread` is the last member declared, so it is initialised last: watch() starts only
        // once the limit, the atomics, the mutex and `finished` exist.
        explicit HangWatch (std::chrono::seconds limitToUse) : limit (limitToUse), thread ([this] { watch(); }) {}

        // Setting `finished` under the mutex ensures the wait's predicate sees it. The notify then
        // ends the current wait at once rather than after the limit.
        ~HangWatch()
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                finished = true;
            }
            wake.notify_one();
            thread.join();
        }

        // Called as each input starts. The watcher compares only the index, so the kind is there
        // just for the message.
        void started (long long index, const char* kind)
        {
            currentKind.store (kind);
            currentIndex.store (index);
        }

    private:
        // Wakes once per limit. If the index is the same as at the last wake, one input has run
        // for at least one limit and at most two. For example, an input that starts just after a
        // wake at 0 s is first seen at 20 s and aborts the process at 40 s. If no input starts
        // within the first limit, the index stays -1 and the process aborts.
        void watch()
        {
            std::unique_lock<std::mutex> lock (mutex);
            auto lastIndex = currentIndex.load();
            while (! wake.wait_for (lock, limit, [this] { return finished; }))
            {
                const auto index = currentIndex.load();
                if (index == lastIndex)
                {
                    std::cerr << "Input " << index << " (" << currentKind.load() << ") took more than " << limit.count() << " s\n";
                    std::abort();
                }
                lastIndex = index;
            }
        }

        const std::chrono::seconds limit;
        std::atomic<long long> currentIndex { -1 };
        std::atomic<const char*> currentKind { "" };
        std::mutex mutex;
        std::condition_variable wake;
        bool finished = false;
        std::thread thread;
    };

    // Keeps at most the first 600 bytes. Printable ASCII stays as it is, and every other byte
    // becomes \xNN.
    std::string printable (std::string_view bytes)
    {
        std::string text;
        for (const auto c : bytes.substr (0, 600))
            text += (c >= 32 && c < 127) ? std::string (1, c) : juce::String::formatted ("\\x%02x", (unsigned char) c).toStdString();
        return text;
    }
}

TEST (StateFuzzing, noDamagedOrHostileStateCrashesHangsOrLeavesAnythingOutOfRange)
{
    std::vector<std::string> chunks, texts;
    collectSeeds (chunks, texts);

    StateProbe probe;
    long long inputs = 0;
    std::vector<std::string> failures;
    {
        // Each input gets the limit anew; a real one takes well under a millisecond.
        HangWatch hangWatch (std::chrono::seconds (20));
        forEachMutation (chunks, texts, 70000, [&] (const char* kind, std::string_view bytes, Path path)
        {
            // The index passed is the count before this input, so the first input is 0.
            hangWatch.started (inputs++, kind);
            // A text reaches the plug-in as the program reads a state file: decoded as outside text.
            const auto broken = path == Path::chunk
                                    ? probe.tryChunk (bytes.data(), bytes.size())
                                    : probe.tryText (OutsideText::decode (bytes.data(), bytes.size()));
            // Every input is still probed after ten failures; only the recording stops.
            if (! broken.empty() && failures.size() < 10)
                failures.push_back (std::string (kind) + ": " + broken + "\n  input " + printable (bytes));
        });
    }

    std::cout << inputs << " inputs\n";
    // The failures are reported after the HangWatch's scope has ended, so its thread is stopped
    // and joined before gtest reports.
    for (const auto& failure : failures)
        ADD_FAILURE() << failure;
}
