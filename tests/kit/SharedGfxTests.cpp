/*
 * Checks the shared typefaces, the letter-spaced text drawing and the logo images. Fonts are
 * compared by typeface pointer and by the glyphs and outlines they yield for each character. Text
 * placement is checked by painting white on a transparent image and measuring which columns hold
 * ink, which is then compared with the width the measuring function reports. The light logo is
 * checked on a three-pixel image whose results can be worked out by hand.
 */
#include "KitLookTestHelpers.h"

#include "kit/SharedGfx.h"

#include <BinaryData.h>

namespace
{
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

// Columns of an image holding any pixel brighter than the threshold.
juce::Range<int> inkColumns (const juce::Image& image)
{
    // With no bright pixel, left stays at the width and right at -1. The range then starts at the
    // width with an end of 0, which juce::Range turns into an empty range.
    int left = image.getWidth(), right = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.25f)
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
            }
    // The end is exclusive, so the last inked column gets one added and the length is a count of
    // columns.
    return { left, right + 1 };
}
} // namespace

TEST (KitFonts, WeightCodesPickTheFace)
{
    auto* gfx = vyr::SharedGfx::getInstance();
    ASSERT_NE (gfx, nullptr);

    struct Case { int weight; juce::Typeface* face; };
    // Codes outside 0 to 2 fall to the nearest end: 5 gives the bold face and -1 the regular one.
    const Case cases[] = {
        { 0, gfx->getRegularTypeface().get() }, { 1, gfx->getMediumTypeface().get() },
        { 2, gfx->getBoldTypeface().get() }, { 5, gfx->getBoldTypeface().get() },
        { -1, gfx->getRegularTypeface().get() },
    };

    for (const auto& c : cases)
    {
        const auto font = vyr::kitFont (13.0f, c.weight);
        EXPECT_EQ (font.getTypefacePtr().get(), c.face) << c.weight;
        EXPECT_FLOAT_EQ (font.getHeight(), 13.0f);
    }

    EXPECT_NE (gfx->getRegularTypeface().get(), gfx->getBoldTypeface().get());
    EXPECT_TRUE (gfx->getBoldTypeface()->getStyle().containsIgnoreCase ("bold"));
    EXPECT_EQ (gfx->getMediumTypeface()->getName(), "Poppins");
}

TEST (KitFonts, EveryCharacterTheKitDrawsHasAnOutline)
{
    // Text the kit and its views draw beyond plain ASCII; JUCE 7 has no fallback glyphs.
    const auto symbols = utf8 ("\xe2\x86\x90\xe2\x86\x92\xe2\x86\x91\xe2\x86\x93\xe2\x96\xbe\xe2\x96\xb4\xe2\x96\xb8\xe2\x97\x82"
                               "\xe2\x97\x80\xe2\x96\xb6\xe2\x88\x92\xc2\xb7\xe2\x9c\xa6\xe2\x9c\x93\xe2\x80\xa6\xe2\x80\xa2\xc3\x97");
    auto all = symbols;
    // Starts at '!' because a space has no outline and would fail the path check below.
    for (char c = '!'; c <= '~'; ++c)   // every printable ASCII character: labels, names, values
        all += juce::String::charToString ((juce::juce_wchar) c);

    for (int weight = 0; weight <= 2; ++weight)
    {
        const auto font = vyr::kitFont (20.0f, weight);

        for (auto t = all.getCharPointer(); ! t.isEmpty();)
        {
            const auto c = t.getAndAdvance();
            const auto text = juce::String::charToString (c);

            // Kit symbols skip the font lookup, so the face need not contain them; they must still
            // pass the outline and width checks below.
            if (! vyr::isKitSymbol (c))
            {
                // The face must map the character to a real glyph, not to its missing-glyph box.
                juce::Array<int> glyphs;
                juce::Array<float> offsets;
                font.getGlyphPositions (text, glyphs, offsets);
                EXPECT_EQ (glyphs.size(), 1) << "U+" << juce::String::toHexString ((int) c) << " weight " << weight;
                // Index 0 is the font's missing-glyph box, so a mapped character needs a higher
                // one.
                EXPECT_GT (glyphs[0], 0) << "U+" << juce::String::toHexString ((int) c) << " weight " << weight;
            }

            const auto path = vyr::glyphRunPath (font, 20.0f, text, 0.0f);
            EXPECT_FALSE (path.isEmpty()) << "U+" << juce::String::toHexString ((int) c) << " weight " << weight;
            EXPECT_GT (vyr::glyphRunWidth (font, text), 0.0f);
        }
    }
}

