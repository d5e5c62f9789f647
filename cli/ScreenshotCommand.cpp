/*
 * Runs `palnor screenshot`: parses the options, builds the processor and its editor off-screen,
 * and feeds Programme's synthetic audio through the processor at real-time pace while the message
 * loop runs, so the editor's views move. It then snapshots the editor and writes the PNG through
 * OutputFile. The view is chosen before any audio plays, so the chosen panel gathers history. It
 * returns 0 on success, 1 on a failure while running, and the usage-error result for bad
 * arguments.
 */
#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/OutputFile.h"
#include "engine/OutsideText.h"

#include "editor/CreateEditor.h"
#include "editor/DynamicsAudioProcessorEditor.h"
#include "engine/DynamicsAudioProcessor.h"
#include "ui/MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    void printUsage (std::ostream& out)
    {
        out << "Usage: palnor screenshot OUT.png [--seconds S] [--view loudness|envelope]\n\n"
               "Opens the plug-in's window off-screen, plays S seconds (default 3) of loud programme\n"
               "through the processor while the window runs, and writes the window's picture as PNG.\n"
               "--view chooses the visualization panel's view before the programme starts, so that\n"
               "it gathers its history while the programme plays: loudness (the default) or envelope\n"
               "(the waveform view with the limiter's gain reduction). Needs no display.\n";
    }

    // Loud programme shaped like music, so that the views show what a limiter does to it: a
    // steady bed of a low tone under noise that the limiter always works on a little, and a
    // decaying hit of changing strength every 450 ms that it pulls down harder and then lets go
    // at its release.
    class Programme
    {
    public:
        // hitInterval is 21600 samples at 48 kHz. At each hit, a strength from 0.5 to 1.2 is
        // drawn, and level is 1.4 plus strength times exp(-sinceHit/3840), so 3840 samples after a
        // hit its share has fallen to about 0.37. The 110 Hz tone is the same on both channels,
        // while the noise is drawn separately for each channel; with the bed alone, peaks reach
        // 1.4, above full scale.
        void fill (juce::AudioBuffer<float>& buffer)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i, ++position)
            {
                const auto sinceHit = position % hitInterval;
                if (sinceHit == 0)
                    hitStrength = 0.5f + 0.7f * random.nextFloat();
                const auto level = bedLevel + hitStrength * (float) std::exp (-(double) sinceHit / hitDecaySamples);
                const auto tone = (float) std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * (double) position / sampleRate);
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                {
                    const auto noise = random.nextFloat() * 2.0f - 1.0f;
                    buffer.setSample (ch, i, level * (0.6f * tone + 0.4f * noise));
                }
            }
        }

    private:
        static constexpr float bedLevel = 1.4f;
        static constexpr juce::int64 hitInterval = (juce::int64) (sampleRate * 0.45);
        static constexpr double hitDecaySamples = sampleRate * 0.08;
        // A fixed seed gives every run the same noise and hit strengths.
        juce::Random random { 4242 };
        juce::int64 position = 0;
        float hitStrength = 0.0f;
    };

    int runScreenshot (const Arguments& arguments)
    {
        static const std::vector<CommandLine::Option> known {
            { "--help", "-h", false }, { "--seconds", nullptr, true }, { "--view", nullptr, true },
        };
        CommandLine::Parsed parsed;
        if (const auto problem = CommandLine::parse (arguments, known, parsed); problem.isNotEmpty())
            return CommandLine::usageError ("screenshot", problem);
        if (const auto* help = parsed.last ("--help"); help != nullptr && help->isOn())
        {
            printUsage (std::cout);
            return 0;
        }

        double seconds = 3.0;
        if (const auto* given = parsed.last ("--seconds"))
        {
            const auto text = OutsideText::decode (given->value);
            seconds = text.getDoubleValue();
            // Allowing only digits and dots rejects a minus sign and exponents, so no negative
            // value passes; the negated comparison also rejects NaN. A value of 0 ends the loop
            // before any audio plays.
            if (text.isEmpty() || ! text.containsOnly ("0123456789.") || ! (seconds <= 600.0))
                return CommandLine::usageError ("screenshot", "--seconds takes a number from 0 to 600, not '" + text + "'");
        }

        auto view = Visualization::loudnessMode;
        if (const auto* given = parsed.last ("--view"))
        {
            const auto name = OutsideText::decode (given->value);
            if (name == "envelope")
                view = Visualization::waveformMode;
            else if (name != "loudness")
                return CommandLine::usageError ("screenshot", "--view takes loudness or envelope, not '" + name + "'");
        }

        if (parsed.operands.size() != 1)
            return CommandLine::usageError ("screenshot", parsed.operands.empty() ? juce::String ("no output file given")
                                                                                  : juce::String ("one output file, not ") + juce::String ((int) parsed.operands.size()));
        const auto outputPath = parsed.operands.front();

        // The editor is reset explicitly after the snapshot, while this initialiser is still
        // alive.
        const juce::ScopedJuceInitialiser_GUI juceInitialiser;

        DynamicsAudioProcessor processor { createPalnorEditor };
        processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);

        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        // The visualization panel is reached through DynamicsAudioProcessorEditor; an editor of
        // any other type ends the command with 1.
        auto* zelEditor = dynamic_cast<DynamicsAudioProcessorEditor*> (editor.get());
        if (zelEditor == nullptr)
        {
            std::cerr << "palnor screenshot: the processor made no editor\n";
            return 1;
        }

        // Pressed as a user would, so the status line says which view is on show; a hidden view
        // gathers no history, so the choice has to come before the programme.
        auto& panel = zelEditor->visualization;
        panel.buttonPressed (view == Visualization::waveformMode ? panel.envelopeButton : panel.loudnessButton);

        // Audio in real time while the message loop runs, so that the meters move by the clock
        // as they do in a host.
        Programme programme;
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        juce::int64 samplesPlayed = 0;
        for (;;)
        {
            const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - start;
            // Samples due are capped at the requested length. For example, 1.5 s elapsed gives
            // 72000 due, so 140 whole blocks (71680 samples) are played and the remaining 320 wait
            // for the next pass. Over 3 s this comes to 281 blocks (143872 samples), because only
            // whole blocks are ever played.
            const auto due = (juce::int64) (juce::jmin (elapsedMs, seconds * 1000.0) * sampleRate / 1000.0);
            while (samplesPlayed + blockSize <= due)
            {
                programme.fill (block);
                processor.processBlock (block, midi);
                samplesPlayed += blockSize;
            }
            if (elapsedMs >= seconds * 1000.0)
                break;
            // Between batches the message loop runs, so the editor's timers and repaints get their
            // turn.
            MessageLoop::runFor (10);
        }

        // The snapshot is taken while the editor still exists; the editor is then destroyed before
        // the processor that made it.
        const auto picture = editor->createComponentSnapshot (editor->getLocalBounds());
        editor.reset();

        juce::MemoryOutputStream encoded;
        if (! juce::PNGImageFormat().writeImageToStream (picture, encoded))
        {
            std::cerr << "palnor screenshot: cannot encode the picture as PNG\n";
            return 1;
        }

        // A picture replaces an older one, but nothing that is not a regular file.
        OutputFile::Rules rules;
        rules.replaceExisting = true;
        const auto written = OutputFile::writeWhole (outputPath, encoded.getData(), encoded.getDataSize(), rules);
        if (written.failed())
        {
            std::cerr << "palnor screenshot: cannot write " << UserFiles::shown (outputPath) << ": "
                      << written.getErrorMessage() << "\n";
            return 1;
        }

        std::cout << "Wrote " << UserFiles::shown (outputPath) << " (" << picture.getWidth() << " by "
                  << picture.getHeight() << ")\n";
        return 0;
    }
}

int runScreenshotCommand (const Arguments& arguments)
{
    return runScreenshot (arguments);
}
