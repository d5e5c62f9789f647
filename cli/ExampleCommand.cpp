/*
 * Implements the example subcommand: it reads --help and --seconds, synthesises a fixed stereo
 * programme in memory and writes it with AudioFileWriter. makeProgramme builds the whole buffer up
 * front from sines and seeded noise, so the output depends only on the length and the rate. run
 * checks the format from the target's extension before any synthesis. It then writes 65536-frame
 * views of the buffer until the writer reports an error, and commits only if none occurred.
 */
#include "cli/ExampleCommand.h"

#include "cli/AudioFileWriter.h"
#include "cli/CommandLine.h"
#include "cli/UserFiles.h"
#include "engine/NumberText.h"
#include "engine/OutsideText.h"

#include <cmath>
#include <iostream>

namespace
{
    const char* const usage =
        "Usage: palnor example OUT [--seconds S]\n"
        "\n"
        "Writes the example programme the README's commands use: S seconds (default 40) of stereo\n"
        "at 44.1 kHz, a chord pad, bass and noise hits, quiet for the first fifth, in the format\n"
        "the extension of OUT chooses (.wav, .flac, .aif or .aiff; 24-bit). An existing OUT is\n"
        "replaced; anything that is not a regular file never is.\n";

    constexpr double sampleRate = 44100.0;
}

juce::AudioBuffer<float> ExampleCommand::makeProgramme (double rate, double seconds)
{
    constexpr auto twoPi = juce::MathConstants<double>::twoPi;
    // The length rounds to the nearest frame: 40 s at 44100 gives 1764000 frames.
    juce::AudioBuffer<float> programme (2, (int) std::lround (seconds * rate));
    // A fixed seed gives the same noise on every run.
    juce::Random random (2026);
    // A minor chord progression, a bar of two seconds each.
    const double chords[][3] = { { 220.0, 261.63, 329.63 }, { 174.61, 220.0, 261.63 }, { 196.0, 246.94, 293.66 }, { 164.81, 207.65, 246.94 } };
    // The first fifth of the programme is quieter, 8 s out of 40.
    const auto quietUntil = seconds * 0.2;
    // The hits' noise through a gentle low-pass, as a snare sounds, not as white noise.
    double hitNoise = 0.0;
    // This is a one-pole low-pass coefficient for a 4 kHz corner, about 0.566 at 44.1 kHz.
    const auto smoothing = std::exp (-twoPi * 4000.0 / rate);
    for (int i = 0; i < programme.getNumSamples(); ++i)
    {
        const auto t = i / rate;
        // Chords change every two seconds and repeat every eight; at t = 5 s the index is 2, the
        // third chord.
        const auto& chord = chords[(int) (t / 2.0) % 4];
        double pad = 0.0;
        for (const auto frequency : chord)
            pad += std::sin (twoPi * frequency * t) + 0.3 * std::sin (twoPi * 2.0 * frequency * t + 0.5);
        // The bass sits two octaves below the chord's root, and its level swings between 0.4 and
        // 1.0 twice a second.
        const auto bass = std::sin (twoPi * chord[0] * 0.25 * t) * (0.7 + 0.3 * std::sin (twoPi * 2.0 * t));
        // A hit starts every half second and decays with a time constant of 1/30 s.
        const auto sinceHit = std::fmod (t, 0.5);
        hitNoise = smoothing * hitNoise + (1.0 - smoothing) * (random.nextDouble() * 2.0 - 1.0);
        const auto hit = 2.5 * hitNoise * std::exp (-sinceHit * 30.0);
        const auto level = t < quietUntil ? 0.3 : 1.0;
        const auto left = 0.6 * level * (0.06 * pad + 0.25 * bass + 0.45 * hit);
        const auto right = 0.6 * level * (0.06 * pad + 0.25 * bass + 0.40 * hit);
        programme.setSample (0, i, (float) left);
        programme.setSample (1, i, (float) right);
    }
    return programme;
}

int ExampleCommand::run (const Arguments& arguments)
{
    static const std::vector<CommandLine::Option> known { { "--help", "-h", false }, { "--seconds", nullptr, true } };
    CommandLine::Parsed parsed;
    if (const auto problem = CommandLine::parse (arguments, known, parsed); problem.isNotEmpty())
        return CommandLine::usageError (name, problem);
    // '--help=0' is accepted and has no effect.
    if (const auto* help = parsed.last ("--help"); help != nullptr && help->isOn())
    {
        std::cout << usage;
        return 0;
    }
    double seconds = 40.0;
    if (const auto* given = parsed.last ("--seconds"))
    {
        const auto text = OutsideText::decode (given->value);
        seconds = text.getDoubleValue();
        // containsOnly rejects signs and exponents, so '-5' and '1e2' fail; an empty value reads
        // as 0 and fails the range test.
        if (! text.containsOnly ("0123456789.") || ! (seconds >= 1.0 && seconds <= 3600.0))
            return CommandLine::usageError (name, "--seconds takes a number from 1 to 3600, not '" + text + "'");
    }
    // Options may come before or after the operand; only the number of operands matters.
    if (parsed.operands.size() != 1)
        return CommandLine::usageError (name, "one output file, please");

    const auto& target = parsed.operands.front();
    const auto shown = UserFiles::shown (target);
    OutputFormat format;
    // An empty bits string selects 24-bit output, with dither on.
    if (const auto error = OutputFormat::choose (target, {}, true, format); error.isNotEmpty())
        return CommandLine::usageError (name, shown + ": " + error);

    OutputFile::Rules rules;
    rules.replaceExisting = true;
    const auto programme = makeProgramme (sampleRate, seconds);
    AudioFileWriter writer (target, format, sampleRate, 2, rules);
    // Writing stops at the first error, because a failed writer refuses every later block anyway.
    for (int position = 0; position < programme.getNumSamples() && writer.getError().isEmpty(); position += 65536)
    {
        const auto frames = juce::jmin (65536, programme.getNumSamples() - position);
        // This is a non-owning view that starts at position; the constructor wants writable
        // pointers, but the writer only reads the samples.
        juce::AudioBuffer<float> block (const_cast<float* const*> (programme.getArrayOfReadPointers()), 2, position, frames);
        writer.write (block, frames);
    }
    // commit runs only if every block was written, and its own failure shows in the check below.
    if (writer.getError().isEmpty())
        writer.commit();
    if (writer.getError().isNotEmpty())
    {
        std::cerr << "palnor example: cannot write " << shown << ": " << writer.getError() << "\n";
        return 1;
    }
    std::cout << "Wrote " << shown << " (" << NumberText::format (seconds) << " s of stereo at 44.1 kHz)\n";
    return 0;
}
