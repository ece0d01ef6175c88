/*
 * Holds the process-wide light or dark choice and derives the kit's colours from it. The flag is
 * loaded from and saved to a small text file; palette and the colour helpers read it afresh on
 * each call, so painters that use them follow a change at their next repaint. Look-and-feel colour
 * tables are copies instead, so after the flag flips applyKitColours has to run again for each
 * look-and-feel, and repaintTree then brings the new colours to the screen.
 */
#include "kit/Theme.h"
#include "kit/DataFolder.h"
#include "kit/LookAndFeel.h"
#include "kit/StateText.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace vyr
{
std::atomic<bool> lightTheme { false };

namespace
{
    // Index roles: 0 main text, 1 secondary text, 2 switch thumb off, 3 outlines, 4/5 card
    // gradient top/bottom, 6 panel fill, 7 grid lines (translucent), 8 switch track off,
    // 9 control fill, 10 editor background, 11 unlit knob ticks, 12 knob track arc.
    const Palette& darkPalette()
    {
        static const Palette p { 0xffe9eef8, 0xff7c879a, 0xff4a5568, 0xff1c2432, 0xff10151f,
                                 0xff0a0d14, 0xff05080d, 0x0effffff, 0xff1a2230, 0xff0b1018,
                                 0xff070a10, 0xff2b3546, 0xff151c28 };
        return p;
    }

    // Entries must stay in the same index order as darkPalette, since callers pass a bare index
    // and never ask which theme it came from.
    const Palette& lightPalette()
    {
        static const Palette p { 0xff121826, 0xff667085, 0xff9aa3b5, 0xffd6dce8, 0xffffffff,
                                 0xfff5f7fc, 0xfff3f5fa, 0x13141e46, 0xffdde2ec, 0xffeef1f7,
                                 0xffe7ebf3, 0xffc6cdda, 0xffdfe4ed };
        return p;
    }
} // namespace

juce::File getThemeFile()
{
    return getDataFolder().getChildFile ("theme.txt");
}

void loadTheme()
{
    // A missing file, or one too large to be ours, leaves the theme as it is.
    juce::String text;
    // An empty file counts as read and therefore selects dark; only a failed or refused read keeps
    // the current flag.
    if (statetext::readTextFile (getThemeFile(), statetext::maxSettingsFileBytes, text) == statetext::FileText::read)
        lightTheme = text.trim().equalsIgnoreCase ("light");
}

void saveTheme()
{
    getThemeFile().replaceWithText (lightTheme ? "light" : "dark", false, false, "\r\n");
}

const Palette& palette()
{
    return lightTheme ? lightPalette() : darkPalette();
}

juce::Colour productColourForTheme (const ProductColours& colours)
{
    const auto a = colours.a();
    // At 0.42 an opaque channel keeps 58 % of its value, so 200 becomes about 116.
    return lightTheme ? a.interpolatedWith (juce::Colours::black, 0.42f) : a;
}

namespace
{
    // Luminance from 0 (black) to 1 (white): each channel is converted from sRGB to linear light,
    // then weighted. Alpha plays no part.
    float relativeLuminance (juce::Colour c)
    {
        const auto linear = [] (juce::uint8 v)
        {
            const float x = (float) v / 255.0f;
            return x <= 0.04045f ? x / 12.92f : std::pow ((x + 0.055f) / 1.055f, 2.4f);
        };
        return 0.2126f * linear (c.getRed()) + 0.7152f * linear (c.getGreen()) + 0.0722f * linear (c.getBlue());
    }

    /** The colour darkened toward black, as little as reaches the contrast against white. */
    juce::Colour darkenedForContrastWithWhite (juce::Colour colour, float contrast)
    {
        // White against luminance L reads at (1 + 0.05) / (L + 0.05).
        const float darkestNeeded = 1.05f / contrast - 0.05f;
        // Black is opaque, so mixing a translucent colour with it would raise the alpha too. The
        // search works on an opaque copy and the original alpha is put back at the end.
        const auto opaque = colour.withAlpha ((juce::uint8) 255);
        // A contrast of 3 allows a luminance up to 0.30, and 4.5 up to about 0.183.
        if (relativeLuminance (opaque) <= darkestNeeded)
            return colour;

        // Bisection on the share of black: lo stays on the too-bright side and hi on the
        // dark-enough side, which holds at the start because pure black meets any contrast up to
        // 21. Sixteen halvings narrow the gap to 1/65536.
        float lo = 0.0f, hi = 1.0f;
        for (int step = 0; step < 16; ++step)
        {
            const float mid = 0.5f * (lo + hi);
            (relativeLuminance (opaque.interpolatedWith (juce::Colours::black, mid)) > darkestNeeded ? lo : hi) = mid;
        }
        // Taking hi rather than lo or the midpoint keeps the result on the side that meets the
        // contrast.
        return opaque.interpolatedWith (juce::Colours::black, hi).withAlpha (colour.getAlpha());
    }
} // namespace

juce::Colour fillUnderWhiteText (juce::Colour fill)
{
    return lightTheme ? darkenedForContrastWithWhite (fill, 3.0f) : fill;
}

juce::Colour textOnLightPanel (juce::Colour text)
{
    return lightTheme ? darkenedForContrastWithWhite (text, 4.5f) : text;
}

void applyKitColours (juce::LookAndFeel& lnf)
{
    // Inside this namespace the unqualified LookAndFeel is the kit's own class, so the cast gives
    // null for any other juce::LookAndFeel.
    const auto* kitLook = dynamic_cast<LookAndFeel*> (&lnf);
    const auto& colours = kitLook != nullptr ? kitLook->getKit().colours : vyr_default::productColours();
    const auto a = colours.a();
    const bool light = lightTheme;
    const auto p = [] (int i) { return paletteColour (i); };
    const auto surface = juce::Colour (light ? 0xffffffffu : 0xff0b1018u);

    lnf.setColour (juce::PopupMenu::backgroundColourId, surface);
    lnf.setColour (juce::PopupMenu::textColourId, p (0));
    // The highlight is a tint over the menu surface, about 18 % opaque in light and 22 % in dark,
    // so the ordinary main text colour is kept on top of it.
    lnf.setColour (juce::PopupMenu::highlightedBackgroundColourId, a.withAlpha ((juce::uint8) (light ? 46 : 56)));
    lnf.setColour (juce::PopupMenu::highlightedTextColourId, p (0));
    lnf.setColour (juce::PopupMenu::headerTextColourId, p (1));
    lnf.setColour (juce::Label::textColourId, p (0));
    lnf.setColour (juce::TextEditor::textColourId, p (0));
    lnf.setColour (juce::TextEditor::backgroundColourId, p (9));
    lnf.setColour (juce::TextEditor::outlineColourId, p (3));
    lnf.setColour (juce::TextEditor::focusedOutlineColourId, a);
    lnf.setColour (juce::TextEditor::highlightColourId, a.withAlpha ((juce::uint8) 0x59));
    lnf.setColour (juce::CaretComponent::caretColourId, a);
    lnf.setColour (juce::TextButton::textColourOffId, p (0));
    lnf.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffffffffu));
    lnf.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000u));
    lnf.setColour (juce::AlertWindow::backgroundColourId, surface);
    lnf.setColour (juce::AlertWindow::textColourId, p (0));
    lnf.setColour (juce::AlertWindow::outlineColourId, a);
}

// Children are repainted one by one because a child buffered to an image would otherwise keep
// showing its old pixels when only its parent is redrawn.
void repaintTree (juce::Component& component)
{
    component.repaint();

    for (auto* child : component.getChildren())
        repaintTree (*child);
}
} // namespace vyr