TEST (TrackedText, WidthRules)
{
    const auto font = vyr::kitFont (14.0f, 1);

    EXPECT_EQ (vyr::trackedTextWidth ({}, font, 6.0f), 0.0f);
    // Tracking goes between characters only, so a single letter is no wider than its glyph run.
    EXPECT_FLOAT_EQ (vyr::trackedTextWidth ("M", font, 6.0f), vyr::glyphRunWidth (font, "M"));
    // Five letters have four gaps: 4 x 6 = 24.
    EXPECT_NEAR (vyr::trackedTextWidth ("VOCAL", font, 6.0f) - vyr::glyphRunWidth (font, "VOCAL"), 24.0f, 1.0e-3f);

    // Code points, not bytes: the minus sign counts once.
    const auto minus = juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92")) + "3";
    // Two code points have one gap of 5. Counting the four UTF-8 bytes would give three gaps, or
    // 15.
    EXPECT_NEAR (vyr::trackedTextWidth (minus, font, 5.0f) - vyr::glyphRunWidth (font, minus), 5.0f, 1.0e-3f);

    juce::Image image (juce::Image::ARGB, 40, 20, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    EXPECT_EQ (vyr::drawTrackedText (g, {}, { 0.0f, 0.0f, 40.0f, 20.0f }, font, 3.0f, juce::Justification::centred), 0.0f);
    EXPECT_TRUE (inkColumns (image).isEmpty());
}

TEST (TrackedText, JustificationPlacesTheTrackedRun)
{
    const auto font = vyr::kitFont (16.0f, 2);
    const juce::String text ("IIII");   // straight sides: ink runs almost to the glyph boxes
    const float tracking = 6.0f;
    const float w = vyr::trackedTextWidth (text, font, tracking);

    for (const int just : { (int) juce::Justification::centredRight, (int) juce::Justification::centred, (int) juce::Justification::centredLeft })
    {
        juce::Image image (juce::Image::ARGB, 200, 30, true);
        {
            // The inner scope ends the Graphics object before the pixels are read.
            juce::Graphics g (image);
            g.setColour (juce::Colours::white);
            EXPECT_FLOAT_EQ (vyr::drawTrackedText (g, text, { 20.0f, 0.0f, 160.0f, 30.0f }, font, tracking, just), w);
        }

        const auto ink = inkColumns (image);
        // The area spans x = 20 to 180. A right-aligned run therefore starts at 180 - w, a centred
        // one at 100 - w / 2 and a left-aligned one at 20.
        const float expectedLeft = just == juce::Justification::centredRight ? 180.0f - w
                                 : just == juce::Justification::centred ? 100.0f - w / 2.0f : 20.0f;
        // Ink sits inside the tracked run, with only the side bearings of I as margin.
        EXPECT_GE ((float) ink.getStart(), expectedLeft - 1.0f);
        EXPECT_LE ((float) ink.getEnd(), expectedLeft + w + 1.0f);
        // The three gaps add 18 pixels, so letters drawn without tracking would fall well short of
        // w - 8.
        EXPECT_GT ((float) ink.getLength(), w - 8.0f);
        if (just == juce::Justification::centredRight)
        {
            // A gap left after the last letter would end the ink near 174, outside the tolerance
            // of 4.
            EXPECT_NEAR ((float) ink.getEnd(), 180.0f, 4.0f);
        }
    }
}

TEST (SharedGraphics, LogoAndItsLightVariant)
{
    auto* gfx = vyr::SharedGfx::getInstance();
    ASSERT_NE (gfx, nullptr);
    const auto& logo = gfx->getLogo();
    ASSERT_TRUE (logo.isValid());
    EXPECT_EQ (logo.getWidth(), 500);
    EXPECT_EQ (logo.getHeight(), 200);
    EXPECT_TRUE (logo.hasAlphaChannel());
    // A transparent corner shows that the logo has no painted background.
    EXPECT_EQ (logo.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (gfx->getLogoLight().getWidth(), 500);

    juce::Image source (juce::Image::ARGB, 3, 1, true);
    source.setPixelAt (0, 0, juce::Colour (0xff3fd0ff));
    // Black has no brightness to scale, so it must come through unchanged.
    source.setPixelAt (1, 0, juce::Colour (0xff000000));
    source.setPixelAt (2, 0, juce::Colour (0x80808080));
    const auto light = vyr::SharedGfx::makeLightVariant (source);

    const auto c = light.getPixelAt (0, 0);
    EXPECT_NEAR (c.getBrightness(), 0.55f, 0.01f);
    EXPECT_NEAR (c.getSaturation(), 1.0f, 0.01f);   // 0.75 x 1.4 capped
    EXPECT_NEAR (c.getHue(), juce::Colour (0xff3fd0ff).getHue(), 0.01f);
    EXPECT_EQ (light.getPixelAt (1, 0), juce::Colour (0xff000000));
    // Compared with the pixel read back, not the literal: an ARGB image stores premultiplied
    // colour, so the half-transparent grey may shift slightly when stored.
    EXPECT_EQ (light.getPixelAt (2, 0).getAlpha(), source.getPixelAt (2, 0).getAlpha());
    EXPECT_NEAR (light.getPixelAt (2, 0).getBrightness(), 0.55f * source.getPixelAt (2, 0).getBrightness(), 0.02f);
}
