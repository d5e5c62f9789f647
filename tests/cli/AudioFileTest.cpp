// Reading audio files, seen through `palnor measure`: every format libsndfile reads, every
// refusal with its reason, truncated files, odd bit depths and file names that are not UTF-8.

#include "support/CliHarness.h"
#include "support/LoudnessSignals.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>
#include <sys/stat.h>

namespace
{
    using namespace testing_support;

    // The five JSON keys that are compared between each measured file and its reference. Every
    // comparison loop below checks all of them.
    const char* const figureNames[] = { "integrated", "range", "momentary_max", "shortterm_max", "sample_peak" };

    // Two levels, so that the range is not zero.
    juce::AudioBuffer<float> programme (int channels, double rate)
    {
        // Each pair appears to be a duration and a level. The first segment is the louder one, so
        // a file cut short keeps its -12 dB peak, which the truncation test relies on.
        return makeSineSegments (channels, rate, 997.0, { { 4.0, -12.0 }, { 4.0, -22.0 } });
    }

    // Parses the CLI's output as one JSON object per line. trimEnd drops the final newline, so no
    // empty line is parsed. A line that fails to parse is flagged but still pushed, so the index
    // of each object still matches the order of the files.
    std::vector<juce::var> jsonLines (const juce::String& out)
    {
        std::vector<juce::var> objects;
        for (const auto& line : juce::StringArray::fromLines (out.trimEnd()))
        {
            juce::var object;
            EXPECT_TRUE (juce::JSON::parse (line, object).wasOk()) << line;
            objects.push_back (object);
        }
        return objects;
    }

    // A canonical WAV with any header values, written byte by byte.
    juce::File writeRawWav (const juce::File& file, int formatTag, int channels, int rate, int bitsPerSample,
                            juce::uint32 dataBytesClaimed, const juce::MemoryBlock& data)
    {
        // Bytes per frame, with each sample rounded up to whole bytes. For example, 12 bits
        // becomes 2 bytes, which is 4 bytes for stereo.
        const auto blockAlign = channels * ((bitsPerSample + 7) / 8);
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        // The RIFF size counts everything after its own 8 bytes: 4 for WAVE, 24 for the fmt chunk
        // and 8 for the data header, which makes 36, plus the bytes actually appended, whatever
        // the data size claims.
        out.writeInt ((int) (36 + data.getSize()));
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort ((short) formatTag);
        out.writeShort ((short) channels);
        out.writeInt (rate);
        out.writeInt (rate * blockAlign);
        out.writeShort ((short) blockAlign);
        out.writeShort ((short) bitsPerSample);
        out.write ("data", 4);
        // The claimed data size comes from the caller and may differ from the bytes that follow.
        // This lets a header promise more than the file holds.
        out.writeInt ((int) dataBytesClaimed);
        out << data;
        file.replaceWithData (out.getData(), out.getDataSize());
        return file;
    }
}

TEST (AudioFileReading, everyFormatMeasuresAsTheSameSignalInFloat)
{
    ScratchDirectory scratch;
    const auto signal = programme (2, 48000.0);
    // The float reference is passed first, so it is objects[0], and each case i is objects[i + 1].
    const auto reference = writeSoundFile (scratch / "reference.wav", signal, 48000.0, SF_FORMAT_WAV | SF_FORMAT_FLOAT);

    struct Case { const char* name; int format; double tolerance; };
    const Case cases[] = {
        { "u8.wav",        SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 0.15 },
        { "s16.wav",       SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.01 },
        { "s24.wav",       SF_FORMAT_WAV | SF_FORMAT_PCM_24, 0.01 },
        { "s32.wav",       SF_FORMAT_WAV | SF_FORMAT_PCM_32, 0.0 },
        { "double.wav",    SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 0.0 },
        { "extensible.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 0.01 },
        { "rf64.wav",      SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 0.01 },
        { "s16.aiff",      SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 0.01 },
        { "float.aiff",    SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 0.0 },
        { "s16.flac",      SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0.01 },
        { "s24.flac",      SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 0.01 },
        // Lossy codecs: the level survives, the waveform does not quite.
        { "vorbis.ogg",    SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0.3 },
        { "opus.opus",     SF_FORMAT_OGG | SF_FORMAT_OPUS, 0.3 },
        { "layer3.mp3",    SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 0.3 },
    };

    juce::StringArray paths { reference.getFullPathName() };
    for (const auto& c : cases)
        paths.add (writeSoundFile (scratch / c.name, signal, 48000.0, c.format).getFullPathName());

    // Inserting at 0 in reverse order gives the argument list "measure --json reference cases…".
    paths.insert (0, "--json");
    paths.insert (0, "measure");
    const auto result = runPalnor (paths, scratch);
    EXPECT_EQ (result.exitCode, 0) << result.err;
    const auto objects = jsonLines (result.out);
    // One object per file: the cases plus the reference. This is an ASSERT so the indexing below
    // cannot overrun.
    ASSERT_EQ (objects.size(), std::size (cases) + 1) << result.out << result.err;

    EXPECT_NEAR ((double) objects[0]["sample_peak"], -12.0, 0.01);
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (cases[i].name);
        for (const auto* name : figureNames)
            EXPECT_NEAR ((double) objects[i + 1][name], (double) objects[0][name], cases[i].tolerance + 0.005) << name;
    }
}

