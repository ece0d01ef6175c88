/*
 * Builds the parameter widgets on a DemoProcessor's state, and the meters on their own, then
 * drives them through setters, made-up mouse events and parameter changes. The results are read
 * back as bounds, values, repaint counts or rendered pixels. In the parameter tests the processor
 * is declared before its widgets, so it is destroyed after them. The last test needs no component
 * and checks the gain mapping as a plain function.
 */
#include "KitLookTestHelpers.h"

#include "tools/snapshots/KitDemo.h"

using kitlook_test::KitLookTest;
using kitlook_test::mouseAt;

using ParameterWidgets = KitLookTest;

// The table pins three rules. The width is the dial size but at least 96. The height adds 40, or
// 52 with end labels (196 + 52 = 248). The drag distance steps from 240 to 320 at size 150, which
// is why 149 and 150 are both listed.
TEST_F (ParameterWidgets, KnobSizesAndDragDistance)
{
    vyr::demo::DemoProcessor p;

    struct Case { int size; bool minMax; int w, h, drag; };
    const Case cases[] = {
        { 64, false, 96, 104, 240 }, { 64, true, 96, 116, 240 }, { 149, false, 149, 189, 240 },
        { 150, false, 150, 190, 320 }, { 196, true, 196, 248, 320 },
    };

    for (const auto& c : cases)
    {
        vyr::Knob knob (p.state, "drive", "DRIVE", c.size, {}, false, c.minMax ? "0" : "", c.minMax ? "100" : "");
        EXPECT_EQ (knob.getWidth(), c.w) << c.size;
        EXPECT_EQ (knob.getHeight(), c.h) << c.size;
        EXPECT_EQ (knob.slider.getMouseDragSensitivity(), c.drag) << c.size;
        // The dial stays square, at the top and centred: size 64 in a width of 96 starts at x =
        // 16.
        EXPECT_EQ (knob.slider.getBounds(), juce::Rectangle<int> ((c.w - c.size) / 2, 0, c.size, c.size));
    }
}

