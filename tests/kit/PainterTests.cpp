/*
 * Renders knobs, buttons and a menu header into off-screen images and compares single pixels, or
 * whole images, with the palette and product colours. The tick rules are first checked as plain
 * arithmetic, without drawing. The pixel tests depend on tickPixel computing the same geometry as
 * the painter, so a change to the knob's radii or angles must be made in both places. Colours are
 * compared by distance with a tolerance, because antialiasing and gradients rarely give exact
 * values.
 */
#include "KitLookTestHelpers.h"

#include "kit/LookAndFeel.h"
#include "kit/Painters.h"
#include "kit/SharedGfx.h"

using kitlook_test::KitLookTest;
using kitlook_test::colourDistance;

namespace
{
const vyr::ProductColours pair { 0xff3fd0ff, 0xffa06bff };

// Tests the n + 1 tick positions i / n, both ends included. first and last are written when a lit
// tick is found, so with none lit they keep what the caller put there.
int litTicks (float v, bool bipolar, int n = 26, int* first = nullptr, int* last = nullptr)
{
    int count = 0;
    for (int i = 0; i <= n; ++i)
        if (vyr::knob::isTickLit ((float) i / (float) n, v, bipolar))
        {
            if (first != nullptr && count == 0) *first = i;
            if (last != nullptr) *last = i;
            ++count;
        }
    return count;
}

juce::Image knobImage (float size, float v, bool bipolar, bool enabled)
{
    // The image starts fully transparent, so any alpha read later comes from the painter.
    juce::Image image (juce::Image::ARGB, (int) size, (int) size, true);
    juce::Graphics g (image);
    vyr::drawKnob (g, { 0.0f, 0.0f, size, size }, v, bipolar, false, enabled, pair);
    return image;
}

// Centre pixel of tick i of a knob drawn at (0, 0, d, d).
juce::Colour tickPixel (const juce::Image& image, float d, int i)
{
    // For d = 196 this gives R = 95 and a sampling radius of 0.94 * 95 = 89.3, which has to fall
    // on the ticks.
    const float R = d / 2.0f - 3.0f;
    const float a = vyr::knob::angleOf ((float) i / (float) vyr::knob::tickIntervals (d));
    const float r = 0.94f * R;
    // The angle runs clockwise from 12 o'clock and y grows downwards, hence sin for x and minus
    // cos for y. Subtracting 0.5 turns a position into the index of the pixel whose centre is
    // nearest.
    return image.getPixelAt (juce::roundToInt (d / 2.0f + r * std::sin (a) - 0.5f),
                             juce::roundToInt (d / 2.0f - r * std::cos (a) - 0.5f));
}
} // namespace

TEST (KnobTicks, WhichTicksLight)
{
    int first = -1, last = -1;

    // At zero a unipolar knob still lights its first tick, so it never looks dead.
    EXPECT_EQ (litTicks (0.0f, false, 26, &first, &last), 1);
    EXPECT_EQ (first, 0);
    // At full value both end ticks count, so n intervals light n + 1 ticks.
    EXPECT_EQ (litTicks (1.0f, false), 27);
    EXPECT_EQ (litTicks (1.0f, false, 40), 41);

    // Bipolar at the centre: the centre tick only (26 intervals put a tick exactly at 0.5).
    EXPECT_EQ (litTicks (0.5f, true, 26, &first, &last), 1);
    EXPECT_EQ (first, 13);

    // Bipolar at a quarter: from the tick at or above 0.25 up to the centre.
    EXPECT_EQ (litTicks (0.25f, true, 40, &first, &last), 11);
    EXPECT_EQ (first, 10);
    EXPECT_EQ (last, 20);
    EXPECT_EQ (litTicks (0.75f, true, 40, &first, &last), 11);
    EXPECT_EQ (first, 20);
    EXPECT_EQ (last, 30);

    // Knobs above 150 get 41 thicker ticks.
    EXPECT_EQ (vyr::knob::tickIntervals (151.0f), 40);
    EXPECT_EQ (vyr::knob::tickIntervals (150.0f), 26);
    EXPECT_FLOAT_EQ (vyr::knob::tickThickness (196.0f), 2.6f);
    EXPECT_FLOAT_EQ (vyr::knob::tickThickness (96.0f), 1.8f);
}

using KnobPainter = KitLookTest;

TEST_F (KnobPainter, LitTicksTakeTheProductGradientAndUnlitOnesThePalette)
{
    const float d = 196.0f;
    const auto image = knobImage (d, 0.5f, false, true);
    const int n = vyr::knob::tickIntervals (d);

    // A 196 knob has 40 intervals: at value 0.5 tick 20 is the last lit one and takes the half-way
    // mix, while tick 40 stays unlit.
    EXPECT_LT (colourDistance (tickPixel (image, d, 0), pair.a()), 30);
    EXPECT_LT (colourDistance (tickPixel (image, d, n / 2), pair.a().interpolatedWith (pair.b(), 0.5f)), 30);
    EXPECT_LT (colourDistance (tickPixel (image, d, n), juce::Colour (vyr::palette()[11])), 20);
    EXPECT_GT (tickPixel (image, d, 0).getAlpha(), 200);
}