TEST (AudioFileReading, eachRefusalNamesTheFileAndItsReason)
{
    ScratchDirectory scratch;
    // The good file is the first argument, so the test can check that it is still measured
    // alongside the refusals.
    const auto good = writeSoundFile (scratch / "good.wav", programme (1, 48000.0), 48000.0, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    (scratch / "text.wav").replaceWithText ("this is not audio\n");
    (scratch / "empty.flac").create();
    (scratch / "a folder.wav").createDirectory();
    const auto fifo = scratch / "fifo.wav";
    // The named pipe has no writer. The case only passes if the program refuses it instead of
    // waiting on it.
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    writeSoundFile (scratch / "three.wav", programme (3, 48000.0), 48000.0, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    writeSoundFile (scratch / "low rate.wav", programme (2, 3000.0), 3000.0, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // A single all-zero frame of 65535 16-bit channels, 131070 bytes, so the header's data size
    // matches exactly.
    juce::MemoryBlock oneFrame (65535 * 2, true);
    writeRawWav (scratch / "65535 channels.wav", 1, 65535, 8000, 16, (juce::uint32) oneFrame.getSize(), oneFrame);
    juce::MemoryBlock someBytes (400, true);
    // The format tag is one the reader does not know. The expected reason requires it to be
    // printed in hex.
    writeRawWav (scratch / "unknown encoding.wav", 0x1234, 1, 8000, 16, 400, someBytes);

    struct Case { juce::String path; const char* reason; };
    const Case cases[] = {
        { (scratch / "missing.wav").getFullPathName(), "no such file" },
        { (scratch / "a folder.wav").getFullPathName(), "is a directory" },
        { (scratch / "text.wav").getFullPathName(), "not an audio file" },
        { (scratch / "empty.flac").getFullPathName(), "is empty" },
        // Neither may block: nobody writes to the FIFO, and the device never ends.
        { fifo.getFullPathName(), "is a FIFO" },
        { "/dev/zero", "is a device" },
        { (scratch / "three.wav").getFullPathName(), "has 3 channels" },
        { (scratch / "65535 channels.wav").getFullPathName(), "has 65535 channels" },
        { (scratch / "low rate.wav").getFullPathName(), "3000 Hz" },
        { (scratch / "unknown encoding.wav").getFullPathName(), "encoding that cannot be read (WAV format tag 0x1234)" },
    };

    // The refused paths follow the good file in the same order as cases, and the error lines are
    // checked against them by index.
    juce::StringArray arguments { "measure", good.getFullPathName() };
    for (const auto& c : cases)
        arguments.add (c.path);
    const auto result = runPalnor (arguments, scratch);

    // The exit code is 1 when any file is refused, even though one file was measured.
    EXPECT_EQ (result.exitCode, 1);
    // The good file alone accounts for the seven lines of plain output.
    EXPECT_EQ (juce::StringArray::fromLines (result.out.trimEnd()).size(), 7) << "the good file is still measured: " << result.out;
    const auto errors = juce::StringArray::fromLines (result.err.trimEnd());
    ASSERT_EQ (errors.size(), (int) std::size (cases)) << result.err;
    for (size_t i = 0; i < std::size (cases); ++i)
        EXPECT_TRUE (errors[(int) i].startsWith ("palnor measure: " + cases[i].path + ": ")
                     && errors[(int) i].contains (cases[i].reason)) << errors[(int) i];
}

TEST (AudioFileReading, aTruncatedFileIsMeasuredAsFarAsItGoesWithAWarning)
{
    ScratchDirectory scratch;
    const auto signal = programme (2, 44100.0);
    // formats and names are parallel arrays. Index 4 is the MP3, which gets the wider tolerance
    // below.
    const int formats[] = { SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_AIFF | SF_FORMAT_PCM_24,
                            SF_FORMAT_RF64 | SF_FORMAT_FLOAT, SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                            SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III };
    const char* const names[] = { "cut.wav", "cut.aiff", "cut.rf64", "cut.flac", "cut.mp3" };

    for (size_t i = 0; i < std::size (formats); ++i)
    {
        SCOPED_TRACE (names[i]);
        const auto file = writeSoundFile (scratch / names[i], signal, 44100.0, formats[i]);
        truncate (file, 0.6);
        // The frames left are counted by an independent reader, both to confirm the cut and to
        // predict the count in the warning.
        const auto framesPresent = readSoundFile (file).samples.getNumSamples();
        // The cut must leave more than one second at 44100 Hz and less than the whole signal.
        ASSERT_GT (framesPresent, 44100);
        ASSERT_LT (framesPresent, signal.getNumSamples());

        const auto result = runPalnor ({ "measure", "--json", file.getFullPathName() }, scratch);
        // A truncated file is measured, but the run still exits with 1.
        EXPECT_EQ (result.exitCode, 1);
        const auto objects = jsonLines (result.out);
        ASSERT_EQ (objects.size(), 1u) << result.err;
        // Only the louder first half is left: it was measured, not silence (MP3 is lossy).
        EXPECT_NEAR ((double) objects[0]["sample_peak"], -12.0, i == 4 ? 0.5 : 0.01);
        // The warning gives the shortfall as the header's frame count minus the frames actually
        // present.
        EXPECT_TRUE (result.err.contains (file.getFullPathName()
                                          + ": warning: the file ends " + juce::String (signal.getNumSamples() - framesPresent)
                                          + " frames before its header says")) << result.err;
    }

    // A header that promises far more than the file holds (2 GB in 1 MB): measured at once.
    juce::MemoryBlock data (1 << 20, true);
    // The header claims 0x7ffffff0 data bytes, but only 1 MiB follows.
    const auto liar = writeRawWav (scratch / "liar.wav", 1, 2, 48000, 16, 0x7ffffff0u, data);
    const auto result = runPalnor ({ "measure", liar.getFullPathName() }, scratch);
    EXPECT_EQ (result.exitCode, 1);
    // 16-bit stereo has 4 bytes per frame: (2147483632 - 1048576) / 4 = 536608764 missing frames.
    EXPECT_TRUE (result.err.contains ("ends " + juce::String ((0x7ffffff0 - (1 << 20)) / 4) + " frames")) << result.err;
}

TEST (AudioFileReading, oddBitDepthsReadAtTheirLevelNotAsSilence)
{
    ScratchDirectory scratch;
    // A -6 dBFS sine, left-justified in its container as WAV stores odd depths, against the
    // same sine in float.
    constexpr int frames = 48000 * 2;
    const auto sine = makeSine (2, frames, 48000.0, 1000.0, 0.5f);
    juce::AudioBuffer<float> monoSine (1, frames);
    // The mono reference is channel 0 of the stereo sine.
    monoSine.copyFrom (0, 0, sine, 0, 0, frames);
    const auto references = jsonLines (runPalnor ({ "measure", "--json",
        writeSoundFile (scratch / "mono float.wav", monoSine, 48000.0, SF_FORMAT_WAV | SF_FORMAT_FLOAT).getFullPathName(),
        writeSoundFile (scratch / "stereo float.wav", sine, 48000.0, SF_FORMAT_WAV | SF_FORMAT_FLOAT).getFullPathName() }, scratch).out);
    // references[0] is the mono reference and references[1] the stereo one; the loop picks between
    // them by channel count.
    ASSERT_EQ (references.size(), 2u);

    struct Case { int bits; int channels; };
    // The containers are 12 bits in 2 bytes, 7 bits in 1 unsigned byte, and 20 bits in 3 bytes.
    for (const auto c : { Case { 12, 2 }, Case { 7, 1 }, Case { 20, 2 } })
    {
        SCOPED_TRACE (c.bits);
        const auto bytes = (c.bits + 7) / 8;
        juce::MemoryOutputStream data;
        for (int i = 0; i < frames; ++i)
        {
            const auto value = 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / 48000.0);
            // The step is 2 to the power of (container bits - sample bits). That is 16 for 12 in
            // 16 bits, 2 for 7 in 8, and 16 for 20 in 24. The low bits therefore stay zero.
            const auto step = (juce::int64) 1 << (bytes * 8 - c.bits);
            // Full scale is 2 to the power of (container bits - 1), and each sample is rounded to
            // a multiple of the step. For a 12-bit peak: 0.5 × 32768 = 16384, divided by 16 gives
            // 1024, times 16 gives 16384.
            auto code = (juce::int64) std::llround (value * (double) ((juce::int64) 1 << (bytes * 8 - 1)) / (double) step) * step;
            for (int ch = 0; ch < c.channels; ++ch)
            {
                if (bytes == 1)
                    data.writeByte ((char) (code + 128)); // 8-bit WAV is unsigned
                else
                    for (int b = 0; b < bytes; ++b)
                        data.writeByte ((char) ((code >> (8 * b)) & 0xff));
            }
        }
        // Format tag 1 with the odd depth in the header; the block alignment comes from the
        // rounded-up byte count.
        const auto file = writeRawWav (scratch / (juce::String (c.bits) + " bit.wav"), 1, c.channels, 48000, c.bits,
                                       (juce::uint32) data.getDataSize(), data.getMemoryBlock());
        const auto objects = jsonLines (runPalnor ({ "measure", "--json", file.getFullPathName() }, scratch).out);
        ASSERT_EQ (objects.size(), 1u);
        const auto& reference = references[c.channels == 1 ? 0 : 1];
        for (const auto* name : figureNames)
            EXPECT_NEAR ((double) objects[0][name], (double) reference[name], c.bits == 7 ? 0.15 : 0.011) << name;
    }
}

TEST (AudioFileReading, jsonStaysValidUtf8WhateverBytesTheFileNameHolds)
{
    ScratchDirectory scratch;
    const auto source = writeSoundFile (scratch / "plain.wav", programme (1, 48000.0), 48000.0, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // A Latin-1 name from an old archive, and bytes that are UTF-8 nowhere.
    const std::string badName = scratch.directory.getFullPathName().toStdString() + "/caf\xe9 \xff\xfe.wav";
    ASSERT_EQ (::rename (source.getFullPathName().toRawUTF8(), badName.c_str()), 0);

    // The shell gets the name's bytes as they are; the output is kept as raw bytes, since a
    // conversion to text on the way could mend what the program got wrong.
    const auto script = scratch / "run.sh";
    const auto output = scratch / "out.json";
    // The printf octal escapes are the same three bytes that badName holds in hex, so the program
    // receives the very name on disk.
    script.replaceWithText ("'" + juce::String (PALNOR_CLI) + "' measure --json \"$(printf '"
                            + scratch.directory.getFullPathName() + "/caf\\351 \\377\\376.wav')\" > '"
                            + output.getFullPathName() + "'\n", false, false, "\n");
    // Only a zero exit from the program makes the shell return 0, which shows the file was
    // measured.
    ASSERT_EQ (std::system (("/bin/sh '" + script.getFullPathName() + "'").toRawUTF8()), 0);
    juce::MemoryBlock raw;
    output.loadFileAsData (raw);
    const std::string bytes (static_cast<const char*> (raw.getData()), raw.getSize());

    // The raw bytes must already be valid UTF-8, checked before any conversion to a string.
    ASSERT_TRUE (juce::CharPointer_UTF8::isValidString (bytes.data(), (int) bytes.size())) << bytes;
    const auto text = juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
    juce::var object;
    ASSERT_TRUE (juce::JSON::parse (text.trim(), object).wasOk() && object.isObject()) << text;
    // The expected name keeps "caf" and ".wav". Each of the three bytes that are not UTF-8 appears
    // as the same three-byte sequence.
    EXPECT_TRUE (object["file"].toString().endsWith (juce::String::fromUTF8 ("caf\xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd.wav"))) << text;
    // The renamed file still measures at the programme's -12 dB peak.
    EXPECT_NEAR ((double) object["sample_peak"], -12.0, 0.01);
}
