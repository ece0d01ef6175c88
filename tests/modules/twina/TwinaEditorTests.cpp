/*
 * Drives the editor and its voice map with parameter changes, ticks, mouse events and offscreen
 * renders, then compares layout, texts, hit areas and pixels with expected values. Tests of the
 * whole editor advance it with tick(), because dimming and meter levels change on a tick and not
 * when a parameter is set. Tests of the map alone build a TwinaScreen on the fixture's processor,
 * size it and render it before they read hitTargets. Clicks run the other way, from a position in
 * hitTargets through mouseUp to the mute parameters. Each step starts from the parameter values
 * that earlier steps of its test left behind.
 */
#include "kit/SharedGfx.h"
#include "kit/ValueText.h"
#include "modules/common/EffectViews.h"
#include "modules/twina/TwinaEditor.h"
#include "modules/twina/TwinaProcessor.h"
#include "tests/modules/common/EditorTestHelpers.h"

#include <cmath>

using namespace mod_twina;

namespace
{
using TwinaEditorTest = editor_test::EditorFixture<TwinaProcessor, TwinaEditor, vyr::vyr_twina::kit>;
using editor_test::clickAt;

const juce::ModifierKeys rightButton (juce::ModifierKeys::rightButtonModifier);
} // namespace

TEST_F (TwinaEditorTest, OpensWithItsColoursLayoutAndKnobTexts)
{
    auto& e = openEditor();
    EXPECT_EQ (e.getWidth(), 1100);
    auto& c = e.getTwinaContent();
    EXPECT_EQ (c.header.title, "VYR-TWINA");
    EXPECT_EQ (vyr::vyr_twina::productColours().first, 0xffb06bffu);

    struct Row { juce::Component* child; juce::Rectangle<int> bounds; };
    const Row rows[] = { { &c.screen, { 32, 120, 1036, 268 } },       { &c.modeSelector, { 48, 134, 210, 36 } },
                         { &c.voicesSelector, { 44, 458, 220, 38 } }, { &c.softSToggle, { 44, 584, 250, 22 } },
                         { &c.spreadKnob, { 304, 440, 96, 104 } },    { &c.dryKnob, { 976, 440, 96, 104 } } };
    for (const auto& row : rows)
        EXPECT_EQ (row.child->getBounds(), row.bounds);
    // The mode selector lies over the map, so it is added after it.
    EXPECT_GT (c.getIndexOfChildComponent (&c.modeSelector), c.getIndexOfChildComponent (&c.screen));

    EXPECT_EQ (c.octaveToggle.label, "OCTAVE CLONE " + vyr::minusSign() + "12");
    set ("timing", 12.0f);
    // The literal is split after \x93 because a hex escape takes as many hex digits as follow it,
    // so "\x9312" would be read as one oversized character. The knob joins the range with an en
    // dash, while the parameter's own text on the next line uses a plain hyphen.
    EXPECT_EQ (c.timingKnob.getValueText(), juce::String::fromUTF8 ("5\xe2\x80\x93" "12 ms"));
    EXPECT_EQ (processor.parameters.getParameter ("timing")->getCurrentValueAsText(), "5-12 ms");
    set ("tone", -20.0f);
    EXPECT_EQ (c.toneKnob.getValueText(), vyr::minusSign() + "20");
    EXPECT_EQ (c.detuneKnob.getValueText(), juce::String::fromUTF8 ("\xc2\xb1 8 c"));
}

