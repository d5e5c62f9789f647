/*
 * Builds mutated saved states from seed chunks and seed texts, and hands each one to a sink with a
 * kind label and its path. A chunk is a four-byte tag, then the text length in four bytes (least
 * significant first), then the text, then a zero byte, as makeChunk writes it and textOf assumes.
 * Mutator applies fixed families to every seed: bit and byte changes, truncations, false lengths,
 * XML structure edits and size extremes. After those come random stacks of edits. All random draws
 * come from one juce::Random with a fixed seed, so every run produces the same sequence of inputs.
 * A text edit made to a chunk seed is wrapped again by makeChunk with its true length.
 */
#include "fuzz/StateMutations.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstring>

namespace state_fuzzing
{
    namespace
    {
        // Texts for a `value` attribute: other types, out of range, non-finite, malformed.
        const char* const hostileValues[] = {
            "", " ", "abc", "true", "null", "0x10", "1e", "e5", "--1", "+-1", "1..5", "1,5", "1.000,5", "12 ms",
            "nan", "-nan", "NaN", "nan(123)", "inf", "-inf", "INF", "Infinity", "1e999", "-1e999", "1e-999",
            "3.4028235e38", "-3.4028235e38", "1e38", "1e300", "-1e300", "1.4e-45", "-0", "0", "-16", "7", "1001",
            "-15.05", "6.05", "2000", "999999999999999999999999999999", "0.00000000000000000000000000001",
            "&#x31;&#x30;", "&#0;", "\xc3\xa9", "1\t", "\r\n5",
        };

        // Names that replace the root element's name, the empty name among them.
        const char* const rootNames[] = { "", "zel", "ZEL_PALNOR", "Zel_Palnor", "zel_palnor2", "PARAM", "x:zel_palnor", "_" };

        struct Rename { const char* from; const char* to; };
        // Each one replaces the first occurrence of `from` inside a single PARAM element.
        const Rename renames[] = {
            { " id=\"", " ID=\"" }, { " id=\"", " name=\"" }, { " id=\"", " value=\"" }, { " value=\"", " Value=\"" },
            { " value=\"", " val=\"" }, { " value=\"", " id=\"" }, { "<PARAM", "<param" }, { "<PARAM", "<PARAMS" },
        };

        // Written into the length field whatever the true text size is. Only the low 32 bits
        // survive, so -1 is stored as four 0xff bytes, the same as 0xffffffff.
        const long long lyingLengths[] = { -1, 0, 1, 7, 8, 0x7fffffff, 0x80000000LL, 0xffffffffLL };

        // Drops the 8-byte header and the last byte. For example, a 20-byte chunk gives bytes 8 to
        // 18, which is 11 bytes. A chunk of 9 bytes or fewer gives an empty text.
        std::string textOf (const std::string& chunk)
        {
            return chunk.size() > 9 ? chunk.substr (8, chunk.size() - 9) : std::string();
        }

        // Overwrites bytes 4 to 7 of the chunk. A chunk shorter than 8 bytes has only the bytes it
        // holds changed.
        std::string withStoredLength (std::string chunk, long long length)
        {
            for (int i = 0; i < 4 && 4 + i < (int) chunk.size(); ++i)
                chunk[(size_t) (4 + i)] = (char) ((unsigned long long) length >> (8 * i));
            return chunk;
        }

        // Position of the n-th occurrence of `what`, or npos.
        size_t findNth (const std::string& text, std::string_view what, int n)
        {
            // n = 0 gives the first occurrence. Each later search starts one past the last find,
            // so overlapping occurrences are counted.
            auto position = text.find (what);
            while (position != std::string::npos && n-- > 0)
                position = text.find (what, position + 1);
            return position;
        }

        int count (const std::string& text, std::string_view what)
        {
            int n = 0;
            // Counts overlapping occurrences the same way findNth steps through them, so count's
            // result and findNth's indices agree.
            for (auto position = text.find (what); position != std::string::npos; position = text.find (what, position + 1))
                ++n;
            return n;
        }

        std::string replaceNthValue (std::string text, int n, std::string_view value)
        {
            // The 8 skipped characters are the length of ` value="`. If fewer than n + 1 such
            // attributes exist, the text comes back unchanged. If there is no closing quote, the
            // value is replaced to the end of the text.
            const auto start = findNth (text, " value=\"", n);
            if (start == std::string::npos)
                return text;
            const auto valueStart = start + 8;
            const auto valueEnd = text.find ('"', valueStart);
            return text.replace (valueStart, valueEnd - valueStart, value);
        }