TEST_F (KnobPainter, TooSmallDrawsNothingAndDisabledFadesEverything)
{
    juce::Image tiny (juce::Image::ARGB, 40, 40, true);
    {
        juce::Graphics g (tiny);
        // The height of 9 makes the knob too small although the width of 40 would do, so the
        // smaller side decides.
        vyr::drawKnob (g, { 0.0f, 0.0f, 40.0f, 9.0f }, 0.7f, false, true, true, pair);
    }
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ (tiny.getPixelAt (x, y).getAlpha(), 0);

    const float d = 96.0f;
    const auto on = knobImage (d, 0.8f, false, true);
    const auto off = knobImage (d, 0.8f, false, false);

    // A lone unlit tick (nothing else drawn under it) shows its alpha directly.
    const auto unlitOn = tickPixel (on, d, 26), unlitOff = tickPixel (off, d, 26);
    EXPECT_GT (unlitOn.getAlpha(), 200);
    // An opaque tick of alpha 255 should fade to about 115.
    EXPECT_NEAR (unlitOff.getAlpha(), unlitOn.getAlpha() * 0.45f, 8.0f);

    const auto centreOn = on.getPixelAt (48, 48), centreOff = off.getPixelAt (48, 48);
    EXPECT_EQ (centreOn.getAlpha(), 255);
    // Overlapping faded layers build alpha up again: two at 0.45 already give about 0.70. The
    // centre therefore gets a loose upper limit instead of the exact factor.
    EXPECT_LT (centreOff.getAlpha(), 235);
}

TEST_F (KnobPainter, BipolarAtCentreHasNoValueArc)
{
    const float d = 96.0f;
    const auto centre = knobImage (d, 0.5f, true, true);
    const auto right = knobImage (d, 0.75f, true, true);

    // A point on the track arc between 12 and 3 o'clock: track colour at the centre, product
    // gradient once the value moves right.
    const float Ra = 0.78f * (d / 2.0f - 3.0f);
    // Position 0.62 lies between the values 0.5 and 0.75, so the arc of the second knob covers it
    // and that of the first does not.
    const float a = vyr::knob::angleOf (0.62f);
    const int x = juce::roundToInt (d / 2.0f + Ra * std::sin (a) - 0.5f), y = juce::roundToInt (d / 2.0f - Ra * std::cos (a) - 0.5f);

    EXPECT_LT (colourDistance (centre.getPixelAt (x, y), juce::Colour (vyr::palette()[12])), 20);
    EXPECT_LT (colourDistance (right.getPixelAt (x, y), pair.a().interpolatedWith (pair.b(), 0.8f)), 60);
}

TEST_F (KnobPainter, ToggledButtonUsesThePrimaryLook)
{
    // Set before the look is constructed, so the expected pair applies whether the colours are
    // read then or while drawing.
    vyr::vyr_default::productColours() = pair;
    vyr::LookAndFeel lnf;
    juce::TextButton plain ("X"), toggled ("X"), primary ("X");
    toggled.setToggleState (true, juce::dontSendNotification);
    primary.getProperties().set ("primary", true);

    const auto fillAt = [&lnf] (juce::TextButton& b)
    {
        b.setLookAndFeel (&lnf);
        b.setBounds (0, 0, 120, 36);
        juce::Image image (juce::Image::ARGB, 120, 36, true);
        juce::Graphics g (image);
        lnf.drawButtonBackground (g, b, {}, false, false);
        // Detaches the look again, so that no button still refers to it when the look is
        // destroyed.
        b.setLookAndFeel (nullptr);
        return image.getPixelAt (4, 18);
    };

    EXPECT_LT (colourDistance (fillAt (toggled), pair.a()), 40);
    EXPECT_LT (colourDistance (fillAt (primary), pair.a()), 40);
    EXPECT_LT (colourDistance (fillAt (plain), juce::Colour (vyr::palette()[9])), 6);
}

TEST_F (KnobPainter, MenuSectionHeadersAreDrawnInTheKitsBoldFace)
{
    // The framework draws headers such as "FACTORY" in a bold variant of the menu font, looked up
    // by name; the embedded faces are no system fonts, yet the header must still be Poppins Bold.
    vyr::LookAndFeel lnf;
    const juce::Rectangle<int> area (0, 0, 200, 30);

    // With a null font the look draws its own header; otherwise the same text is drawn directly in
    // the given font as the reference.
    const auto draw = [&] (const juce::Font* font)
    {
        juce::Image image (juce::Image::ARGB, 200, 30, true);
        juce::Graphics g (image);
        if (font == nullptr)
        {
            lnf.drawPopupMenuSectionHeaderWithOptions (g, area, "FACTORY", juce::PopupMenu::Options());
        }
        else
        {
            g.setFont (*font);
            g.setColour (lnf.findColour (juce::PopupMenu::headerTextColourId));
            // Repeats the framework's header layout: 200 - 16 = 184 wide and 30 * 0.8 = 24 high.
            // Any other rectangle would shift the text and make pixels differ.
            g.drawFittedText ("FACTORY", 12, 0, 184, 24, juce::Justification::bottomLeft, 1);
        }
        return image;
    };

    const auto bold = vyr::kitFont (14.0f, 2);
    const auto header = draw (nullptr), expected = draw (&bold);
    int inked = 0, differing = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 200; ++x)
        {
            inked += header.getPixelAt (x, y).getAlpha() > 128 ? 1 : 0;
            differing += header.getPixelAt (x, y) != expected.getPixelAt (x, y) ? 1 : 0;
        }

    // Two blank images would also be equal, so the header must first be shown to contain text.
    EXPECT_GT (inked, 40);
    EXPECT_EQ (differing, 0);
}