// Mode is set before the editor opens, yet spread still has full alpha until the first tick, so
// the dimming comes from the tick and not from the constructor. The tolerance leaves room for JUCE
// keeping alpha in 8 bits: 0.45 reads back as 115/255, about 0.451.
TEST_F (TwinaEditorTest, MonoDimsSpreadAndKeepCenterFromTheFirstTick)
{
    set ("mode", 0.0f);
    openEditor();
    auto& c = editor->getTwinaContent();
    EXPECT_NEAR (c.spreadKnob.getAlpha(), 1.0f, 0.005f);
    tick();
    EXPECT_NEAR (c.spreadKnob.getAlpha(), 0.45f, 0.005f);
    EXPECT_NEAR (c.keepCenterToggle.getAlpha(), 0.45f, 0.005f);
    // Detune still matters in MONO, so it serves as the control that must not dim along with the
    // other two.
    EXPECT_NEAR (c.detuneKnob.getAlpha(), 1.0f, 0.005f);
    set ("mode", 1.0f);
    tick();
    EXPECT_NEAR (c.spreadKnob.getAlpha(), 1.0f, 0.005f);
    EXPECT_NEAR (c.keepCenterToggle.getAlpha(), 1.0f, 0.005f);
}

TEST_F (TwinaEditorTest, InputMeterFallsBy15PercentATickToTheFloor)
{
    openEditor();
    auto& c = editor->getTwinaContent();
    // No audio runs in this test, so the peaks are written straight into the engine's atomics,
    // where a tick picks them up.
    processor.engine.inputPeakHold.store (1.0f);
    processor.engine.wetPeakHold.store (0.5f);
    tick();
    // The tick takes the peak and leaves zero behind, so a peak is shown once and then decays
    // unless new audio raises it again.
    EXPECT_EQ (processor.engine.inputPeakHold.load(), 0.0f);
    // The input bar is scaled in decibels, (dB + 60) / 60, so a peak of 1.0 is 0 dB and fills it.
    // The wet level stays linear, so 0.5 shows as 0.5.
    EXPECT_FLOAT_EQ (c.screen.inputLevel, 1.0f);
    EXPECT_FLOAT_EQ (c.screen.wetLevel, 0.5f);
    tick (10);
    // Ten ticks multiply the input by 0.85^10, about 0.197 or -14.1 dB, which puts the bar near
    // 0.765. The wet level falls more slowly, by 12 percent a tick, from 0.5 to about 0.139.
    EXPECT_NEAR (c.screen.inputLevel, (20.0f * std::log10 (std::pow (0.85f, 10.0f)) + 60.0f) / 60.0f, 1.0e-4f);
    EXPECT_NEAR (c.screen.wetLevel, 0.5f * std::pow (0.88f, 10.0f), 1.0e-6f);
    tick (33);  // 43 ticks of 1.41 dB: past -60 dB
    EXPECT_EQ (c.screen.inputLevel, 0.0f);
}

TEST_F (TwinaEditorTest, FooterStaysAtTheBottomAtEveryWidth)
{
    expectScalesAtEveryWidth();
}

TEST_F (TwinaEditorTest, VoiceMapDrawsAndHitsTheClonesOfTheVoiceCount)
{
    set ("voices", 0.0f);  // 2 voices
    TwinaScreen screen (processor);
    screen.setSize (1036, 268);
    editor_test::render (screen);
    // The clones come first, with ids counted from 0, and the original is the last entry. Other
    // tests here rely on that order when they subtract one from the size to get the clone count.
    ASSERT_EQ (screen.hitTargets.size(), 3u);
    EXPECT_EQ (screen.hitTargets[0].id, 0);
    EXPECT_EQ (screen.hitTargets[1].id, 1);
    EXPECT_EQ (screen.hitTargets[2].id, TwinaScreen::originalId);

    // STEREO with spread 85 %: clone 1 left, clone 2 right, both in the front row.
    const float cx = 518.0f, half = (1036.0f - 156.0f) / 2.0f;
    // Half the usable width is 440 px, so a spread of 85 % moves each clone 374 px from the
    // centre: clone 1 to x = 144 and clone 2 to x = 892.
    EXPECT_NEAR (screen.hitTargets[0].x, cx - 0.85f * half, 1.0e-3f);
    EXPECT_NEAR (screen.hitTargets[1].x, cx + 0.85f * half, 1.0e-3f);
    EXPECT_EQ (screen.hitTargets[0].y, 160.0f);
    EXPECT_EQ (screen.hitTargets[0].radius, 28.0f);
    EXPECT_EQ (screen.voiceAt ({ screen.hitTargets[0].x + 33.5f, 160.0f }), 0);   // 6 px of slack
    // The hit area ends at radius plus slack, 28 + 6 = 34 px, so 33.5 px still hits and 34.5 px
    // misses. A miss is reported as -1, which keeps it apart from clone id 0.
    EXPECT_EQ (screen.voiceAt ({ screen.hitTargets[0].x + 34.5f, 160.0f }), -1);
    EXPECT_EQ (screen.voiceAt ({ cx, 112.0f }), TwinaScreen::originalId);
    EXPECT_EQ (screen.voiceAt ({ cx, 62.0f + 0.0f }), -1);  // no third row with 2 voices

}

