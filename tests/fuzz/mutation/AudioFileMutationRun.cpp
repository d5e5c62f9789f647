// The audio file reader and the measurement on mutated files, for the sanitizer builds (make
// mutate-files): each seed file is mutated RUNS times (bytes flipped or replaced, ranges cut,
// repeated or spliced from another seed), with a fixed random seed so that a finding repeats.
// A memory fault is the sanitizer's to report; a broken rule or an input that takes longer than
// ten seconds aborts with the input saved beside the seeds' folder as `finding.bin`.
#include "fuzz/AudioFileProbe.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <unistd.h>
#include <vector>

namespace
{
    std::vector<std::uint8_t> current;

    void saveCurrent()
    {
        std::ofstream ("finding.bin", std::ios::binary).write (reinterpret_cast<const char*> (current.data()), (std::streamsize) current.size());
    }

    extern "C" void onHang (int)
    {
        saveCurrent();
        std::fprintf (stderr, "an input took longer than 10 s (saved as finding.bin)\n");
        std::_Exit (3);
    }

    std::vector<std::uint8_t> mutate (const std::vector<std::uint8_t>& seed, const std::vector<std::uint8_t>& other, std::mt19937& random)
    {
        auto bytes = seed;
        const auto mutations = 1 + random() % 6;
        for (unsigned m = 0; m < mutations && ! bytes.empty(); ++m)
        {
            const auto at = random() % bytes.size();
            switch (random() % 6)
            {
                case 0: bytes[at] ^= (std::uint8_t) (1u << (random() % 8)); break;
                case 1: bytes[at] = (std::uint8_t) random(); break;
                case 2: bytes.resize (at + 1); break;
                case 3:
                {
                    const auto length = std::min<size_t> (1 + random() % 64, bytes.size() - at);
                    bytes.insert (bytes.begin() + (long) at, bytes.begin() + (long) at, bytes.begin() + (long) (at + length));
                    break;
                }
                case 4:
                {
                    // A four-byte size field set to an extreme.
                    const std::uint32_t extremes[] = { 0, 1, 0x7fffffff, 0x80000000, 0xfffffff0, 0xffffffff };
                    const auto value = extremes[random() % 6];
                    for (int i = 0; i < 4 && at + (size_t) i < bytes.size(); ++i)
                        bytes[at + (size_t) i] = (std::uint8_t) (value >> (8 * i));
                    break;
                }
                default:
                    if (! other.empty())
                    {
                        const auto from = random() % other.size();
                        const auto length = std::min<size_t> (1 + random() % 256, other.size() - from);
                        bytes.insert (bytes.begin() + (long) at, other.begin() + (long) from, other.begin() + (long) (from + length));
                    }
            }
        }
        return bytes;
    }
}

int main (int argc, char* argv[])
{
    if (argc < 3)
    {
        std::cerr << "usage: " << argv[0] << " RUNS SEED_FILE...\n";
        return 2;
    }
    const auto runs = std::atoi (argv[1]);
    std::vector<std::vector<std::uint8_t>> seeds;
    for (int i = 2; i < argc; ++i)
    {
        juce::MemoryBlock data;
        if (! juce::File (juce::File::getCurrentWorkingDirectory().getChildFile (argv[i])).loadFileAsData (data))
            return 2;
        seeds.emplace_back (static_cast<const std::uint8_t*> (data.getData()), static_cast<const std::uint8_t*> (data.getData()) + data.getSize());
    }

    std::signal (SIGALRM, onHang);
    std::mt19937 random (20261213);
    const auto start = std::chrono::steady_clock::now();
    long total = 0;
    for (size_t s = 0; s < seeds.size(); ++s)
    {
        for (int run = 0; run < runs; ++run, ++total)
        {
            current = mutate (seeds[s], seeds[(s + 1 + random() % (seeds.size())) % seeds.size()], random);
            alarm (10);
            if (const auto broken = file_fuzzing::tryAudioFile (current.data(), current.size()); ! broken.empty())
            {
                saveCurrent();
                std::cerr << "rule broken: " << broken << " (saved as finding.bin)\n";
                return 1;
            }
            alarm (0);
        }
        std::cout << argv[s + 2] << ": " << runs << " mutations read or refused\n" << std::flush;
    }
    std::cout << total << " mutated files in " << std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count() << " s\n";
    return 0;
}