        // The n-th PARAM element, from its '<' to past its "/>", as [start, end).
        std::pair<size_t, size_t> nthElement (const std::string& text, int n)
        {
            const auto start = findNth (text, "<PARAM", n);
            if (start == std::string::npos)
                return { std::string::npos, std::string::npos };
            // The search for "/>" starts at the element's '<'. An element without one runs to the
            // end of the text.
            const auto end = text.find ("/>", start);
            return { start, end == std::string::npos ? text.size() : end + 2 };
        }

        std::string printableJunk (juce::Random& random, int length)
        {
            std::string junk;
            // The characters run from 32 to 126, printable ASCII only.
            for (int i = 0; i < length; ++i)
                junk += (char) (32 + random.nextInt (95));
            return junk;
        }

        std::string anyJunk (juce::Random& random, int length)
        {
            std::string junk;
            // Any byte from 0 to 255, zero included.
            for (int i = 0; i < length; ++i)
                junk += (char) random.nextInt (256);
            return junk;
        }

        class Mutator
        {
        public:
            // Holds only a reference, so the sink must outlive the Mutator, as it does in
            // forEachMutation.
            explicit Mutator (const MutationSink& sinkToUse) : sink (sinkToUse) {}

            // A text-level mutation goes out the way its seed came in.
            void emitText (const char* kind, const std::string& text, Path path)
            {
                // On the chunk path, the view points into a temporary that lives only to the end
                // of this call. The sink must therefore use the bytes before it returns and not
                // keep the view.
                sink (kind, path == Path::chunk ? std::string_view (makeChunk (text)) : std::string_view (text), path);
            }

            // For n input bytes this emits 8n single-bit flips, 5n single-byte sets and n
            // prefixes, the empty prefix included: 14n inputs in all. A 100-byte chunk gives 1400.
            void bytesOf (const std::string& input, Path path)
            {
                auto copy = input;
                for (size_t bit = 0; bit < input.size() * 8; ++bit)
                {
                    copy[bit / 8] = (char) (copy[bit / 8] ^ (1 << (bit % 8)));
                    sink ("bit flip", copy, path);
                    // Restoring from the original keeps every flip a single bit away from the
                    // seed.
                    copy[bit / 8] = input[bit / 8];
                }

                for (size_t i = 0; i < input.size(); ++i)
                {
                    for (const auto value : { '\0', '<', '"', '&', (char) 0xff })
                    {
                        copy[i] = value;
                        sink ("byte set", copy, path);
                    }
                    copy[i] = input[i];
                }

                for (size_t length = 0; length < input.size(); ++length)
                    sink ("truncated", std::string_view (input).substr (0, length), path);
            }

            // Emits truncated texts with honest lengths for every length from 0 up to the full
            // text, two inputs for each false length, seven lengths just off the true one (size -
            // 100 can go negative), and 32 chunks with 1 to 200 random bytes after them.
            void chunkFraming (const std::string& chunk, juce::Random& random)
            {
                const auto text = textOf (chunk);
                for (size_t length = 0; length <= text.size(); ++length)
                    sink ("truncated text, length told", makeChunk (std::string_view (text).substr (0, length)), Path::chunk);

                for (const auto length : lyingLengths)
                {
                    sink ("lying length", withStoredLength (chunk, length), Path::chunk);
                    sink ("lying length, half the data", withStoredLength (chunk, length).substr (0, chunk.size() / 2), Path::chunk);
                }
                for (const auto delta : { -100, -9, -1, 1, 2, 100, 5000 })
                    sink ("lying length", withStoredLength (chunk, (long long) text.size() + delta), Path::chunk);

                // Some formats append the framework's own data after the chunk.
                for (int i = 0; i < 32; ++i)
                    sink ("damaged data after the chunk", chunk + anyJunk (random, 1 + random.nextInt (200)), Path::chunk);
            }