// Rebuilds the rectangles of each clone's name, bubble and readout from its hit target and checks
// that none touches another clone, the original's bubble or the original's label. The offsets and
// fonts are repeated here by hand, so a change to how the map places its texts has to be made here
// too.
TEST_F (TwinaEditorTest, MonoMapKeepsEveryBubbleNameAndReadoutApart)
{
    TwinaScreen screen (processor);
    screen.setSize (1036, 268);
    set ("mode", 0.0f);
    set ("dry", 0.0f);  // "ORIGINAL (MUTED)", the widest label under the original
    const float cx = 518.0f, largestOriginal = 46.0f;
    const juce::Rectangle<float> originalLabel (cx - 100.0f, 164.0f, 200.0f, 14.0f);
    const float labelWidth = vyr::trackedTextWidth ("ORIGINAL (MUTED)", vyr::kitFont (11.0f, 2), 3.4f);
    // Only the width the text really takes counts as occupied. Using the whole 200 px label box
    // would report clashes with its empty margins.
    const auto labelInk = originalLabel.withSizeKeepingCentre (labelWidth, originalLabel.getHeight());
    // One fixed readout with two-digit cents and milliseconds is used for all the clones, so the
    // result does not depend on what the engine happens to report.
    const float readoutWidth = vyr::trackedTextWidth ("+13c " + mod_common::middleDot() + " 21ms", vyr::kitFont (11.0f, 0), 0.0f);

    for (const float voicesChoice : { 0.0f, 1.0f, 2.0f })
    {
        set ("voices", voicesChoice);
        editor_test::render (screen);
        const size_t clones = screen.hitTargets.size() - 1;
        // The parameter holds a choice index, not a count: 0, 1 and 2 give 2, 4 and 6 clones.
        ASSERT_EQ (clones, (size_t) (2 + 2 * (int) voicesChoice));

        // What each clone puts on the map: its name above, its bubble, its readout below.
        std::vector<std::vector<juce::Rectangle<float>>> pieces;
        for (size_t i = 0; i < clones; ++i)
        {
            const auto& t = screen.hitTargets[i];
            const float nameWidth = vyr::trackedTextWidth ("CLONE " + juce::String (i + 1), vyr::kitFont (10.0f, 2), 2.6f);
            pieces.push_back ({ { t.x - nameWidth / 2.0f, t.y - t.radius - 20.0f, nameWidth, 13.0f },
                                { t.x - t.radius, t.y - t.radius, 2.0f * t.radius, 2.0f * t.radius },
                                { t.x - readoutWidth / 2.0f, t.y + t.radius + 5.0f, readoutWidth, 14.0f } });
            // A bubble's own centre must resolve to its own clone, which would fail if a
            // neighbour's hit area covered it and was found first.
            EXPECT_EQ (screen.voiceAt ({ t.x, t.y }), (int) i);
        }

        for (size_t i = 0; i < clones; ++i)
            for (const auto& piece : pieces[i])
            {
                // The point of the rectangle closest to the original's centre decides the case: if
                // even that lies more than 46 px away, no part of the rectangle reaches into the
                // circle.
                const auto nearest = piece.getConstrainedPoint ({ cx, 112.0f });
                EXPECT_GT (nearest.getDistanceFrom ({ cx, 112.0f }), largestOriginal) << "clone " << i + 1 << " under the original";
                EXPECT_FALSE (piece.intersects (labelInk)) << "clone " << i + 1 << " under the original's label";
                // Starting at i + 1 tests each pair of clones once and leaves out a clone against
                // itself, whose name, bubble and readout are not compared with each other.
                for (size_t j = i + 1; j < clones; ++j)
                    for (const auto& other : pieces[j])
                        EXPECT_FALSE (piece.intersects (other)) << "clones " << i + 1 << " and " << j + 1 << " overlap";
            }
    }
}

