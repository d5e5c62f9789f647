#include "plugin/PluginState.h"

#include "engine/NumberText.h"
#include "engine/OutsideText.h"
#include "plugin/Parameters.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

namespace
{
    constexpr juce::uint32 chunkMagic = 0x21324356; // "VC2!" in little-endian byte order
    const juce::Identifier parameterType { "PARAM" }, idProperty { "id" }, valueProperty { "value" };

    //==============================================================================
    // A state text as parsed: the root's name and its children's names and attributes. Nothing
    // deeper is kept, so no later step walks a structure the text could make arbitrarily deep.
    struct ParsedState
    {
        struct Child
        {
            juce::String type;
            std::vector<std::pair<juce::String, juce::String>> attributes;

            const juce::String* find (const juce::Identifier& name) const
            {
                for (const auto& attribute : attributes)
                    if (attribute.first == name.toString())
                        return &attribute.second;
                return nullptr;
            }
        };

        juce::String rootName;
        std::vector<Child> children;
    };

    struct ParseContext
    {
        XML_Parser parser = nullptr;
        ParsedState state;
        int depth = 0;
    };

    // Names of letters, digits and "_-:." in ASCII only. XML allows more, but the framework's own
    // XML reader, which earlier versions of the program and other tools read states with, takes
    // no other name, and an attribute that is kept is written out again.
    bool isPlainAsciiName (const XML_Char* name) noexcept
    {
        for (auto* c = name; *c != 0; ++c)
        {
            const auto isLetterOrDigit = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
            if (! (isLetterOrDigit || *c == '_' || *c == '-' || *c == ':' || *c == '.'))
                return false;
        }
        return true;
    }

    // expat hands out UTF-8 it has checked; it still goes through the one decoder of outside
    // text, so that no framework routine ever sees bytes it has to trust.
    juce::String textOf (const XML_Char* text)
    {
        return OutsideText::decode (text, std::strlen (text));
    }

    void XMLCALL elementStarted (void* userData, const XML_Char* name, const XML_Char** attributes)
    {
        auto& context = *static_cast<ParseContext*> (userData);
        ++context.depth;

        if (context.depth == 1)
        {
            context.state.rootName = textOf (name);
        }
        else if (context.depth == 2)
        {
            ParsedState::Child child { textOf (name), {} };
            for (auto** attribute = attributes; *attribute != nullptr; attribute += 2)
                if (isPlainAsciiName (attribute[0]))
                    child.attributes.emplace_back (textOf (attribute[0]), textOf (attribute[1]));
            context.state.children.push_back (std::move (child));
        }
    }

    void XMLCALL elementEnded (void* userData, const XML_Char*)
    {
        --static_cast<ParseContext*> (userData)->depth;
    }

    // A written state never has one; refusing it leaves no entity to expand.
    void XMLCALL documentTypeStarted (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        XML_StopParser (static_cast<ParseContext*> (userData)->parser, XML_FALSE);
    }

    // Expat holds its open elements in a list of its own, not on the stack, so depth costs
    // memory in proportion to the text (which is bounded before this) and never the stack.
    std::optional<ParsedState> parse (const char* text, size_t numBytes)
    {
        const std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype (&XML_ParserFree)> parser (XML_ParserCreate (nullptr),
                                                                                                      &XML_ParserFree);
        if (parser == nullptr)
            return std::nullopt;

        ParseContext context;
        context.parser = parser.get();
        XML_SetUserData (parser.get(), &context);
        XML_SetElementHandler (parser.get(), elementStarted, elementEnded);
        XML_SetStartDoctypeDeclHandler (parser.get(), documentTypeStarted);

        if (XML_Parse (parser.get(), text, (int) numBytes, XML_TRUE) != XML_STATUS_OK)
            return std::nullopt;

        return std::move (context.state);
    }

    //==============================================================================
    float currentPlainValue (const juce::RangedAudioParameter& parameter)
    {
        return parameter.convertFrom0to1 (parameter.getValue());
    }