TEST_F (ParameterWidgets, KnobFollowsItsParameterAndReturnsToTheDefault)
{
    vyr::demo::DemoProcessor p;
    vyr::Knob knob (p.state, "tone", "TONE", 96, [] (float v) { return vyr::formatDb (v, 1); }, true);
    vyr::Knob plain (p.state, "drive", "DRIVE", 64);
    // No parameter has this ID, so the knob has to stand without one: null param, no double-click
    // default, but still some text to show.
    vyr::Knob orphan (p.state, "nothing", "NONE", 64);

    EXPECT_TRUE (knob.slider.getProperties().contains ("bipolar"));
    EXPECT_FALSE (plain.slider.getProperties().contains ("bipolar"));
    EXPECT_TRUE (knob.slider.isDoubleClickReturnEnabled());
    EXPECT_DOUBLE_EQ (knob.slider.getDoubleClickReturnValue(), 4.5);
    EXPECT_EQ (knob.slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);

    // setValueNotifyingHost takes a value normalised to 0..1, so -3 dB is converted first.
    p.state.getParameter ("tone")->setValueNotifyingHost (p.state.getParameter ("tone")->convertTo0to1 (-3.0f));
    EXPECT_NEAR (knob.slider.getValue(), -3.0, 1.0e-4);
    // The three escaped bytes are the UTF-8 minus sign U+2212, not a hyphen. The digit 3 is
    // written as \x33 because a plain 3 after \x92 would be read as part of that escape.
    EXPECT_EQ (knob.getValueText(), juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92\x33.0 dB")));
    // With no formatter given, the text comes from the parameter itself.
    EXPECT_EQ (plain.getValueText(), p.state.getParameter ("drive")->getCurrentValueAsText());

    EXPECT_EQ (orphan.param, nullptr);
    EXPECT_FALSE (orphan.slider.isDoubleClickReturnEnabled());
    EXPECT_FALSE (orphan.getValueText().isEmpty());
}

TEST_F (ParameterWidgets, KnobLabelRepaintsOnlyWhenItChanges)
{
    vyr::demo::DemoProcessor p;
    vyr::Knob knob (p.state, "drive", "DRIVE", 64);
    // A hidden component drops its repaint calls, so the probe would count nothing without this.
    knob.setVisible (true);
    int repaints = 0;
    // The component takes ownership of the probe. Attaching it triggers a repaint too, hence the
    // counter is cleared again afterwards.
    knob.setCachedComponentImage (new kitlook_test::RepaintProbe (repaints));
    repaints = 0;

    knob.setLabel ("DRIVE");
    EXPECT_EQ (repaints, 0);

    knob.setLabel ("FOLD");
    EXPECT_EQ (repaints, 1);
    EXPECT_EQ (knob.label, "FOLD");

    knob.setLabel ("FOLD");
    EXPECT_EQ (repaints, 1);
}

TEST_F (ParameterWidgets, ToggleFlipsOnARelease)
{
    vyr::demo::DemoProcessor p;
    auto* guard = p.state.getParameter ("guard");
    vyr::Toggle toggle (p.state, "guard", "CLEAN GUARD");
    toggle.setSize (200, 30);
    EXPECT_TRUE (toggle.isOn());

    // Pressed inside at (10, 10) but released at x = 250, past the width of 200: the click is
    // abandoned and the state stays on.
    toggle.mouseUp (mouseAt (toggle, 250.0f, 10.0f, { 10.0f, 10.0f }));
    EXPECT_TRUE (toggle.isOn());

    toggle.mouseUp (mouseAt (toggle, 10.0f, 10.0f));
    EXPECT_FALSE (toggle.isOn());
    EXPECT_EQ (guard->getValue(), 0.0f);

    guard->setValueNotifyingHost (1.0f);   // host automation
    EXPECT_TRUE (toggle.isOn());
}

TEST_F (ParameterWidgets, SegmentedHitTesting)
{
    vyr::demo::DemoProcessor p;
    auto* mode = p.state.getParameter ("mode");
    vyr::Segmented row (p.state, "mode", { "SOFT", "WIDE", "SPLIT" });
    row.setSize (300, 36);
    EXPECT_EQ (row.getIndex(), 1);

    // Three choices over 300 pixels make segments 100 wide, and a boundary belongs to the segment
    // on its right: 99.9 gives 0, 100.0 gives 1.
    struct Case { float x; int choice; };
    for (const auto& c : { Case { 0.0f, 0 }, Case { 99.9f, 0 }, Case { 100.0f, 1 }, Case { 199.0f, 1 },
                           Case { 200.0f, 2 }, Case { 299.9f, 2 } })
    {
        row.mouseUp (mouseAt (row, c.x, 18.0f));
        EXPECT_EQ (row.getIndex(), c.choice) << c.x;
        // The parameter holds a normalised value; converted back and rounded, it must be the same
        // index the row shows.
        EXPECT_EQ (juce::roundToInt (mode->convertFrom0to1 (mode->getValue())), c.choice) << c.x;
    }

    row.mouseUp (mouseAt (row, 320.0f, 18.0f, { 50.0f, 18.0f }));   // released outside: no change
    EXPECT_EQ (row.getIndex(), 2);

    // With no choices the answer is 0, and a position past the right edge is held at the last
    // choice: 310 would be index 3, but 2 is returned.
    EXPECT_EQ (vyr::Segmented::choiceAt (10.0f, 300, 0), 0);
    EXPECT_EQ (vyr::Segmented::choiceAt (310.0f, 300, 3), 2);
}

TEST_F (ParameterWidgets, TwoStateRowFlipsAnywhereAndLightsAllSegments)
{
    vyr::demo::DemoProcessor p;
    vyr::Segmented row (p.state, "stereo", { "MONO", "STEREO" }, true);
    row.setSize (200, 36);
    EXPECT_EQ (row.getIndex(), 1);

    // Set before rendering, so the pixels can be compared with known colours.
    vyr::vyr_default::productColours() = { 0xff3fd0ff, 0xffa06bff };
    const auto lit = kitlook_test::render (row);
    // Both segments drawn selected: the left one starts in the first product colour.
    EXPECT_LT (kitlook_test::colourDistance (lit.getPixelAt (8, 10), juce::Colour (0xff3fd0ff)), 50);
    EXPECT_LT (kitlook_test::colourDistance (lit.getPixelAt (106, 10), juce::Colour (0xff3fd0ff)), 60);

    // The release is over the right half, where STEREO is already chosen, yet the row flips to 0.
    // The same spot then flips it back, so the position does not matter.
    row.mouseUp (mouseAt (row, 150.0f, 18.0f));
    EXPECT_EQ (row.getIndex(), 0);
    row.mouseUp (mouseAt (row, 150.0f, 18.0f));
    EXPECT_EQ (row.getIndex(), 1);
    row.mouseUp (mouseAt (row, 5.0f, 18.0f));
    EXPECT_EQ (row.getIndex(), 0);

    const auto unlit = kitlook_test::render (row);
    EXPECT_LT (kitlook_test::colourDistance (unlit.getPixelAt (106, 10), juce::Colour (vyr::palette()[9])), 8);
}

TEST_F (ParameterWidgets, MeterRepaintThresholdAndClamping)
{
    vyr::Meter meter (0, "IN");
    meter.setBounds (0, 0, 40, 240);
    meter.setVisible (true);
    int repaints = 0;
    meter.setCachedComponentImage (new kitlook_test::RepaintProbe (repaints));
    repaints = 0;
    bool self = true, children = true;
    // Both flags start true, so the false results can only come from the call.
    meter.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);

    meter.setLevels (0.503f, -1.0f);
    EXPECT_EQ (repaints, 1);
    // A step of 0.003 is too small: nothing repaints and the stored level stays 0.503. The step to
    // 0.508 below is measured from that stored value, 0.005, and does repaint.
    meter.setLevels (0.5f, -1.0f);
    EXPECT_EQ (repaints, 1);
    EXPECT_FLOAT_EQ (meter.getLevel(), 0.503f);
    meter.setLevels (0.508f, -1.0f);
    EXPECT_EQ (repaints, 2);
    // The level is unchanged here; a move of the peak alone is enough to repaint.
    meter.setLevels (0.508f, -0.9f);
    EXPECT_EQ (repaints, 3);

    // Levels are held to 0..1 and peaks to -1..1.
    meter.setLevels (3.0f, 7.0f);
    EXPECT_EQ (meter.getLevel(), 1.0f);
    EXPECT_EQ (meter.getPeak(), 1.0f);
    meter.setLevels (-2.0f, -7.0f);
    EXPECT_EQ (meter.getLevel(), 0.0f);
    EXPECT_EQ (meter.getPeak(), -1.0f);
}

