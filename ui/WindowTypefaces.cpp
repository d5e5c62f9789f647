/*
 * Makes a look and feel the default that answers the default sans-serif family with typefaces
 * built from embedded font bytes. Destruction puts the framework's own default back.
 */
#include "ui/WindowTypefaces.h"

namespace window_font_data
{
    extern const unsigned char regular[];
    extern const std::size_t regularSize;
    extern const unsigned char bold[];
    extern const std::size_t boldSize;
}

WindowTypefaces::WindowTypefaces()
{
    // The default is set before the cache is cleared, so typefaces looked up afterwards come
    // through the embedded look and feel.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    juce::Typeface::clearTypefaceCache();
}

WindowTypefaces::~WindowTypefaces()
{
    // Passing nullptr hands the default back to the framework's own look and feel.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    juce::Typeface::clearTypefaceCache();
}

juce::Typeface::Ptr WindowTypefaces::forBold (bool bold)
{
    // Made once and kept: a typeface holds only its font's data and FreeType face.
    static const juce::Typeface::Ptr regularTypeface = juce::Typeface::createSystemTypefaceFor (window_font_data::regular,
                                                                                              window_font_data::regularSize);
    static const juce::Typeface::Ptr boldTypeface = juce::Typeface::createSystemTypefaceFor (window_font_data::bold,
                                                                                           window_font_data::boldSize);
    return bold ? boldTypeface : regularTypeface;
}

juce::Typeface::Ptr WindowTypefaces::EmbeddedLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // Only the default sans-serif name is mapped. A font naming any other family gets the V4 look
    // and feel's answer.
    if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
        return forBold (font.isBold());
    return LookAndFeel_V4::getTypefaceForFont (font);
}
