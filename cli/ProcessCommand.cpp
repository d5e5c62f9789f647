/*
 * Renders each input file through the limiter into its own output, several files at once on worker
 * threads, and prints each file's measurement report in the order the inputs were given.
 * ProcessCommand::run builds one Job per input and checks every output before any rendering. A
 * refused job gets its error and is marked finished at that point. Workers then claim jobs through
 * an atomic counter and run each with a fresh JobRunner: read, optionally search the loudness
 * target, stream through the renderer into the writer, commit, and measure the result. The main
 * thread polls every 100 ms, drawing progress from the atomic fields, and prints a job's messages
 * and report only once that job is finished.
 */
#include "cli/ProcessCommand.h"

#include "cli/AudioFileReader.h"
#include "cli/AudioFileWriter.h"
#include "cli/CommandLine.h"
#include "cli/FileProgramme.h"
#include "cli/LimiterRenderer.h"
#include "cli/LoudnessTarget.h"
#include "cli/MeasureCommand.h"
#include "cli/ProcessOptions.h"
#include "cli/ProgressLine.h"
#include "cli/UserFiles.h"
#include "engine/NumberText.h"
#include "engine/OutsideText.h"
#include "engine/ParameterTable.h"
#include "loudness/Ebu128LoudnessMeter.h"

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
        std::string inputPath;     // as the system takes it
        // The path chosen by outputFor: either the -o value as given, or a name inside --out-dir.
        std::string output;
        OutputFormat format;
        OutputFile::Rules rules;   // what the output may replace, and the inputs it must not

        // How far the current stage has got, from 0 to 1; it is reset when a new render or the
        // measuring begins.
        std::atomic<double> fraction { 0.0 };
        std::atomic<double> audioSeconds { 0.0 };
        // What the worker is doing, for the progress line.
        enum class Stage { reading, searching, writing, measuring };
        std::atomic<Stage> stage { Stage::reading };
        std::atomic<int> render { 0 }; // the render in progress while searching a target
        // The handoff between threads: a worker sets finished only after its last write to error,
        // warning, targetMissed and report. The main thread reads those fields only after it sees
        // finished as true.
        std::atomic<bool> started { false }, finished { false };

        juce::String error;         // the file failed: nothing was written
        juce::String warning;       // written, but something is wrong (a short input)
        juce::String targetMissed;  // the target was not reached: nothing was written
        // The measure report, sent to standard output as it is; it stays empty when the file
        // failed or could not be measured.
        std::string report;
    };

    // A new JobRunner is made for each job, so the mutable search results below are never shared
    // between two jobs or two threads.
    class JobRunner
    {
    public:
        explicit JobRunner (const ProcessOptions& o) : options (o) {}

        void run (Job& job) const
        {
            // From here on the job appears in the progress line.
            job.started = true;
            AudioFileReader reader (job.inputPath);
            if (! reader.isOpen())
            {
                job.error = reader.getRefusal();
                return;
            }

            // A target is searched for by rendering the file again as often as needed, read from
            // disk each time; the output is then rendered as without a target.
            auto setting = options.setting;
            // The search works on a copy of the setting and writes the chosen threshold and
            // ceiling into it. audioSeconds is then reset, so that the rendering pass counts from
            // zero again after all the search renders.
            if (options.targetLufs)
            {
                FileProgramme programme (job.inputPath, reader);
                if (! reachTarget (programme, setting, job))
                    return;
                job.stage = Job::Stage::writing;
                job.audioSeconds = 0.0;
            }
            stream (reader, setting, job);

            // A warning only when the file was written: the reader delivered fewer frames than its
            // header promised.
            if (job.error.isEmpty() && reader.getMissingFrames() > 0)
                job.warning = "warning: the file ends " + juce::String (reader.getMissingFrames())
                            + " frames before its header says; processed the frames present";
            // The output is measured only when it was written and committed without an error.
            if (job.error.isEmpty())
                measureOutput (job, setting);
        }

    private:
        // Each block read is processed and written. After the input ends, drain is called until it
        // returns 0, so the frames the renderer still yields are written too. Both loops stop at
        // the first writer error.
        void stream (AudioFileReader& reader, const LimiterSetting& setting, Job& job) const
        {
            LimiterRenderer renderer (setting, reader.getSampleRate(), reader.getNumChannels(), options.blockSize);
            AudioFileWriter writer (job.output, job.format, reader.getSampleRate(), reader.getNumChannels(), job.rules);
            juce::AudioBuffer<float> block (reader.getNumChannels(), options.blockSize);
            // Zero when the header promises no length; the fraction is then never updated.
            // Otherwise, for example, 1,000 of 4,000 frames read gives 0.25, and jmin keeps it at
            // 1 if more frames arrive than promised.
            const auto length = (double) reader.getPromisedFrames();

            for (int frames; writer.getError().isEmpty() && (frames = reader.read (block)) > 0;)
            {
                writer.write (block, renderer.process (block, frames));
                // For example, 96,000 frames read at 48,000 Hz shows 2.0 seconds.
                job.audioSeconds = (double) reader.getFramesRead() / reader.getSampleRate();
                if (length > 0.0)
                    job.fraction = juce::jmin (1.0, (double) reader.getFramesRead() / length);
            }
            for (int frames; writer.getError().isEmpty() && (frames = renderer.drain (block)) > 0;)
                writer.write (block, frames);
            // On an error the writer is left without commit, so finish is never reached for it.
            if (writer.getError().isNotEmpty())
            {
                job.error = "cannot write " + UserFiles::shown (job.output) + ": " + writer.getError();
                return;
            }
            // An empty FLAC would not even have a header; no output is better than a broken one.
            if (reader.getFramesRead() == 0)
            {
                job.error = "holds no audio frames; nothing was written";
                return;
            }
            finish (writer, job);
        }

        // commit runs only on a clean writer, and the error is read again afterwards, because
        // commit itself can fail, for example while flushing or renaming.
        void finish (AudioFileWriter& writer, Job& job) const
        {
            if (writer.getError().isEmpty())
                writer.commit();
            if (writer.getError().isNotEmpty())
                job.error = "cannot write " + UserFiles::shown (job.output) + ": " + writer.getError();
        }

        // Measures the input through LoudnessTarget, then searches for a threshold and ceiling
        // that reach the target, reporting each render through the observer. The result is kept
        // for the report even when the target is missed. The hint in the message depends on which
        // side the closest loudness fell: for a target of -14 and a closest value of -12.5 LUFS,
        // the input is too loud, so the hint says it cannot be turned down further.
        bool reachTarget (ProgrammeSource& programme, LimiterSetting& setting, Job& job) const
        {
            job.stage = Job::Stage::searching;
            const LoudnessTarget target (programme, options.blockSize);
            // A value at or below the meter's noMeasurement value means the input gave no
            // integrated loudness at all, so no setting could be searched for.
            if (target.getInputLoudness() <= Ebu128LoudnessMeter::noMeasurement)
            {
                job.error = "has no measurable loudness (silent or shorter than a measurement), so no setting reaches a target";
                return false;
            }

            LoudnessTarget::Observer observer;
            observer.renderStarted = [&job] (int render) { job.render = render; job.fraction = 0.0; };
            // The sample rate is captured by value, so the callback does not depend on the
            // programme for it.
            observer.advanced = [&job, rate = programme.getSampleRate()] (double fraction, int frames) { track (job, fraction, frames, rate); };
            const auto result = target.find (*options.targetLufs, setting, observer);

            // Recorded before the reached check, so the missed-target message and the report use
            // the same values.
            chosenThreshold = result.threshold;
            chosenCeiling = result.ceiling;
            renderCount = result.renders;
            if (! result.reached)
            {
                const auto tooLoud = result.loudness > *options.targetLufs;
                job.targetMissed = "the target of " + NumberText::format (*options.targetLufs, 1) + " LUFS cannot be reached: "
                                 + "the closest is " + NumberText::format (result.loudness, 2) + " LUFS at a threshold of "
                                 + NumberText::format (result.threshold, 1) + " dB and a ceiling of " + NumberText::format (result.ceiling, 1)
                                 + " dB; " + (tooLoud ? "the controls turn it down no further"
                                                      : "a higher --ceiling would reach further, up to 6 dB")
                                 + "; nothing was written";
                return false;
            }
            // Only a reached target changes the setting used for the real render.
            setting.parameters[ParameterIds::threshold] = result.threshold;
            setting.parameters[ParameterIds::ceiling] = result.ceiling;
            return true;
        }

        // Progress for the line on the terminal; one writer per job.
        static void track (Job& job, double fraction, int frames, double sampleRate)
        {
            job.fraction = fraction;
            // Adds the length of each block rendered, across all renders; 512 frames at 44,100 Hz
            // adds about 0.0116 seconds.
            job.audioSeconds = job.audioSeconds + frames / sampleRate;
        }

        // Reads the written file back through MeasureCommand::report. A failure becomes a warning,
        // not an error, because the output is already in place; the warning still makes the exit
        // status 1.
        void measureOutput (Job& job, const LimiterSetting&) const
        {
            job.fraction = 0.0;
            job.stage = Job::Stage::measuring;
            std::ostringstream text;
            const auto error = MeasureCommand::report (job.output, UserFiles::shown (job.output), options.json, text,
                                                       [&job] (double fraction) { job.fraction = fraction; });
            if (error.isNotEmpty())
            {
                // Joined to any earlier warning, such as the short-input one, with "; ".
                job.warning << (job.warning.isEmpty() ? "" : "; ") << "the output cannot be measured: " << error;
                return;
            }
            job.report = text.str();
            // The search results are added to the report. In JSON they go before the last '}', so
            // they land inside the object: {"x": 1} becomes {"x": 1, "threshold": -3.0, "ceiling":
            // -1.0, "renders": 4}. In text they are appended as three lines.
            if (options.targetLufs)
            {
                const auto value = NumberText::format (chosenThreshold, 1).toStdString();
                const auto ceiling = NumberText::format (chosenCeiling, 1).toStdString();
                if (options.json && ! job.report.empty())
                    job.report.insert (job.report.rfind ('}'), ", \"threshold\": " + value + ", \"ceiling\": " + ceiling
                                                              + ", \"renders\": " + std::to_string (renderCount));
                else
                    job.report += "threshold: " + value + "\nceiling: " + ceiling + "\nrenders: " + std::to_string (renderCount) + "\n";
            }
        }

        // Refers to the options owned by ProcessCommand::run, which joins every worker before
        // returning.
        const ProcessOptions& options;
        // Of the target search, for the report.
        mutable float chosenThreshold = 0.0f;
        mutable float chosenCeiling = 0.0f;
        mutable int renderCount = 0;
    };

    // With --out-dir, the input's name is kept and its extension is replaced by .wav unless it is
    // writable. So song.mp3 becomes song.wav and take.flac stays take.flac. A leading dot is not
    // treated as an extension, so .mix becomes .mix.wav. The folder is used only when -o is
    // absent, which parse guarantees means --out-dir was given.
    std::string outputFor (const ProcessOptions& options, const std::string& input)
    {
        if (! options.output.empty())
            return options.output;
        auto name = UserFiles::nameOf (input);
        const auto dot = name.find_last_of ('.');
        const auto extension = dot == std::string::npos || dot == 0 ? std::string() : name.substr (dot);
        if (dot != std::string::npos && dot > 0)
            name.resize (dot);
        const auto folder = options.outputFolder.back() == '/' ? options.outputFolder : options.outputFolder + "/";
        return folder + name + (OutputFormat::isWritableExtension (OutsideText::decode (extension)) ? extension : std::string (".wav"));
    }

    // Checks every output before anything is rendered; returns why the job cannot run.
    juce::String checkOutput (const ProcessOptions& options, Job& job, const std::vector<std::unique_ptr<Job>>& jobs)
    {
        // The checks run in order: the format from the extension, bits and dither; then another
        // job with the same output; then what OutputFile::check says.
        const auto shownOutput = UserFiles::shown (job.output);
        if (const auto error = OutputFormat::choose (job.output, options.bits, options.dither, job.format); error.isNotEmpty())
            return shownOutput + ": " + error;

        // Only jobs not yet refused count as clashes, and jobs are checked in input order. So when
        // a.mp3 and a.ogg both become a.wav, the first is refused and the last one is rendered.
        for (const auto& other : jobs)
            if (other.get() != &job && other->output == job.output && other->error.isEmpty())
                return shownOutput + " is the output of " + UserFiles::shown (other->inputPath) + " too";
        if (const auto error = OutputFile::check (job.output, job.rules); error.isNotEmpty())
            return "cannot write " + shownOutput + ": " + error;
        return {};
    }

    juce::String progressEntry (const Job& job)
    {
        // Reads like "song.wav render 2 37%", where a fraction of 0.374 is rounded to 37.
        auto entry = UserFiles::shown (UserFiles::nameOf (job.inputPath)) + " ";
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

int ProcessCommand::run (const Arguments& arguments)
{
    ProcessOptions options;
    if (const auto error = options.parse (arguments); error.isNotEmpty())
        return CommandLine::usageError (ProcessCommand::name, error);
    if (options.help)
    {
        std::cout << ProcessOptions::usage;
        return 0;
    }
    // stat follows symbolic links, so a link to a folder is accepted. A missing path or a
    // non-folder exits with 2, like a usage error.
    if (! options.outputFolder.empty())
    {
        struct stat status {};
        if (stat (options.outputFolder.c_str(), &status) != 0 || ! S_ISDIR (status.st_mode))
        {
            std::cerr << "palnor process: --out-dir " << UserFiles::shown (options.outputFolder) << " is not a folder\n";
            return 2;
        }
    }

    // No output replaces an input, by whatever path it is reached.
    std::vector<UserFiles::Identity> inputIdentities;
    // Inputs that cannot be identified are left out of this list; every output is checked against
    // every input that can be.
    for (const auto& input : options.inputs)
        if (const auto identity = UserFiles::identify (input))
            inputIdentities.push_back (*identity);

    std::vector<std::unique_ptr<Job>> jobs;
    for (const auto& input : options.inputs)
    {
        auto job = std::make_unique<Job>();
        job->inputPath = input;
        job->output = outputFor (options, input);
        job->rules.replaceExisting = options.overwrite;
        // Every job gets the whole list, so no output may replace any of the inputs, not just its
        // own.
        job->rules.inputs = inputIdentities;
        jobs.push_back (std::move (job));
    }
    // Every output is checked before any thread starts, so refused files are reported without
    // rendering anything. A refused job is marked finished, so workers skip it and the main thread
    // prints it in its turn.
    for (auto& job : jobs)
        if (auto error = checkOutput (options, *job, jobs); error.isNotEmpty())
        {
            job->error = error;
            job->finished = true;
        }

    // hardware_concurrency may return 0, so at least 1 is used. The worker count never exceeds the
    // number of inputs: 3 inputs on 8 cores gives 3 workers, and --jobs 2 gives 2.
    const auto cores = (int) juce::jmax (1u, std::thread::hardware_concurrency());
    const auto workerCount = juce::jmin (options.jobs > 0 ? options.jobs : cores, (int) jobs.size());
    std::atomic<size_t> nextJob { 0 };
    std::vector<std::thread> workers;
    for (int w = 0; w < workerCount; ++w)
        workers.emplace_back ([&]
        {
            // The atomic post-increment hands each index to exactly one worker; a worker stops
            // once its index passes the end.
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
    // printed moves forward only when the job at that position is finished. Until then the line is
    // redrawn every 100 ms, listing every started and unfinished job, with the audio seconds
    // summed over all jobs.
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

        // Clearing the line first keeps the messages and report from landing in the middle of the
        // progress text.
        progress.clear();
        const auto name = UserFiles::shown (job.inputPath);
        if (job.error.isNotEmpty())
            std::cerr << "palnor process: " << name << ": " << job.error << "\n";
        if (job.targetMissed.isNotEmpty())
            std::cerr << "palnor process: " << name << ": " << job.targetMissed << "\n";
        if (job.warning.isNotEmpty())
            std::cerr << "palnor process: " << name << ": " << job.warning << "\n";
        // A warning alone, such as a short input or an unmeasurable output, also makes the exit
        // status 1.
        anyFailed = anyFailed || job.error.isNotEmpty() || job.targetMissed.isNotEmpty() || job.warning.isNotEmpty();
        std::cout << job.report << std::flush;
        ++printed;
    }

    // Every job has been printed by this point, so all workers have run out of indices and are
    // finishing.
    for (auto& worker : workers)
        worker.join();
    return anyFailed ? 1 : 0;
}
