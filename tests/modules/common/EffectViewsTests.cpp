#include "kit/Theme.h"
#include "kit/ValueText.h"
#include "modules/common/EffectViews.h"
#include "tests/modules/common/EditorTestHelpers.h"

#include <gtest/gtest.h>

using namespace mod_common;

TEST (EffectViews, DuckReadoutTexts)
{
    struct Case { bool on; float gainDb; juce::String text; };
    const Case cases[] = { { false, -6.0f, "--" },  { false, 0.0f, "--" },
                           { true, 0.0f, "0.0 dB" }, { true, -0.04f, "0.0 dB" },
                           { true, -3.04f, vyr::minusSign() + "3.0 dB" }, { true, -12.46f, vyr::minusSign() + "12.5 dB" } };
    for (const auto& c : cases)
        EXPECT_EQ (duckReadoutText (c.on, c.gainDb), c.text) << c.on << " " << c.gainDb;
}

TEST (EffectViews, DuckReadoutRepaintsOnGainStepsOverATwentiethAndOnTheSwitch)
{
    DuckReadoutState state;
    struct Step { bool on; float gainDb; bool repaint; float shown; };
    const Step steps[] = {
        { true, -0.04f, false, 0.0f },   // under the 0.05 dB step
        { true, -0.06f, true, -0.06f },
        { true, -0.1f, false, -0.06f },
        { false, -0.1f, true, -0.06f },  // the switch alone: "--" must replace the number
        { false, -0.1f, false, -0.06f },
        { true, -0.1f, true, -0.06f },   // and back, while nothing ducks
        { true, -3.0f, true, -3.0f },
    };
    for (int i = 0; i < (int) std::size (steps); ++i)
    {
        EXPECT_EQ (state.update (steps[i].on, steps[i].gainDb), steps[i].repaint) << i;
        EXPECT_FLOAT_EQ (state.shownGainDb, steps[i].shown) << i;
        EXPECT_EQ (state.shownOn, steps[i].on) << i;
    }
}

TEST (EffectViews, MeterLevelSpansMinus60To0Decibels)
{
    EXPECT_EQ (meterLevel (0.0f), 0.0f);
    EXPECT_EQ (meterLevel (0.0005f), 0.0f);
    EXPECT_NEAR (meterLevel (0.1f), 2.0f / 3.0f, 1.0e-5f);
    EXPECT_EQ (meterLevel (1.0f), 1.0f);
    EXPECT_EQ (meterLevel (4.0f), 1.0f);
}

TEST (EffectViews, DuckScopeRingAndItsCurve)
{
    vyr::lightTheme = false;
    DuckScopeView scope ("ECHO LEVEL", 11.0f);
    scope.setSize (300, 104);
    EXPECT_EQ (scope.count, 0);
    EXPECT_EQ (scope.levelDb[0], -100.0f);

    const auto empty = editor_test::render (scope);
    scope.push (-20.0f, -12.0f);
    const auto one = editor_test::render (scope);
    // One entry: no reduction curve and no area (the voice sliver at the right edge aside).
    EXPECT_EQ (editor_test::differingPixels (empty, one, { 0, 0, 296, 104 }), 0);

    for (int i = 0; i < 300; ++i)
        scope.push ((float) -i, -12.0f);
    EXPECT_EQ (scope.count, 240);
    EXPECT_EQ (scope.writeIndex, 301 % 240);
    EXPECT_EQ (scope.levelDb[(size_t) scope.indexOf (239)], -299.0f);  // newest
    EXPECT_EQ (scope.levelDb[(size_t) scope.indexOf (0)], -60.0f);     // oldest kept

    const auto ducking = editor_test::render (scope);
    // -12 dB of cut puts the curve (h - 16) * 0.4 + 8 = 43 px down.
    EXPECT_GT (editor_test::differingPixels (empty, ducking, { 150, 38, 20, 10 }), 10);

    // Ducking off flattens the curve to 8 px under the top edge and writes "DUCK OFF".
    scope.duckOn = false;
    const auto off = editor_test::render (scope);
    EXPECT_GT (editor_test::differingPixels (ducking, off, { 100, 40, 100, 24 }), 40);
}
