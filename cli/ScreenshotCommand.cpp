#include "cli/Commands.h"

#include "engine/DynamicsAudioProcessor.h"
#include "ui/MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <iostream>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    void printUsage (std::ostream& out)
    {
        out << "Usage: palnor screenshot OUT.png [--seconds S]\n\n"
               "Opens the plug-in's window off-screen, plays S seconds (default 3) of loud programme\n"
               "through the processor while the window runs, and writes the window's picture as PNG.\n"
               "Needs no display.\n";
    }

    // Loud programme: a low tone under noise bursts whose level changes every 50 ms, peaking
    // above full scale so that the limiter works and the meters stand near the top.
    class Programme
    {
    public:
        void fill (juce::AudioBuffer<float>& buffer)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i, ++position)
            {
                if (position % burstLength == 0)
                    level = 0.4f + 0.6f * random.nextFloat();
                const auto tone = (float) std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * (double) position / sampleRate);
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                {
                    const auto noise = random.nextFloat() * 2.0f - 1.0f;
                    buffer.setSample (ch, i, 2.0f * level * (0.6f * tone + 0.4f * noise));
                }
            }
        }

    private:
        static constexpr juce::int64 burstLength = (juce::int64) (sampleRate * 0.05);
        juce::Random random { 4242 };
        juce::int64 position = 0;
        float level = 0.5f;
    };

    int runScreenshot (const juce::StringArray& arguments)
    {
        if (arguments.contains ("--help") || arguments.contains ("-h"))
        {
            printUsage (std::cout);
            return 0;
        }

        juce::String outputPath;
        double seconds = 3.0;
        for (int i = 0; i < arguments.size(); ++i)
        {
            if (arguments[i] == "--seconds" && i + 1 < arguments.size())
            {
                const auto text = arguments[++i];
                seconds = text.getDoubleValue();
                if (text.isEmpty() || ! text.containsOnly ("0123456789.") || ! (seconds <= 600.0))
                {
                    std::cerr << "palnor screenshot: --seconds wants a number from 0 to 600\n";
                    return 2;
                }
            }
            else if (outputPath.isEmpty() && ! arguments[i].startsWith ("--"))
            {
                outputPath = arguments[i];
            }
            else
            {
                std::cerr << "palnor screenshot: unexpected argument '" << arguments[i] << "'\n\n";
                printUsage (std::cerr);
                return 2;
            }
        }

        if (outputPath.isEmpty())
        {
            printUsage (std::cerr);
            return 2;
        }

        const juce::ScopedJuceInitialiser_GUI juceInitialiser;

        DynamicsAudioProcessor processor;
        processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);

        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        if (editor == nullptr)
        {
            std::cerr << "palnor screenshot: the processor made no editor\n";
            return 1;
        }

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
            const auto due = (juce::int64) (juce::jmin (elapsedMs, seconds * 1000.0) * sampleRate / 1000.0);
            while (samplesPlayed + blockSize <= due)
            {
                programme.fill (block);
                processor.processBlock (block, midi);
                samplesPlayed += blockSize;
            }
            if (elapsedMs >= seconds * 1000.0)
                break;
            MessageLoop::runFor (10);
        }

        const auto picture = editor->createComponentSnapshot (editor->getLocalBounds());
        editor.reset();

        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (outputPath);
        file.deleteFile();
        juce::FileOutputStream stream (file);
        juce::PNGImageFormat png;
        const bool written = stream.openedOk() && png.writeImageToStream (picture, stream)
                             && (stream.flush(), stream.getStatus().wasOk());
        if (! written)
        {
            std::cerr << "palnor screenshot: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }

        std::cout << "Wrote " << file.getFullPathName() << " (" << picture.getWidth() << " by "
                  << picture.getHeight() << ")\n";
        return 0;
    }
}

int runScreenshotCommand (const juce::StringArray& arguments)
{
    return runScreenshot (arguments);
}