TEST_F (TwinaEditorTest, SixVoiceReadoutsStandOnPatchesThatNoConnectorCrosses)
{
    // Six voices with clones 2 and 5 muted, in STEREO (where the connectors to the back rows run
    // past the readouts of the rows behind) and in MONO.
    for (size_t i = 0; i < 6; ++i)
    {
        // Fixed values give the unmuted clones a known readout, so its width can be measured below
        // without running audio.
        processor.engine.voiceCents[i].store (4.0f);
        processor.engine.voiceDelayMs[i].store (19.0f);
    }
    set ("voices", 2.0f);
    set ("octave", 1.0f);
    set ("mute2", 1.0f);
    set ("mute5", 1.0f);
    TwinaScreen screen (processor);
    screen.setSize (1036, 268);

    for (const bool light : { false, true })
        for (const float mode : { 1.0f, 0.0f })
        {
            vyr::lightTheme = light;
            set ("mode", mode);
            const auto image = editor_test::render (screen);
            ASSERT_EQ (screen.hitTargets.size(), 7u);
            for (size_t i = 0; i < 6; ++i)
            {
                // The readout's ink: only text colour on the panel's colour, nothing of a connector or glow.
                const auto& t = screen.hitTargets[i];
                // Indices 1 and 4 are clones 2 and 5, muted above, whose readout is the word MUTED
                // instead of the values.
                const auto text = i == 1 || i == 4 ? juce::String ("MUTED") : TwinaScreen::cloneValues (4.0f, 19.0f);
                const float width = vyr::trackedTextWidth (text, vyr::kitFont (11.0f, 0), 0.0f);
                // The box starts one pixel lower and ends one pixel higher than the 14 px readout
                // line used in the MONO test, so it samples the text and not the edge of its
                // patch.
                const auto ink = juce::Rectangle<float> (t.x - width / 2.0f, t.y + t.radius + 6.0f, width, 12.0f).toNearestInt();
                // The two palette colours are looked up after the theme is switched, so they match
                // the theme of the render they are compared with.
                EXPECT_EQ (editor_test::offBlendPixels (image, ink, vyr::paletteColour (6), vyr::paletteColour (1), 24.0f), 0)
                    << "clone " << i + 1 << (mode > 0.5f ? " STEREO" : " MONO") << (light ? " light" : " dark");
            }
        }
}

