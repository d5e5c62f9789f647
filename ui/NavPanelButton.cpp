/*
 * Draws a cog from a centre and glyph size that resized caches: eight square teeth between an
 * outer and a root circle, and a sixteen-sided hub. The whole cog turns light cyan while hovered.
 */
#include "ui/NavPanelButton.h"

#include <cmath>

void NavPanelButton::resized()
{
    centreX = (float) getWidth() * 0.5f;
    centreY = (float) getHeight() * 0.5f;
    // The glyph is the width less a margin fraction on each side; the height is ignored, so on a
    // wide or tall button the cog stays sized by the width and centred.
    glyphWidth = glyphHeight = (1.0f - 2.0f * margin) * (float) getWidth();
}

void NavPanelButton::paint (juce::Graphics& g)
{
    const auto pi = juce::MathConstants<float>::pi;
    const auto outerRadius = 0.5f * glyphWidth;
    // Each radius is two thirds of the last: a glyph 30 wide gives an outer radius of 15, a root
    // of about 10 and a hub of about 6.7.
    const auto rootRadius = outerRadius * 0.6666f;
    const auto hubRadius = rootRadius * 0.6666f;
    const auto thickness = glyphWidth / 20.0f;

    // Angles are measured from straight down, turning towards the right.
    const auto point = [this] (float radius, float angle)
    {
        return juce::Point<float> (centreX + radius * std::sin (angle), centreY + radius * std::cos (angle));
    };

    const auto line = [&] (float radiusA, float angleA, float radiusB, float angleB)
    {
        g.drawLine ({ point (radiusA, angleA), point (radiusB, angleB) }, thickness);
    };

    g.setColour (hovered ? juce::Colour (0xff96ffff) : juce::Colour (0xff969696));

    for (int tooth = 0; tooth < 8; ++tooth)
    {
        // A tooth spans a ± pi/16 on the outer circle, then runs down to a gap on the root circle
        // up to a + 3pi/16; tooth and gap span pi/4 together, so eight make a full turn.
        const auto a = (float) tooth * pi / 4.0f;
        line (outerRadius, a - pi / 16.0f, outerRadius, a + pi / 16.0f);
        line (outerRadius, a + pi / 16.0f, rootRadius, a + pi / 16.0f);
        line (rootRadius, a + pi / 16.0f, rootRadius, a + 3.0f * pi / 16.0f);
        line (rootRadius, a + 3.0f * pi / 16.0f, outerRadius, a + 3.0f * pi / 16.0f);
    }

    // Sixteen straight chords of pi/8 each stand in for the hub circle.
    for (int segment = 0; segment < 16; ++segment)
        line (hubRadius, (float) segment * pi / 8.0f, hubRadius, (float) (segment + 1) * pi / 8.0f);
}