    // Clamped in double first: a value beyond a float's range would become infinite.
    float inRange (const juce::RangedAudioParameter& parameter, double plainValue)
    {
        const auto& range = parameter.getNormalisableRange();
        const auto clamped = (float) juce::jlimit ((double) range.start, (double) range.end, plainValue);
        return parameter.convertFrom0to1 (parameter.convertTo0to1 (clamped));
    }

    std::unique_ptr<juce::XmlElement> toXml (const juce::ValueTree&);

    // The longer of a state's two written forms, the one-line chunk and the multi-line text.
    size_t writtenSize (const juce::ValueTree& state)
    {
        const auto xml = toXml (state);
        juce::MemoryOutputStream chunkText, stateText;
        xml->writeTo (chunkText, juce::XmlElement::TextFormat().singleLine().withoutHeader());
        xml->writeTo (stateText, juce::XmlElement::TextFormat().withoutHeader());
        return std::max (chunkText.getDataSize() + 9, stateText.getDataSize());
    }

    // Under the tree's own lock; clears the undo history. Parameters that change notify the host
    // and the processor's parameter callback, which updates the signal path.
    void apply (juce::AudioProcessorValueTreeState& tree, const ParsedState& parsed)
    {
        juce::ValueTree newState (tree.state.getType());

        for (const auto& child : parsed.children)
        {
            const auto* id = child.find (idProperty);
            if (child.type != parameterType.toString() || id == nullptr)
                continue;

            auto* parameter = tree.getParameter (*id);
            if (parameter == nullptr)
            {
                juce::ValueTree unknown (parameterType);
                for (const auto& [name, value] : child.attributes)
                    unknown.setProperty (name, value, nullptr);
                newState.appendChild (unknown, nullptr);
                continue;
            }

            auto known = newState.getChildWithProperty (idProperty, *id);
            if (! known.isValid())
            {
                known = juce::ValueTree (parameterType);
                known.setProperty (idProperty, parameter->paramID, nullptr);
                known.setProperty (valueProperty, currentPlainValue (*parameter), nullptr);
                newState.appendChild (known, nullptr);
            }

            if (const auto* text = child.find (valueProperty))
                if (const auto plainValue = NumberText::read (*text))
                    known.setProperty (valueProperty, inRange (*parameter, *plainValue), nullptr);
        }

        // A state that does not name a parameter leaves it as it is. The parameter tree alone
        // would give such a parameter its default, so it is named here with its current value.
        // A parameter added after the first release is the exception: every state written since
        // names it, so a state without it was written before it existed, and the setting it
        // holds sounded with the parameter at its default.
        for (auto* parameter : tree.processor.getParameters())
        {
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            {
                if (! newState.getChildWithProperty (idProperty, ranged->paramID).isValid())
                {
                    const auto addedLater = std::any_of (std::begin (parametersAddedLater), std::end (parametersAddedLater),
                                                         [&] (const char* id) { return ranged->paramID == id; });
                    juce::ValueTree child (parameterType);
                    child.setProperty (idProperty, ranged->paramID, nullptr);
                    child.setProperty (valueProperty, addedLater ? ranged->convertFrom0to1 (ranged->getDefaultValue())
                                                                 : currentPlainValue (*ranged), nullptr);
                    newState.appendChild (child, nullptr);
                }
            }
        }

        // Whatever is written must read back. Children kept for other ids could make a written
        // state longer than any state may be (their characters written escaped, their lines
        // indented); they are then dropped, as a real state holds a few short ones.
        if (writtenSize (newState) > (size_t) PluginState::maximumStateBytes)
            for (int i = newState.getNumChildren(); --i >= 0;)
                if (tree.getParameter (newState.getChild (i)[idProperty].toString()) == nullptr)
                    newState.removeChild (i, nullptr);

        // Once handed over, the tree belongs to the framework's timer too, which reads it under a
        // lock of its own; the values the parameters end up holding go into an unshared copy,
        // handed over in turn.
        auto settledState = newState.createCopy();
        tree.replaceState (newState);

        // A parameter that rounds a value to one it already holds does not tell the tree; the tree
        // would then keep the value as given and write it out again. It keeps the parameter's own.
        bool anySettled = false;
        for (auto* parameter : tree.processor.getParameters())
        {
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            {
                auto child = settledState.getChildWithProperty (idProperty, ranged->paramID);
                const auto held = tree.getRawParameterValue (ranged->paramID)->load();
                if ((float) child.getProperty (valueProperty) != held)
                {
                    child.setProperty (valueProperty, held, nullptr);
                    anySettled = true;
                }
            }
        }

        if (anySettled)
            tree.replaceState (settledState);
    }

