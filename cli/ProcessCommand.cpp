#include "cli/ProcessCommand.h"

#include "cli/AudioFileReader.h"
#include "cli/AudioFileWriter.h"
#include "cli/LimiterRenderer.h"
#include "cli/LoudnessTarget.h"
#include "cli/MeasureCommand.h"
#include "cli/ProcessOptions.h"
#include "cli/ProgressLine.h"
#include "engine/NumberText.h"
#include "engine/Parameters.h"
#include "loudness/Ebu128LoudnessMeter.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cmath>
#include <iostream>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace
{
    // One input and what became of it. Workers write the results; the main thread reads them
    // once `finished` is set, and the progress figures at any time.
    struct Job
    {
        juce::String inputPath;
        juce::File output;
        juce::String outputShown; // the output's path as the user gave it
        OutputFormat format;

        std::atomic<double> fraction { 0.0 };
        std::atomic<double> audioSeconds { 0.0 };
        // What the worker is doing, for the progress line.
        enum class Stage { reading, searching, writing, measuring };
        std::atomic<Stage> stage { Stage::reading };
        std::atomic<int> render { 0 }; // the render in progress while searching a target
        std::atomic<bool> started { false }, finished { false };

        juce::String error;         // the file failed: nothing was written
        juce::String warning;       // written, but something is wrong (a short input)
        juce::String targetMissed;  // the target was not reached: nothing was written
        std::string report;
    };

    // The frames of a whole file, for renders that are measured before one is written.
    struct DecodedFile
    {
        juce::AudioBuffer<float> samples;
        double sampleRate = 0.0;
    };

    class JobRunner
    {
    public:
        explicit JobRunner (const ProcessOptions& o) : options (o) {}

        void run (Job& job) const
        {
            job.started = true;
            AudioFileReader reader (juce::File::getCurrentWorkingDirectory().getChildFile (job.inputPath));
            if (! reader.isOpen())
            {
                job.error = reader.getRefusal();
                return;
            }

            auto setting = options.setting;
            if (options.targetLufs)
            {
                const auto decoded = decode (reader, job);
                if (! reachTarget (decoded, setting, job))
                    return;
                render (decoded, setting, job);
            }
            else
            {
                stream (reader, setting, job);
            }

            if (job.error.isEmpty() && reader.getMissingFrames() > 0)
                job.warning = "warning: the file ends " + juce::String (reader.getMissingFrames())
                            + " frames before its header says; processed the frames present";
            if (job.error.isEmpty())
                measureOutput (job, setting);
        }

    private:
        void stream (AudioFileReader& reader, const LimiterSetting& setting, Job& job) const
        {
            LimiterRenderer renderer (setting, reader.getSampleRate(), reader.getNumChannels(), options.blockSize);
            AudioFileWriter writer (job.output, job.format, reader.getSampleRate(), reader.getNumChannels());
            juce::AudioBuffer<float> block (reader.getNumChannels(), options.blockSize);
            const auto length = (double) reader.getPromisedFrames();

            for (int frames; writer.getError().isEmpty() && (frames = reader.read (block)) > 0;)
            {
                writer.write (block, renderer.process (block, frames));
                job.audioSeconds = (double) reader.getFramesRead() / reader.getSampleRate();
                if (length > 0.0)
                    job.fraction = juce::jmin (1.0, (double) reader.getFramesRead() / length);
            }
            for (int frames; writer.getError().isEmpty() && (frames = renderer.drain (block)) > 0;)
                writer.write (block, frames);
            // An empty FLAC would not even have a header; no output is better than a broken one.
            if (reader.getFramesRead() == 0)
            {
                job.error = "holds no audio frames; nothing was written";
                return;
            }
            finish (writer, job);
        }

        void finish (AudioFileWriter& writer, Job& job) const
        {
            if (writer.getError().isEmpty())
                writer.commit (options.overwrite);
            if (writer.getError().isNotEmpty())
                job.error = "cannot write " + job.output.getFullPathName() + ": " + writer.getError();
        }

        DecodedFile decode (AudioFileReader& reader, Job& job) const
        {
            DecodedFile decoded;
            decoded.sampleRate = reader.getSampleRate();
            const auto channels = reader.getNumChannels();
            juce::AudioBuffer<float> block (channels, 65536);
            auto& samples = decoded.samples;
            samples.setSize (channels, (int) juce::jlimit ((juce::int64) 0, (juce::int64) 1 << 26, reader.getPromisedFrames()));
            int length = 0;
            for (int frames; (frames = reader.read (block)) > 0;)
            {
                if (reader.getPromisedFrames() > 0)
                    job.fraction = juce::jmin (1.0, (double) reader.getFramesRead() / (double) reader.getPromisedFrames());
                if (length + frames > samples.getNumSamples())
                    samples.setSize (channels, juce::jmax (length + frames, samples.getNumSamples() * 2), true);
                for (int ch = 0; ch < channels; ++ch)
                    samples.copyFrom (ch, length, block, ch, 0, frames);
                length += frames;
            }
            samples.setSize (channels, length, true);
            job.audioSeconds = length / decoded.sampleRate;
            return decoded;
        }

        bool reachTarget (const DecodedFile& decoded, LimiterSetting& setting, Job& job) const
        {
            const LoudnessTarget target (decoded.samples, decoded.sampleRate, options.blockSize);
            if (target.getInputLoudness() <= Ebu128LoudnessMeter::noMeasurement)
            {
                job.error = "has no measurable loudness (silent or shorter than a measurement), so no threshold reaches a target";
                return false;
            }

            job.stage = Job::Stage::searching;
            LoudnessTarget::Observer observer;
            observer.renderStarted = [&job] (int render) { job.render = render; job.fraction = 0.0; };
            observer.advanced = [&job, &decoded] (double fraction, int frames) { track (job, fraction, frames, decoded.sampleRate); };
            const auto result = target.find (*options.targetLufs, setting, observer);

            chosenThreshold = result.threshold;
            renderCount = result.renders;
            if (! result.reached)
            {
                job.targetMissed = "the target of " + NumberText::format (*options.targetLufs, 1) + " LUFS cannot be reached with a threshold from -15 to 6 dB: "
                                 + "the closest is " + NumberText::format (result.loudness, 2) + " LUFS at a threshold of "
                                 + NumberText::format (result.threshold, 1) + " dB; nothing was written";
                return false;
            }
            setting.parameters[ParameterIds::threshold] = result.threshold;
            return true;
        }

        // Progress for the line on the terminal; one writer per job.
        static void track (Job& job, double fraction, int frames, double sampleRate)
        {
            job.fraction = fraction;
            job.audioSeconds = job.audioSeconds + frames / sampleRate;
        }

        void render (const DecodedFile& decoded, const LimiterSetting& setting, Job& job) const
        {
            job.stage = Job::Stage::writing;
            job.fraction = 0.0;
            AudioFileWriter writer (job.output, job.format, decoded.sampleRate, decoded.samples.getNumChannels());
            LimiterRenderer::renderProgramme (decoded.samples, decoded.sampleRate, setting, options.blockSize,
                                              [&] (juce::AudioBuffer<float>& block, int frames, double fraction)
            {
                track (job, fraction, frames, decoded.sampleRate);
                return writer.write (block, frames);
            });
            finish (writer, job);
        }

        void measureOutput (Job& job, const LimiterSetting&) const
        {
            job.fraction = 0.0;
            job.stage = Job::Stage::measuring;
            std::ostringstream text;
            const auto error = MeasureCommand::report (job.outputShown, options.json, text,
                                                       [&job] (double fraction) { job.fraction = fraction; });
            if (error.isNotEmpty())
            {
                job.warning << (job.warning.isEmpty() ? "" : "; ") << "the output cannot be measured: " << error;
                return;
            }
            job.report = text.str();
            if (options.targetLufs)
            {
                const auto value = NumberText::format (chosenThreshold, 1).toStdString();
                if (options.json && ! job.report.empty())
                    job.report.insert (job.report.rfind ('}'), ", \"threshold\": " + value + ", \"renders\": " + std::to_string (renderCount));
                else
                    job.report += "threshold: " + value + "\nrenders: " + std::to_string (renderCount) + "\n";
            }
        }

        const ProcessOptions& options;
        // Of the target search, for the report.
        mutable float chosenThreshold = 0.0f;
        mutable int renderCount = 0;
    };

    // Same file: the same device and inode, so that a link or another spelling of the path
    // counts too.
    bool sameFile (const juce::File& a, const juce::File& b)
    {
        struct stat first {}, second {};
        if (stat (a.getFullPathName().toRawUTF8(), &first) != 0 || stat (b.getFullPathName().toRawUTF8(), &second) != 0)
            return a == b;
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    }

    juce::File outputFor (const ProcessOptions& options, const juce::String& input)
    {
        const auto here = juce::File::getCurrentWorkingDirectory();
        if (options.output.isNotEmpty())
            return here.getChildFile (options.output);
        const auto source = here.getChildFile (input);
        const auto extension = OutputFormat::isWritableExtension (source.getFileExtension()) ? source.getFileExtension() : ".wav";
        return here.getChildFile (options.outputFolder).getChildFile (source.getFileNameWithoutExtension() + extension);
    }

    // Checks every output before anything is rendered; returns why the job cannot run.
    juce::String checkOutput (const ProcessOptions& options, Job& job, const std::vector<std::unique_ptr<Job>>& jobs)
    {
        if (const auto error = OutputFormat::choose (job.output, options.bits, options.dither, job.format); error.isNotEmpty())
            return job.output.getFullPathName() + ": " + error;

        const auto here = juce::File::getCurrentWorkingDirectory();
        for (const auto& other : jobs)
        {
            if (sameFile (job.output, here.getChildFile (other->inputPath)))
                return job.output.getFullPathName() + " is an input; an input is never written over";
            if (other.get() != &job && other->output == job.output && other->error.isEmpty())
                return job.output.getFullPathName() + " is the output of " + other->inputPath + " too";
        }
        if (job.output.isDirectory())
            return job.output.getFullPathName() + " is a directory";
        if (job.output.exists() && ! options.overwrite)
            return job.output.getFullPathName() + " exists; --overwrite replaces it";
        if (! job.output.getParentDirectory().isDirectory())
            return "the folder " + job.output.getParentDirectory().getFullPathName() + " does not exist";
        return {};
    }

    juce::String progressEntry (const Job& job)
    {
        auto entry = juce::File (job.inputPath).getFileName() + " ";
        switch (job.stage.load())
        {
            case Job::Stage::reading:   break;
            case Job::Stage::searching: entry << "render " << job.render.load() << " "; break;
            case Job::Stage::writing:   entry << "writing "; break;
            case Job::Stage::measuring: entry << "measuring "; break;
        }
        return entry + juce::String (juce::roundToInt (job.fraction * 100.0)) + "%";
    }
}

