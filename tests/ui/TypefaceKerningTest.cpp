#include "ui/WindowTypefaces.h"

#include <juce_graphics/juce_graphics.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

// The window draws its text with DejaVu Sans cut to the characters it can show and embedded in
// the plug-in. The cut font must lay out every pair of those characters exactly as the whole font
// does, as FreeType reads the whole font's kerning and advances, or every text in the window
// would move.
namespace
{
    struct FreeTypeFace
    {
        explicit FreeTypeFace (const juce::MemoryBlock& data)
        {
            if (FT_Init_FreeType (&library) == 0)
                FT_New_Memory_Face (library, static_cast<const FT_Byte*> (data.getData()), (FT_Long) data.getSize(), 0, &face);
        }

        ~FreeTypeFace()
        {
            if (face != nullptr)
                FT_Done_Face (face);
            if (library != nullptr)
                FT_Done_FreeType (library);
        }

        // FreeType's kerning of `left` before `right`, in font units.
        FT_Pos kerning (juce::juce_wchar left, juce::juce_wchar right) const
        {
            FT_Vector amount {};
            if (FT_Get_Kerning (face, FT_Get_Char_Index (face, left), FT_Get_Char_Index (face, right), FT_KERNING_UNSCALED, &amount) != 0)
                return 0;
            return amount.x;
        }

        // What the framework's typeface is meant to give as the advance of `left` before a
        // character FreeType kerns it with by `kerningBefore`, in its units of the font's height.
        float advance (juce::juce_wchar left, FT_Pos kerningBefore) const
        {
            FT_Load_Glyph (face, FT_Get_Char_Index (face, left), FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM | FT_LOAD_NO_HINTING);
            const auto height = (float) (face->ascender - face->descender);
            const auto width = (float) face->glyph->metrics.horiAdvance * (1.0f / height);
            return kerningBefore == 0 ? width : width + (float) kerningBefore / height;
        }

        FT_Library library = nullptr;
        FT_Face face = nullptr;
    };

    juce::Array<juce::juce_wchar> latinCharacters()
    {
        juce::Array<juce::juce_wchar> characters;
        for (juce::juce_wchar c = 0x21; c < 0x7f; ++c)
            characters.add (c);
        for (juce::juce_wchar c = 0xc0; c <= 0xff; ++c)
            characters.add (c);
        return characters;
    }
}

TEST (TypefaceKerning, theWindowsTypefaceAdvancesEveryPairOfLatinCharactersAsTheWholeFontDoes)
{
    for (const auto bold : { false, true })
    {
        const auto* fontFile = bold ? "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
                                    : "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
        SCOPED_TRACE (fontFile);
        juce::MemoryBlock data;
        ASSERT_TRUE (juce::File (fontFile).loadFileAsData (data)) << "fonts-dejavu-core is one of the build's packages";
        const FreeTypeFace freeType (data);
        ASSERT_NE (freeType.face, nullptr);
        ASSERT_TRUE (FT_HAS_KERNING (freeType.face)) << "a font without kerning would prove nothing here";
        const auto typeface = WindowTypefaces::forBold (bold);
        ASSERT_NE (typeface, nullptr);
        EXPECT_EQ (typeface->getName(), "DejaVu Sans");
        EXPECT_EQ (typeface->getStyle(), bold ? "Bold" : "Book");

        const auto characters = latinCharacters();
        int kernedPairs = 0, mismatches = 0;
        for (auto left : characters)
        {
            for (auto right : characters)
            {
                juce::Array<int> glyphs;
                juce::Array<float> offsets;
                typeface->getGlyphPositions (juce::String::charToString (left) + juce::String::charToString (right), glyphs, offsets);
                const auto kerning = freeType.kerning (left, right);
                const auto expected = freeType.advance (left, kerning);
                if (offsets[1] != expected && ++mismatches <= 5)
                    ADD_FAILURE() << "advance of U+" << juce::String::toHexString ((int) left) << " before U+"
                                  << juce::String::toHexString ((int) right) << ": " << offsets[1] << ", FreeType: " << expected;
                kernedPairs += kerning != 0 ? 1 : 0;
            }
        }
        EXPECT_EQ (mismatches, 0);
        EXPECT_GT (kernedPairs, 100) << "the font kerns too few of these pairs to show a lost one";
    }
}
