#pragma once

// Helpers for the kit look and widget tests: clean data files, synthetic mouse events, a repaint
// probe, colour distance.

#include "kit/DataFolder.h"
#include "kit/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

VYR_KIT_INSTANCE (vyr_kitlooktest, "VYR-KITLOOKTEST")

namespace kitlook_test
{
/** Each test starts dark, without a theme file and without window-width files. */
class KitLookTest : public ::testing::Test
{
protected:
    void SetUp() override { clean(); }
    void TearDown() override { clean(); }

    static void clean()
    {
        vyr::lightTheme = false;
        for (auto& f : vyr::getDataFolder().findChildFiles (juce::File::findFiles, false, "*.txt"))
            if (f.getFileName() == "theme.txt" || f.getFileName().startsWith ("window_"))
                f.deleteFile();
    }
};

/** A mouse event at (x, y) in the component's own coordinates, pressed at the same point. */
inline juce::MouseEvent mouseAt (juce::Component& c, float x, float y, juce::Point<float> downAt = { -1.0f, -1.0f })
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> at (x, y);
    const auto down = downAt.x < 0.0f ? at : downAt;
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys(),
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, down, now, 1, down != at);
}

/** Counts repaint requests reaching a component (installed as its cached image). */
class RepaintProbe : public juce::CachedComponentImage
{
public:
    explicit RepaintProbe (int& counterToUse) : counter (counterToUse) {}
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++counter; return true; }
    bool invalidate (const juce::Rectangle<int>&) override { ++counter; return true; }
    void releaseResources() override {}

private:
    int& counter;
};

/** Largest difference of red, green and blue. */
inline int colourDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()));
}

/** An ARGB image of a component painted on its own (children included). */
inline juce::Image render (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}
} // namespace kitlook_test