TEST_F (TwinaEditorTest, ClicksMuteAndRightClicksSolo)
{
    TwinaScreen screen (processor);  // 4 voices
    screen.setSize (1036, 268);
    editor_test::render (screen);
    // Returns a copy, so the position stays valid if later drawing rebuilds hitTargets. An unknown
    // id gives a default HitTarget.
    const auto at = [&] (int id) { for (const auto& t : screen.hitTargets) if (t.id == id) return t; return TwinaScreen::HitTarget {}; };

    auto t = at (2);
    // Map ids count from 0 and parameter names from 1, so id 2 toggles "mute3".
    screen.mouseUp (clickAt (screen, t.x, t.y));
    EXPECT_EQ (get ("mute3"), 1.0f);
    screen.mouseUp (clickAt (screen, t.x, t.y));
    EXPECT_EQ (get ("mute3"), 0.0f);

    t = at (TwinaScreen::originalId);
    screen.mouseUp (clickAt (screen, t.x, t.y));
    EXPECT_EQ (get ("muteorig"), 1.0f);
    set ("muteorig", 0.0f);

    // Solo clone 2: only it stays unmuted; the clones above the voice count are left alone.
    set ("mute6", 1.0f);
    t = at (1);
    screen.mouseUp (clickAt (screen, t.x, t.y, rightButton));
    // Four voices are active, so the solo writes mute1 to mute4 only. mute5 keeps its 0 and mute6
    // its 1, which shows that neither value is forced on the clones beyond the count.
    EXPECT_EQ (get ("mute1"), 1.0f);
    EXPECT_EQ (get ("mute2"), 0.0f);
    EXPECT_EQ (get ("mute3"), 1.0f);
    EXPECT_EQ (get ("mute4"), 1.0f);
    EXPECT_EQ (get ("mute5"), 0.0f);
    EXPECT_EQ (get ("mute6"), 1.0f);

    // Right-clicking the soloed clone unmutes them all.
    screen.mouseUp (clickAt (screen, t.x, t.y, rightButton));
    for (const char* id : { "mute1", "mute2", "mute3", "mute4" })
        EXPECT_EQ (get (id), 0.0f) << id;
    EXPECT_EQ (get ("mute6"), 1.0f);

    // Alt-click solos like the right button; a click in empty space does nothing.
    t = at (3);
    screen.mouseUp (clickAt (screen, t.x, t.y, juce::ModifierKeys (juce::ModifierKeys::altModifier)));
    EXPECT_EQ (get ("mute4"), 0.0f);
    EXPECT_EQ (get ("mute1"), 1.0f);
    screen.mouseUp (clickAt (screen, 10.0f, 250.0f));
    EXPECT_EQ (get ("mute4"), 0.0f);
}

TEST_F (TwinaEditorTest, DryAtZeroShowsTheOriginalMutedWithoutTouchingItsMute)
{
    TwinaScreen screen (processor);
    screen.setSize (1036, 268);
    EXPECT_EQ (screen.tagLine(), "MONO SAFE");
    const auto normal = editor_test::render (screen);

    set ("dry", 0.0f);
    set ("octave", 1.0f);
    const auto dot = " " + mod_common::middleDot() + " ";
    // tagLine() follows the parameters at once, without a render between. Its parts are joined in
    // a fixed order, and MONO SAFE drops out once the mode is MONO, as checked further down.
    EXPECT_EQ (screen.tagLine(), "MONO SAFE" + dot + "+ OCTAVE " + vyr::minusSign() + "12" + dot + "100 % WET (SEND)");
    const auto dry = editor_test::render (screen);
    EXPECT_EQ (get ("muteorig"), 0.0f);
    // The label under the original grows to "ORIGINAL (MUTED)" and the wave becomes a cross.
    EXPECT_GT (editor_test::differingPixels (normal, dry, { 418, 164, 200, 14 }), 100);
    // This box is 56 by 44 px around the original's centre at (518, 112), so it sees the change
    // from wave to cross and not the label below.
    EXPECT_GT (editor_test::differingPixels (normal, dry, { 490, 90, 56, 44 }), 40);

    set ("mode", 0.0f);
    EXPECT_EQ (screen.tagLine(), "+ OCTAVE " + vyr::minusSign() + "12" + dot + "100 % WET (SEND)");
    // Both numbers are rounded to whole units and the sign follows the rounded cents: 7.2 gives
    // +7, -3 takes the typographic minus, and 0.2 becomes a bare 0 with no plus.
    EXPECT_EQ (TwinaScreen::cloneValues (7.2f, 21.4f), "+7c " + mod_common::middleDot() + " 21ms");
    EXPECT_EQ (TwinaScreen::cloneValues (-3.0f, 9.0f), vyr::minusSign() + "3c " + mod_common::middleDot() + " 9ms");
    EXPECT_EQ (TwinaScreen::cloneValues (0.2f, 9.0f), "0c " + mod_common::middleDot() + " 9ms");
}
