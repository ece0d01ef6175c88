// Key pixels of the kit demo renders (the same content vyr_snapshots writes as PNG files).

#include "KitLookTestHelpers.h"

#include "tools/snapshots/KitDemo.h"

using kitlook_test::KitLookTest;
using kitlook_test::colourDistance;

namespace
{
const juce::Colour A (0xff3fd0ff), B (0xffa06bff);

// Editor pixel at the middle of tick i of a knob, for an editor scaled by `scale`.
juce::Colour knobTick (const juce::Image& image, const vyr::Knob& knob, int i, float scale)
{
    const auto face = knob.slider.getBounds().translated (knob.getX(), knob.getY()).toFloat();
    const float d = face.getWidth();
    const float R = d / 2.0f - 3.0f;
    const float a = vyr::knob::angleOf ((float) i / (float) vyr::knob::tickIntervals (d));
    const float r = 0.94f * R;
    const float x = face.getCentreX() + r * std::sin (a), y = face.getCentreY() - r * std::cos (a);
    return image.getPixelAt ((int) (x * scale), (int) (y * scale));
}

struct Closest { int distance = 1000; juce::Point<int> at; };

Closest closestTo (const juce::Image& image, juce::Rectangle<int> area, juce::Colour target)
{
    Closest best;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (const int dist = colourDistance (image.getPixelAt (x, y), target); dist < best.distance)
                best = { dist, { x, y } };
    return best;
}
} // namespace

using KitRender = KitLookTest;

TEST_F (KitRender, DarkDesignSize)
{
    vyr::demo::DemoProcessor processor;
    vyr::demo::DemoEditor editor (processor);
    const auto image = vyr::demo::renderDemo (editor, 1100, false);
    const auto& content = editor.getDemoContent();
    ASSERT_EQ (image.getWidth(), 1100);

    // DRIVE sits at 62 %: its first tick is lit in the first product colour, its last unlit.
    EXPECT_LT (colourDistance (knobTick (image, content.bigKnob, 0, 1.0f), A), 30);
    EXPECT_LT (colourDistance (knobTick (image, content.bigKnob, 40, 1.0f), juce::Colour (0xff2b3546)), 30);

    // Editor background outside every card and panel.
    EXPECT_EQ (image.getPixelAt (10, 600), juce::Colour (0xff070a10));

    // Title: the "R-" piece runs from the first product colour at its top to the second at its
    // bottom; the pieces around it are near white.
    const juce::Rectangle<int> title (400, 10, 300, 50);
    const auto top = closestTo (image, title, A);
    const auto bottom = closestTo (image, title, B);
    EXPECT_LT (top.distance, 25);
    EXPECT_LT (bottom.distance, 25);
    EXPECT_LT (top.at.y, bottom.at.y);
    EXPECT_LT (closestTo (image, title, juce::Colour (0xffe6e9f0)).distance, 10);

    // The line under the title, half-way between the two colours at the centre.
    EXPECT_LT (colourDistance (image.getPixelAt (550, 90), A.interpolatedWith (B, 0.5f)), 20);
}

TEST_F (KitRender, LightThemeAndScaledSize)
{
    vyr::demo::DemoProcessor processor;
    vyr::demo::DemoEditor editor (processor);
    const auto image = vyr::demo::renderDemo (editor, 1320, true);
    const auto& content = editor.getDemoContent();
    ASSERT_EQ (image.getWidth(), 1320);
    ASSERT_EQ (image.getHeight(), 840);

    EXPECT_EQ (image.getPixelAt (12, 720), juce::Colour (0xffe7ebf3));
    EXPECT_LT (colourDistance (knobTick (image, content.bigKnob, 0, 1.2f), A), 30);
    EXPECT_LT (colourDistance (knobTick (image, content.bigKnob, 40, 1.2f), juce::Colour (0xffc6cdda)), 30);

    // Light title text is the palette's main text colour.
    EXPECT_LT (closestTo (image, { 480, 12, 360, 60 }, juce::Colour (0xff121826)).distance, 10);
}
