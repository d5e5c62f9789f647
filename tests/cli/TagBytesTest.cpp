// Real files carry tags in whatever encoding their writer liked: Latin-1 from an old tagger,
// bytes that are UTF-8 nowhere. The reader must take them all, in every format it reads, and
// hand the same frames on as libsndfile decodes. In-process, so that the sanitizer builds run it.

#include "cli/AudioFileReader.h"
#include "support/CliHarness.h"
#include "support/OggPages.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace
{
    using namespace testing_support;

    struct Format
    {
        const char* name;
        const char* extension;
        int sfFormat;
    };

    const Format formats[] = {
        { "WAV", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16 },
        { "RF64", "rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_24 },
        { "AIFF", "aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16 },
        { "FLAC", "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16 },
        { "Ogg Vorbis", "ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS },
        { "Opus", "opus", SF_FORMAT_OGG | SF_FORMAT_OPUS },
        { "MP3", "mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III },
    };

    // Every byte from 0x80 to 0xFF, none of them UTF-8 on its own; a different rotation per field.
    std::string highBytes (int rotation)
    {
        std::string text;
        for (int i = 0; i < 128; ++i)
            text += (char) (0x80 + (i + rotation * 13) % 128);
        return text;
    }

    // A placeholder for a field: ASCII that occurs nowhere else in a file, of the tag's length.
    std::string placeholderFor (int field, size_t length)
    {
        std::string text (length, 'A' + (char) field);
        text[0] = '{';
        if (length > 1)
            text.back() = '}';
        return text;
    }

    // Writes a short programme with every text field libsndfile writes for the format holding
    // `tag(field)`. The encoders' own tag writers check or transcode their text (libFLAC's crashes
    // on bytes that are not UTF-8), so the file is written with ASCII placeholders of the same
    // length, and the tags' bytes are put in their place afterwards, as a tagger that never
    // checked would have left them; Ogg pages get their checksums mended.
    juce::File writeTagged (const juce::File& file, int sfFormat, const std::function<std::string (int)>& tag)
    {
        const auto programme = makeProgramme (2, 24000, 48000.0, 0.5f, 3);
        SF_INFO info {};
        info.channels = 2;
        info.samplerate = 48000;
        info.format = sfFormat;
        auto* handle = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
        EXPECT_NE (handle, nullptr) << sf_strerror (nullptr);
        if (handle == nullptr)
            return file;
        std::vector<std::pair<std::string, std::string>> replacements;
        for (int field = SF_STR_FIRST; field <= SF_STR_LAST; ++field)
        {
            const auto text = tag (field);
            if (text.empty())
                continue;
            const auto placeholder = placeholderFor (field, text.size());
            // A field the format has no room for is refused, which is fine.
            if (sf_set_string (handle, field, placeholder.c_str()) == 0)
                replacements.emplace_back (placeholder, text);
        }
        std::vector<float> interleaved ((size_t) programme.getNumSamples() * 2);
        for (int i = 0; i < programme.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                interleaved[(size_t) (i * 2 + ch)] = programme.getSample (ch, i);
        sf_writef_float (handle, interleaved.data(), programme.getNumSamples());
        sf_close (handle);

        juce::MemoryBlock data;
        EXPECT_TRUE (file.loadFileAsData (data));
        std::vector<unsigned char> bytes (static_cast<const unsigned char*> (data.getData()),
                                          static_cast<const unsigned char*> (data.getData()) + data.getSize());
        int replaced = 0;
        for (const auto& [placeholder, text] : replacements)
            for (auto at = std::search (bytes.begin(), bytes.end(), placeholder.begin(), placeholder.end()); at != bytes.end();
                 at = std::search (at + (long) text.size(), bytes.end(), placeholder.begin(), placeholder.end()), ++replaced)
                std::copy (text.begin(), text.end(), at);
        EXPECT_GT (replaced, 0) << "the file keeps none of its tags as written: the case shows nothing";
        if ((sfFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG)
            mendOggChecksums (bytes.data(), bytes.size());
        EXPECT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        return file;
    }

    // Everything the reader gives, or the refusal.
    struct Reading
    {
        bool opened = false;
        juce::String refusal;
        std::vector<float> samples;
    };

    Reading readAll (const juce::File& file)
    {
        Reading reading;
        AudioFileReader reader (file.getFullPathName().toStdString());
        reading.opened = reader.isOpen();
        reading.refusal = reader.getRefusal();
        if (! reading.opened)
            return reading;
        juce::AudioBuffer<float> block (reader.getNumChannels(), 1024);
        while (const auto frames = reader.read (block))
            for (int i = 0; i < frames; ++i)
                for (int ch = 0; ch < reader.getNumChannels(); ++ch)
                    reading.samples.push_back (block.getSample (ch, i));
        return reading;
    }

    // libsndfile's own reading of the frames, for comparison.
    std::vector<float> readDirectly (const juce::File& file)
    {
        const auto sound = readSoundFile (file);
        std::vector<float> samples;
        for (int i = 0; i < sound.samples.getNumSamples(); ++i)
            for (int ch = 0; ch < sound.samples.getNumChannels(); ++ch)
                samples.push_back (sound.samples.getSample (ch, i));
        return samples;
    }

    // The smallest WAV that broke the reader: a 16-bit mono file whose LIST INFO chunk names the
    // software as eight 0x80 bytes, 472 bytes in all.
    std::vector<unsigned char> wavWithSoftwareTagOf0x80()
    {
        std::vector<unsigned char> bytes;
        const auto add32 = [&] (juce::uint32 v) { for (int i = 0; i < 4; ++i) bytes.push_back ((unsigned char) (v >> (8 * i))); };
        const auto add16 = [&] (juce::uint16 v) { bytes.push_back ((unsigned char) v); bytes.push_back ((unsigned char) (v >> 8)); };
        const auto addId = [&] (const char* id) { bytes.insert (bytes.end(), id, id + 4); };
        constexpr juce::uint32 frames = 200;
        addId ("RIFF"); add32 (472 - 8); addId ("WAVE");
        addId ("fmt "); add32 (16); add16 (1); add16 (1); add32 (48000); add32 (96000); add16 (2); add16 (16);
        addId ("LIST"); add32 (4 + 8 + 8); addId ("INFO"); addId ("ISFT"); add32 (8);
        bytes.insert (bytes.end(), 8, 0x80);
        addId ("data"); add32 (frames * 2);
        for (juce::uint32 i = 0; i < frames; ++i)
            add16 ((juce::uint16) (i * 97));
        EXPECT_EQ (bytes.size(), 472u);
        return bytes;
    }
}

TEST (TagBytes, everyFormatReadsWhateverBytesItsTagsHold)
{
    ScratchDirectory scratch;
    for (const auto& format : formats)
    {
        SCOPED_TRACE (format.name);
        const auto file = writeTagged (scratch / (juce::String ("tagged.") + format.extension), format.sfFormat, highBytes);
        const auto reading = readAll (file);
        ASSERT_TRUE (reading.opened) << reading.refusal;
        EXPECT_EQ (reading.samples, readDirectly (file));
        EXPECT_GT (reading.samples.size(), 0u);
    }

    const auto small = wavWithSoftwareTagOf0x80();
    const auto file = scratch / "isft.wav";
    ASSERT_TRUE (file.replaceWithData (small.data(), small.size()));
    const auto reading = readAll (file);
    ASSERT_TRUE (reading.opened) << reading.refusal;
    EXPECT_EQ (reading.samples.size(), 200u);
    EXPECT_EQ (reading.samples, readDirectly (file));
}

// Tags of random bytes and lengths, and the bytes of the tags' region of each file mutated at
// random: the reader either refuses the file with a reason or reads it, and never touches memory
// it does not own (the sanitizer builds run this). A fixed seed, so that a failure repeats.
TEST (TagBytes, mutatedTagsAreReadOrRefusedWithAReason)
{
    ScratchDirectory scratch;
    std::mt19937 random (20261213);
    for (const auto& format : formats)
    {
        SCOPED_TRACE (format.name);
        const auto seedFile = writeTagged (scratch / (juce::String ("seed.") + format.extension), format.sfFormat, [&] (int)
        {
            std::string text (random() % 300, '\0');
            for (auto& c : text)
                c = (char) (1 + random() % 255);
            return text;
        });
        juce::MemoryBlock seed;
        ASSERT_TRUE (seedFile.loadFileAsData (seed));

        // Tags sit in the first kilobytes of these files (the INFO list, the comment header, ID3);
        // MP3 and RF64 keep some at the end, so the end is mutated too.
        const auto mutated = scratch / (juce::String ("mutated.") + format.extension);
        for (int round = 0; round < 150; ++round)
        {
            auto bytes = seed;
            const auto size = bytes.getSize();
            const auto mutations = 1 + random() % 8;
            for (unsigned m = 0; m < mutations; ++m)
            {
                const auto head = juce::jmin<size_t> (size, 4096);
                const auto at = random() % 2 == 0 ? random() % head : size - 1 - random() % juce::jmin<size_t> (size, 512);
                static_cast<unsigned char*> (bytes.getData())[at] = (unsigned char) (0x80 + random() % 128);
            }
            ASSERT_TRUE (mutated.replaceWithData (bytes.getData(), bytes.getSize()));
            const auto reading = readAll (mutated);
            EXPECT_TRUE (reading.opened || reading.refusal.isNotEmpty()) << "round " << round;
        }
    }
}