TEST_F (ParameterWidgets, MeterColoursByThreshold)
{
    vyr::vyr_default::productColours() = { 0xff3fd0ff, 0xffa06bff };
    vyr::Meter level (0, "IN"), reduction (1, "GR");
    for (auto* m : { &level, &reduction })
        m->setSize (40, 222);   // bar 200 high: 40 segments

    level.setLevels (1.0f, -1.0f);
    reduction.setLevels (0.5f, -1.0f);
    const auto li = kitlook_test::render (level), ri = kitlook_test::render (reduction);
    const int barX = 20;

    // Level: bottom segment in the first product colour, segments above 0.88 in red.
    EXPECT_LT (kitlook_test::colourDistance (li.getPixelAt (barX, 200 - 5 + 2), juce::Colour (0xff3fd0ff)), 12);
    // Segments are 5 pixels high and counted from the bottom, so segment i is sampled at 200 - 5 *
    // (i + 1) + 2. Its position is d = i / 39, which puts the 0.88 limit between 34 and 35.
    EXPECT_LT (kitlook_test::colourDistance (li.getPixelAt (barX, 200 - 5 * 36 + 2), juce::Colour (0xffff4d6d)), 12);   // i = 35, d = 0.897
    EXPECT_GT (kitlook_test::colourDistance (li.getPixelAt (barX, 200 - 5 * 35 + 2), juce::Colour (0xffff4d6d)), 40);   // i = 34, d = 0.872

    // Gain reduction fills from the top in amber, half-way down.
    EXPECT_LT (kitlook_test::colourDistance (ri.getPixelAt (barX, 2), juce::Colour (0xffffb547)), 12);
    // At 0.5, 20 of the 40 segments are lit from the top. Segment 30 lies below them and keeps the
    // unlit colour.
    EXPECT_LT (kitlook_test::colourDistance (ri.getPixelAt (barX, 5 * 30 + 2), juce::Colour (0xff161d29)), 12);

    // Nothing lights at (almost) silence.
    level.setLevels (0.0005f, -1.0f);
    const auto quiet = kitlook_test::render (level);
    EXPECT_LT (kitlook_test::colourDistance (quiet.getPixelAt (barX, 200 - 5 + 2), juce::Colour (0xff161d29)), 12);
}

// The mapping is linear in decibels from the floor (0) to unity gain (1). A gain of 0.1 is -20 dB,
// so (60 - 20) / 60 = 2/3. Gains of zero or less, which have no logarithm, give 0, and gains above
// 1 give 1.
TEST (GainToMeter, Table)
{
    struct Case { float gain, floor, expected; };
    for (const auto& c : { Case { 0.0f, -60.0f, 0.0f }, Case { 1.0f, -60.0f, 1.0f }, Case { 0.001f, -60.0f, 0.0f },
                           Case { 0.1f, -60.0f, 2.0f / 3.0f }, Case { 2.0f, -60.0f, 1.0f }, Case { -1.0f, -60.0f, 0.0f },
                           Case { 0.5f, -48.0f, (float) ((20.0 * std::log10 (0.5) + 48.0) / 48.0) } })
        EXPECT_NEAR (vyr::gainToMeter (c.gain, c.floor), c.expected, 1.0e-5f) << c.gain;
}
