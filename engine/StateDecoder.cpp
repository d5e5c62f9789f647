#include "engine/StateDecoder.h"

#include "engine/NumberText.h"
#include "engine/OutsideText.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace
{
    struct ParseContext
    {
        XML_Parser parser = nullptr;
        juce::String rootName;
        StateDecoder::ParsedState state;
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
            context.rootName = textOf (name);
        }
        else if (context.depth == 2)
        {
            StateDecoder::ParsedState::Child child { textOf (name), {} };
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

    bool isAddedLater (const char* id) noexcept
    {
        return std::any_of (std::begin (parametersAddedLater), std::end (parametersAddedLater),
                            [id] (const char* later) { return std::strcmp (id, later) == 0; });
    }
}

const juce::String* StateDecoder::ParsedState::Child::find (const char* name) const
{
    for (const auto& attribute : attributes)
        if (attribute.first == name)
            return &attribute.second;
    return nullptr;
}

// Expat holds its open elements in a list of its own, not on the stack, so depth costs memory in
// proportion to the text (which is bounded before this) and never the stack.
std::optional<StateDecoder::ParsedState> StateDecoder::read (const char* text, size_t numBytes)
{
    if (numBytes > (size_t) maximumStateBytes)
        return std::nullopt;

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
    if (! context.rootName.equalsIgnoreCase (stateRootName))
        return std::nullopt;

    return std::move (context.state);
}

std::vector<float> StateDecoder::valuesAfter (const ParsedState& state, const std::vector<float>& held)
{
    const auto& table = parameterTable();
    jassert (held.size() == table.size());

    // A parameter added after the first release is the exception to keeping what a state does
    // not name: every state written since names it, so a state without it was written before it
    // existed, and the setting it holds sounded with the parameter at its default.
    std::vector<float> values (table.size());
    std::vector<bool> named (table.size(), false);
    for (size_t i = 0; i < table.size(); ++i)
        values[i] = isAddedLater (table[i].id) ? table[i].snap (table[i].defaultValue) : held[i];

    for (const auto& child : state.children)
    {
        const auto* id = child.find (idAttribute);
        if (child.type != parameterElement || id == nullptr)
            continue;

        const auto index = std::find_if (table.begin(), table.end(), [id] (const auto& definition) { return *id == definition.id; })
                         - table.begin();
        if ((size_t) index == table.size())
            continue;

        if (! named[(size_t) index])
        {
            named[(size_t) index] = true;
            values[(size_t) index] = held[(size_t) index];
        }

        if (const auto* text = child.find (valueAttribute))
            if (const auto plainValue = NumberText::read (*text))
                values[(size_t) index] = table[(size_t) index].snap (*plainValue);
    }
    return values;
}

std::vector<float> StateDecoder::defaultValues()
{
    std::vector<float> values;
    for (const auto& definition : parameterTable())
        values.push_back (definition.snap (definition.defaultValue));
    return values;
}