            void structure (const std::string& text, Path path, juce::Random& random)
            {
                // The first '>' is taken as the end of the root's opening tag, and the last "</"
                // as the start of its closing tag.
                const auto rootEnd = text.find ('>');
                const auto closeStart = text.rfind ("</");
                for (const auto* name : rootNames)
                {
                    auto changed = text;
                    // The closing tag is renamed first because it lies later in the text. Renaming
                    // it leaves rootEnd pointing at the right place for the opening tag's rename.
                    if (closeStart != std::string::npos)
                        changed.replace (closeStart + 2, changed.find ('>', closeStart) - closeStart - 2, name);
                    // Replaces everything between '<' and the first '>', so the root's attributes
                    // are dropped along with its name.
                    changed.replace (1, rootEnd - 1, name);
                    emitText ("wrong root", changed, path);
                }

                const auto elements = count (text, "<PARAM");
                for (int n = 0; n < elements; ++n)
                {
                    for (const auto& rename : renames)
                    {
                        auto changed = text;
                        // The positions come from `text`, which `changed` still equals at this
                        // point. The at < end test keeps the rename inside element n.
                        const auto [start, end] = nthElement (text, n);
                        const auto at = changed.find (rename.from, start);
                        if (at != std::string::npos && at < end)
                            emitText ("renamed attribute", changed.replace (at, std::strlen (rename.from), rename.to), path);
                    }

                    for (const auto* value : hostileValues)
                        emitText ("hostile value", replaceNthValue (text, n, value), path);

                    const auto [start, end] = nthElement (text, n);
                    const auto element = text.substr (start, end - start);
                    auto withoutValue = element;
                    // Erases from the space before `value` through the closing quote.
                    if (const auto at = withoutValue.find (" value=\""); at != std::string::npos)
                        withoutValue.erase (at, withoutValue.find ('"', at + 8) + 1 - at);
                    emitText ("no value", std::string (text).replace (start, end - start, withoutValue), path);
                    emitText ("element removed", std::string (text).erase (start, end - start), path);

                    for (const auto* value : { "nan", "abc", "2000", "1", "-inf" })
                    {
                        // A copy of element n with another value, placed right after it and right
                        // before it, so the state holds two elements with the same id.
                        const auto duplicate = replaceNthValue (element, 0, value);
                        emitText ("duplicate after", std::string (text).insert (end, duplicate), path);
                        emitText ("duplicate before", std::string (text).insert (start, duplicate), path);
                    }
                }

                const char* const insertions[] = {
                    "<!-- comment -->", "<?pi data?>", "<![CDATA[<PARAM id=\"release\" value=\"2\"/>]]>", "text", "&amp;", "&bogus;",
                    "<PARAM id=\"unknown\" value=\"1\" extra=\"x\"/>", "<PARAM value=\"3\"/>", "<PARAM id=\"release\"><x/></PARAM>",
                    "<other id=\"release\" value=\"3\"/>", "<!DOCTYPE zel_palnor>", "<!ENTITY e \"x\">", "</zel_palnor>", "<zel_palnor>",
                };
                // Each insertion is made at 8 random positions, from 0 up to and including the end
                // of the text.
                for (const auto* insertion : insertions)
                    for (int i = 0; i < 8; ++i)
                        emitText ("insertion", std::string (text).insert ((size_t) random.nextInt ((int) text.size() + 1), insertion), path);

                // The root element and printable junk: the framework's parser once never returned.
                for (int i = 0; i < 64; ++i)
                    emitText ("root and junk", text.substr (0, rootEnd + 1) + printableJunk (random, random.nextInt (400)), path);
            }

            void extremes (const std::string& text, Path path)
            {
                // The position just after the first '>'. If there is no '>', it wraps to 0 and the
                // insertions go at the start.
                const auto inner = text.find ('>') + 1;
                for (const int depth : { 10, 100, 1000, 10000, 100000 })
                {
                    std::string nested;
                    for (int i = 0; i < depth; ++i)
                        nested += "<a>";
                    for (int i = 0; i < depth; ++i)
                        nested += "</a>";
                    emitText ("deep", std::string (text).insert (inner, nested), path);
                    // Half of the 7 × depth characters holds every opening tag and only some of
                    // the closings. For depth 10, the 35 characters are ten "<a>", one "</a>" and
                    // a lone "<".
                    emitText ("deep, unclosed", std::string (text).insert (inner, nested.substr (0, nested.size() / 2)), path);
                }

                for (const size_t size : { 4000, 4096, 4097, 8192, 65536, 1 << 20 })
                {
                    // Only sizes above the text's own size are used. The white space brings the
                    // total to exactly `size`, the children bring it to at least `size`, and the
                    // single attribute alone holds `size` nines.
                    if (size <= text.size())
                        continue;
                    emitText ("large, white space", std::string (text).insert (inner, std::string (size - text.size(), ' ')), path);
                    std::string children;
                    while (children.size() + text.size() < size)
                        children += "<PARAM id=\"release\" value=\"200.0\"/>";
                    emitText ("large, children", std::string (text).insert (inner, children), path);
                    emitText ("large, attribute", std::string (text).insert (inner, "<PARAM id=\"x\" value=\"" + std::string (size, '9') + "\"/>"), path);
                }

                std::string attributes;
                for (int i = 0; i < 2000; ++i)
                    attributes += " a" + std::to_string (i) + "=\"1\"";
                // Inserted just before the first '>', so the 2000 attributes, a0 to a1999, go into
                // the root's opening tag.
                emitText ("many attributes", std::string (text).insert (inner - 1, attributes), path);
            }