    bool applyText (juce::AudioProcessorValueTreeState& tree, const char* text, size_t numBytes)
    {
        if (numBytes > (size_t) PluginState::maximumStateBytes)
            return false;

        const auto parsed = parse (text, numBytes);
        if (! parsed || ! parsed->rootName.equalsIgnoreCase (tree.state.getType().toString()))
            return false;

        apply (tree, *parsed);
        return true;
    }

    //==============================================================================
    // The tree's own conversion to XML writes doubles through the host's locale ("50,0").
    std::unique_ptr<juce::XmlElement> toXml (const juce::ValueTree& node)
    {
        auto xml = std::make_unique<juce::XmlElement> (node.getType());

        for (int i = 0; i < node.getNumProperties(); ++i)
        {
            const auto name = node.getPropertyName (i);
            const auto& value = node.getProperty (name);

            // A host can set a parameter to NaN; such a value is left out, and the parameter then
            // keeps whatever value it has when the state is read back.
            if (value.isDouble() && ! std::isfinite ((double) value))
                continue;

            xml->setAttribute (name, value.isDouble() ? NumberText::serialise ((double) value) : value.toString());
        }

        for (const auto& child : node)
            xml->addChildElement (toXml (child).release());

        return xml;
    }
}

void PluginState::writeChunk (juce::AudioProcessorValueTreeState& tree, juce::MemoryBlock& destination)
{
    destination.reset();
    const auto xml = toXml (tree.copyState());

    // One line, no XML declaration, then a zero byte; the length is the chunk size minus 9.
    juce::MemoryOutputStream out (destination, false);
    out.writeInt ((int) chunkMagic);
    out.writeInt (0);
    xml->writeTo (out, juce::XmlElement::TextFormat().singleLine().withoutHeader());
    out.writeByte (0);
    out.flush();

    const auto length = (juce::uint32) (destination.getSize() - 9);
    auto* lengthBytes = static_cast<juce::uint8*> (destination.getData()) + 4;
    for (int i = 0; i < 4; ++i)
        lengthBytes[i] = (juce::uint8) (length >> (8 * i));
}

bool PluginState::readChunk (juce::AudioProcessorValueTreeState& tree, const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return false;

    const auto* bytes = static_cast<const char*> (data);
    const auto storedLength = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (juce::ByteOrder::littleEndianInt (bytes) != chunkMagic || storedLength <= 0)
        return false;

    // The text ends at a first zero byte, as it did when the framework read it into a string.
    const auto* text = bytes + 8;
    const auto* end = std::find (text, text + std::min (sizeInBytes - 8, storedLength), '\0');
    return applyText (tree, text, (size_t) (end - text));
}

juce::String PluginState::createStateText (juce::AudioProcessorValueTreeState& tree)
{
    juce::MemoryOutputStream stream (2048);
    toXml (tree.copyState())->writeTo (stream, juce::XmlElement::TextFormat().withoutHeader());
    return stream.toUTF8();
}

bool PluginState::applyStateText (juce::AudioProcessorValueTreeState& tree, const juce::String& stateText)
{
    return applyText (tree, stateText.toRawUTF8(), stateText.getNumBytesAsUTF8());
}