int ProcessCommand::run (const juce::StringArray& arguments)
{
    // The processor's parameter tree starts a timer, which wants the message system to exist;
    // nothing here runs its loop.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    ProcessOptions options;
    {
        DynamicsAudioProcessor rangesFrom;
        if (const auto error = options.parse (arguments, rangesFrom); error.isNotEmpty())
        {
            std::cerr << "palnor process: " << error << "\n\n" << ProcessOptions::usage;
            return 2;
        }
    }
    if (options.help)
    {
        std::cout << ProcessOptions::usage;
        return 0;
    }
    if (options.outputFolder.isNotEmpty() && ! juce::File::getCurrentWorkingDirectory().getChildFile (options.outputFolder).isDirectory())
    {
        std::cerr << "palnor process: --out-dir " << options.outputFolder << " is not a folder\n";
        return 2;
    }

    std::vector<std::unique_ptr<Job>> jobs;
    for (const auto& input : options.inputs)
    {
        auto job = std::make_unique<Job>();
        job->inputPath = input;
        job->output = outputFor (options, input);
        job->outputShown = options.output.isNotEmpty() ? options.output
                                                       : options.outputFolder.trimCharactersAtEnd ("/") + "/" + job->output.getFileName();
        jobs.push_back (std::move (job));
    }
    for (auto& job : jobs)
        if (auto error = checkOutput (options, *job, jobs); error.isNotEmpty())
        {
            job->error = error;
            job->finished = true;
        }

    const auto cores = (int) juce::jmax (1u, std::thread::hardware_concurrency());
    const auto workerCount = juce::jmin (options.jobs > 0 ? options.jobs : cores, (int) jobs.size());
    std::atomic<size_t> nextJob { 0 };
    std::vector<std::thread> workers;
    for (int w = 0; w < workerCount; ++w)
        workers.emplace_back ([&]
        {
            for (size_t index; (index = nextJob++) < jobs.size();)
            {
                auto& job = *jobs[index];
                if (! job.finished)
                {
                    JobRunner (options).run (job);
                    job.finished = true;
                }
            }
        });

    // Reports in the order of the inputs, whatever order the files finish in.
    ProgressLine progress (options.quiet);
    bool anyFailed = false;
    for (size_t printed = 0; printed < jobs.size();)
    {
        auto& job = *jobs[printed];
        if (! job.finished)
        {
            juce::StringArray entries;
            double seconds = 0.0;
            for (const auto& j : jobs)
            {
                seconds += j->audioSeconds;
                if (j->started && ! j->finished)
                    entries.add (progressEntry (*j));
            }
            progress.draw (entries, seconds);
            juce::Thread::sleep (100);
            continue;
        }

        progress.clear();
        const auto name = job.inputPath.toStdString();
        if (job.error.isNotEmpty())
            std::cerr << "palnor process: " << name << ": " << job.error << "\n";
        if (job.targetMissed.isNotEmpty())
            std::cerr << "palnor process: " << name << ": " << job.targetMissed << "\n";
        if (job.warning.isNotEmpty())
            std::cerr << "palnor process: " << name << ": " << job.warning << "\n";
        anyFailed = anyFailed || job.error.isNotEmpty() || job.targetMissed.isNotEmpty() || job.warning.isNotEmpty();
        std::cout << job.report << std::flush;
        ++printed;
    }

    for (auto& worker : workers)
        worker.join();
    return anyFailed ? 1 : 0;
}
