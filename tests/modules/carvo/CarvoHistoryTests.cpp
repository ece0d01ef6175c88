// Undo, redo and A/B on the processor, with gestures timed by an injected clock.

#include "CarvoTestHelpers.h"

#include <gtest/gtest.h>

using namespace carvo_test;
using namespace mod_carvo;

namespace
{
struct Clocked
{
    Clocked() { eq.clock = [this] { return now; }; }
    void after (double ms) { now += ms; }

    CarvoProcessor eq;
    double now = 1000.0;
};
} // namespace

TEST (CarvoHistory, GesturesGroupIntoUndoSteps)
{
    Clocked c;
    // One drag: many values inside one gesture.
    auto* gain = c.eq.parameters.getParameter ("b1_gain");
    gain->beginChangeGesture();
    for (int i = 1; i <= 10; ++i)
        gain->setValueNotifyingHost (gain->convertTo0to1 ((float) i));
    gain->endChangeGesture();
    EXPECT_EQ (c.eq.getUndoDepth(), 1u);

    c.after (100);
    edit (c.eq, "b2_gain", 3.0f); // 100 ms later: the same step
    EXPECT_EQ (c.eq.getUndoDepth(), 1u);
    c.after (200);
    edit (c.eq, "b3_gain", 4.0f); // 200 ms later: a step of its own
    EXPECT_EQ (c.eq.getUndoDepth(), 2u);

    c.eq.undo();
    EXPECT_FLOAT_EQ (plain (c.eq, "b3_gain"), 0.0f);
    EXPECT_FLOAT_EQ (plain (c.eq, "b2_gain"), 3.0f);
    c.eq.undo();
    EXPECT_FLOAT_EQ (plain (c.eq, "b1_gain"), 0.0f);
    EXPECT_FLOAT_EQ (plain (c.eq, "b2_gain"), 0.0f);
    c.eq.undo(); // empty: nothing
    EXPECT_FLOAT_EQ (plain (c.eq, "b1_gain"), 0.0f);

    c.eq.redo();
    EXPECT_FLOAT_EQ (plain (c.eq, "b1_gain"), 10.0f);
    EXPECT_FLOAT_EQ (plain (c.eq, "b2_gain"), 3.0f);
    EXPECT_TRUE (c.eq.canRedo());

    // A new edit empties the redo stack.
    c.after (500);
    edit (c.eq, "b4_gain", -2.0f);
    EXPECT_FALSE (c.eq.canRedo());
    c.eq.redo();
    EXPECT_FLOAT_EQ (plain (c.eq, "b3_gain"), 0.0f);
}

TEST (CarvoHistory, GesturesThatChangeNothingLeaveNoStep)
{
    Clocked c;
    auto* gain = c.eq.parameters.getParameter ("b1_gain");
    auto* freq = c.eq.parameters.getParameter ("b1_freq");

    // A click on a handle: a gesture without a value, then one that writes the same value.
    gain->beginChangeGesture();
    gain->endChangeGesture();
    c.after (500);
    gain->beginChangeGesture();
    gain->setValueNotifyingHost (gain->getValue());
    gain->endChangeGesture();
    EXPECT_EQ (c.eq.getUndoDepth(), 0u);

    // A group whose first gesture changes nothing still records the state from before it.
    c.after (500);
    gain->beginChangeGesture();
    gain->endChangeGesture();
    c.after (50);
    edit (c.eq, "b1_freq", 250.0f);
    EXPECT_EQ (c.eq.getUndoDepth(), 1u);
    const float changed = freq->getValue();
    c.eq.undo();
    EXPECT_NE (freq->getValue(), changed);
    EXPECT_FALSE (c.eq.canUndo());

    // A value set outside any gesture makes the pending state stale: no step from it.
    c.after (500);
    gain->beginChangeGesture();
    gain->endChangeGesture();
    setPlain (c.eq.parameters, "b1_gain", 6.0f);
    c.after (50);
    edit (c.eq, "b1_gain", 3.0f);
    EXPECT_FALSE (c.eq.canUndo()) << "within the grouping time of a step that was never taken";
}

TEST (CarvoHistory, KeepsAtMostAHundredSteps)
{
    Clocked c;
    for (int i = 0; i < 150; ++i)
    {
        c.after (500);
        edit (c.eq, "output", (float) (i % 30) * 0.5f - 7.0f);
    }
    EXPECT_EQ (c.eq.getUndoDepth(), 100u);
    for (int i = 0; i < 100; ++i)
        c.eq.undo();
    const float reached = plain (c.eq, "output");
    EXPECT_FALSE (c.eq.canUndo());
    c.eq.undo();
    EXPECT_EQ (plain (c.eq, "output"), reached);
    EXPECT_NEAR (reached, (float) (49 % 30) * 0.5f - 7.0f, 1.0e-4f); // the value after edit 50

    // A snapshot of the wrong size is not applied.
    auto snapshot = c.eq.captureSnapshot();
    snapshot.pop_back();
    std::fill (snapshot.begin(), snapshot.end(), 1.0f);
    c.eq.applySnapshot (snapshot);
    EXPECT_EQ (plain (c.eq, "output"), reached);
}

TEST (CarvoHistory, ABKeepsPhaseAndResolutionAndCanBeUndone)
{
    Clocked c;
    edit (c.eq, "b1_gain", 5.0f);
    c.after (500);
    const auto a = c.eq.captureSnapshot();

    c.eq.switchAB(); // the first switch copies A into B: nothing changes
    EXPECT_EQ (c.eq.getActiveSlot(), 1);
    EXPECT_EQ (c.eq.captureSnapshot(), a);

    c.after (500);
    edit (c.eq, "b1_gain", -7.0f);
    c.after (500);
    edit (c.eq, "phase", 1.0f);
    c.after (500);
    edit (c.eq, "lpres", 0.0f);
    c.after (500);
    c.eq.switchAB(); // back to A: its gain, but the live phase mode and resolution
    EXPECT_EQ (c.eq.getActiveSlot(), 0);
    EXPECT_FLOAT_EQ (plain (c.eq, "b1_gain"), 5.0f);
    EXPECT_EQ (plain (c.eq, "phase"), 1.0f);
    EXPECT_EQ (plain (c.eq, "lpres"), 0.0f);

    // A gesture right after the switch joins its undo step; undo restores B's settings, A stays.
    c.after (50);
    edit (c.eq, "b2_gain", 1.0f);
    c.eq.undo();
    EXPECT_FLOAT_EQ (plain (c.eq, "b1_gain"), -7.0f);
    EXPECT_FLOAT_EQ (plain (c.eq, "b2_gain"), 0.0f);
    EXPECT_EQ (c.eq.getActiveSlot(), 0);

    // Copy while A is active: B becomes the current settings; switching then changes nothing.
    c.after (500);
    edit (c.eq, "b3_q", 4.0f);
    c.eq.copyToOtherSlot();
    const auto now = c.eq.captureSnapshot();
    c.after (500);
    c.eq.switchAB();
    EXPECT_EQ (c.eq.captureSnapshot(), now);

    // Reading a state ends the history and the comparison.
    juce::MemoryBlock block;
    c.eq.getStateInformation (block);
    load (c.eq, block);
    EXPECT_FALSE (c.eq.canUndo());
    EXPECT_FALSE (c.eq.canRedo());
    EXPECT_EQ (c.eq.getActiveSlot(), 0);
    EXPECT_TRUE (c.eq.isSlotEmpty (0));
    EXPECT_TRUE (c.eq.isSlotEmpty (1));
}