            void randomStack (const std::string& input, Path path, juce::Random& random)
            {
                // Applies 1 to 4 random edits to a copy and emits one input. The loop stops early
                // once the bytes are empty.
                auto bytes = input;
                const auto operations = 1 + random.nextInt (4);
                for (int op = 0; op < operations && ! bytes.empty(); ++op)
                {
                    const auto at = (size_t) random.nextInt ((int) bytes.size());
                    // The span is clamped to the bytes left after `at`, so erase and the copied
                    // substring stay in range.
                    const auto span = (size_t) std::min ((int) (bytes.size() - at), 1 + random.nextInt (32));
                    switch (random.nextInt (8))
                    {
                        case 0: bytes[at] = (char) (bytes[at] ^ (1 << random.nextInt (8))); break;
                        case 1: bytes[at] = (char) random.nextInt (256); break;
                        case 2: bytes.insert (at, printableJunk (random, 1 + random.nextInt (64))); break;
                        case 3: bytes.erase (at, span); break;
                        case 4: bytes.insert (at, bytes.substr (at, span)); break;
                        case 5: bytes = replaceNthValue (bytes, random.nextInt (8), hostileValues[random.nextInt ((int) std::size (hostileValues))]); break;
                        // Only a chunk gets a new stored length, from -10 to 989. On the text path
                        // this case leaves the bytes as they are.
                        case 6: if (path == Path::chunk) bytes = withStoredLength (bytes, (long long) random.nextInt (1000) - 10); break;
                        default: bytes.insert (at, anyJunk (random, 1 + random.nextInt (16))); break;
                    }
                }
                sink ("random stack", bytes, path);
            }

        private:
            const MutationSink& sink;
        };
    }

    std::string makeChunk (std::string_view text, long long storedLength)
    {
        // For a 300-byte text, the length bytes after the tag are 0x2c, 0x01, 0x00, 0x00, followed
        // by the text and one zero byte.
        std::string chunk ("VC2!");
        for (int i = 0; i < 4; ++i)
            chunk += (char) ((unsigned long long) storedLength >> (8 * i));
        chunk += text;
        chunk += '\0';
        return chunk;
    }

    std::string makeChunk (std::string_view text)
    {
        return makeChunk (text, (long long) text.size());
    }

    void forEachMutation (const std::vector<std::string>& chunks, const std::vector<std::string>& texts,
                          int randomStacks, const MutationSink& use)
    {
        // Each chunk seed gets all four fixed families, each text seed every family except chunk
        // framing, and then come the random stacks.
        Mutator mutator (use);
        // Every family draws from this one generator. Adding or removing a draw anywhere therefore
        // changes every input made after it.
        juce::Random random (0x5eed);

        for (const auto& chunk : chunks)
        {
            mutator.bytesOf (chunk, Path::chunk);
            mutator.chunkFraming (chunk, random);
            mutator.structure (textOf (chunk), Path::chunk, random);
            mutator.extremes (textOf (chunk), Path::chunk);
        }

        for (const auto& text : texts)
        {
            mutator.bytesOf (text, Path::text);
            mutator.structure (text, Path::text, random);
            mutator.extremes (text, Path::text);
        }

        for (int i = 0; i < randomStacks; ++i)
        {
            // One index runs over the chunks and then the texts, so each seed is equally likely to
            // be picked.
            const auto pick = random.nextInt ((int) (chunks.size() + texts.size()));
            if (pick < (int) chunks.size())
                mutator.randomStack (chunks[(size_t) pick], Path::chunk, random);
            else
                mutator.randomStack (texts[(size_t) pick - chunks.size()], Path::text, random);
        }
    }
}
