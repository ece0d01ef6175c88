#pragma once

#include "kit/ScaledEditor.h"
#include "kit/Theme.h"
#include "modules/carvo/CarvoParameters.h"
#include "modules/carvo/CarvoProcessor.h"
#include "modules/carvo_editor/CarvoEditor.h"
#include "tests/modules/carvo/CarvoTestHelpers.h"

#include <gtest/gtest.h>

namespace carvo_editor_test
{
using namespace mod_carvo;

/** A screen at its editor size on a processor whose gesture clock the test moves. */
struct ScreenFixture
{
    ScreenFixture()
    {
        eq.clock = [this] { return now; };
        screen.setBounds (0, 0, 1036, 438);
        screen.onBandSelected = [this] (int b) { selections.push_back (b); };
    }

    /** Moves the gesture clock past the grouping time, so the next edit is a step of its own. */
    void later() { now += 500.0; }

    float value (int band, const char* suffix) { return carvo_test::plain (eq, bandParamId (band, suffix)); }
    void set (int band, const char* suffix, float v) { carvo_test::setPlain (eq.parameters, bandParamId (band, suffix), v); }

    /** A band switched on with the given settings, without undo steps. */
    void makeBand (int band, int type, float freq, float gain, float q = 1.0f)
    {
        set (band, "type", (float) type);
        set (band, "freq", freq);
        set (band, "gain", gain);
        set (band, "q", q);
        set (band, "on", 1.0f);
    }

    juce::Point<float> handle (int band) { return { screen.bandX (band), screen.bandY (band) }; }

    double now = 1000.0;
    CarvoProcessor eq;
    CarvoScreen screen { eq };
    std::vector<int> selections;
};

inline juce::ModifierKeys mods (int flags = 0) { return juce::ModifierKeys (flags | juce::ModifierKeys::leftButtonModifier); }

inline bool isNear (juce::Colour c, juce::uint32 argb, int tolerance = 40)
{
    const juce::Colour e (argb);
    return std::abs (c.getRed() - e.getRed()) < tolerance && std::abs (c.getGreen() - e.getGreen()) < tolerance
           && std::abs (c.getBlue() - e.getBlue()) < tolerance;
}

/** How many pixels of the rectangle lie close to the colour. */
inline int countNear (const juce::Image& image, juce::Rectangle<int> r, juce::uint32 argb, int tolerance = 30)
{
    int n = 0;
    r = r.getIntersection (image.getBounds());
    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
            n += isNear (image.getPixelAt (x, y), argb, tolerance) ? 1 : 0;
    return n;
}

/** Feeds the processor's analyser feed with a signal, blockwise, as the audio thread would. */
inline void play (CarvoProcessor& eq, const std::vector<float>& mono)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (size_t start = 0; start + 512 <= mono.size(); start += 512)
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, mono.data() + start, 512);
        eq.processBlock (buffer, midi);
    }
}
} // namespace carvo_editor_test
