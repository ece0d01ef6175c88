/*
 * Checks the look and wording of the MAGIC panel. Many checks call static functions of MagicPanel
 * that turn a number into a position, a colour or a text; where the result shows up as pixels
 * alone, a test draws into an image or takes a snapshot and reads single points. Tests that need a
 * panel build a RackProcessor first, pick a view with stageView or startListening, and move the
 * voice time by pushing samples into the panel's own analyzer. The theme flag is global, so some
 * tests reset it on the way out.
 */
#include "kit/SharedGfx.h"
#include "kit/Theme.h"
#include "magic/MagicPanel.h"
#include "rack/ModuleCatalog.h"
#include "rack/RackProcessor.h"
#include "tests/TestSignals.h"

#include <gtest/gtest.h>

namespace
{
// juce::String takes a plain char pointer as ASCII, which would spoil bytes above 127, so the
// pointer is wrapped as UTF-8 first.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

// Resets the flag from a destructor, so a test that leaves early through a failed ASSERT still
// cannot pass its theme on to the next one.
struct ThemeGuard
{
    ~ThemeGuard() { vyr::lightTheme = false; }
};

/** A steady vowel pushed straight into the analyzer: every frame is voice. */
void pushVoice (magic::Analyzer& a, int samples)
{
    // The contour runs 0.1 s longer than asked, so rounding of its length cannot leave push with
    // fewer samples than it reads. The rate is taken from the analyzer, which therefore has to be
    // prepared before this call.
    const auto v = vyr_test::glottalVowel (vyr_test::steadyPitch (220.0, a.sampleRate, samples / a.sampleRate + 0.1), a.sampleRate, 0.4f);
    a.push (v.data(), samples);
}
} // namespace

TEST (MagicPanelViews, OrbBarsRampAndArcFollowTheProgress)
{
    struct Case
    {
        float progress;
        int lit;
        bool arc;
    };
    // Half of 96 bars is 48. The arc belongs to progress under way: it is absent both at 0 and at
    // 1.
    for (const auto& c : { Case { 0.0f, 0, false }, Case { 0.5f, 48, true }, Case { 1.0f, 96, false } })
    {
        int lit = 0;
        for (int i = 0; i < 96; ++i)
            lit += MagicPanel::isBarLit (i, c.progress) ? 1 : 0;
        EXPECT_EQ (lit, c.lit) << c.progress;
        EXPECT_EQ (MagicPanel::drawsArc (c.progress), c.arc) << c.progress;
    }
    // The count alone would accept any 48 bars; this pins them to 0..47, filled from the first bar
    // on.
    EXPECT_TRUE (MagicPanel::isBarLit (47, 0.5f));
    EXPECT_FALSE (MagicPanel::isBarLit (48, 0.5f));

    // First and last bar of each of the five colours. The pairs agree with bar * 5 / 96 rounded
    // down: 19 * 5 = 95 gives 0, 20 * 5 = 100 gives 1. As 96 does not divide by five, the first
    // colour gets 20 bars and the others 19.
    const std::pair<int, int> ramp[] = { { 0, 0 }, { 19, 0 }, { 20, 1 }, { 38, 1 }, { 39, 2 }, { 57, 2 }, { 58, 3 }, { 76, 3 }, { 77, 4 }, { 95, 4 } };
    for (const auto& [bar, index] : ramp)
        EXPECT_EQ (MagicPanel::rampIndex (bar), index) << bar;

    // At half progress the arc (radius 100) runs clockwise from 12 to 6 o'clock.
    RackProcessor rack;
    MagicPanel panel (rack);
    // Cleared to transparent black, so a point that the drawing leaves alone reads red 0 and
    // cannot pass as pink.
    juce::Image image (juce::Image::ARGB, 788, 548, true);
    {
        juce::Graphics g (image);
        panel.drawOrb (g, { 394.0f, 252.0f }, 0.5f, "50%", "LISTENING", true);
    }
    // Ranges instead of one exact colour leave room for blending along the arc's edge.
    const auto isPink = [] (juce::Colour c) { return c.getRed() > 200 && c.getBlue() > 150 && c.getGreen() < 140; };
    EXPECT_TRUE (isPink (image.getPixelAt (394 + 100, 252))) << "3 o'clock";
    // One pixel inside the radius, since the arc ends right here. 3 o'clock is a quarter of the
    // way round and must be covered; 9 o'clock is three quarters and must not be.
    EXPECT_TRUE (isPink (image.getPixelAt (394, 252 + 99))) << "6 o'clock";
    EXPECT_FALSE (isPink (image.getPixelAt (394 - 100, 252))) << "9 o'clock";

    // Code points, not bytes: the star is one.
    EXPECT_EQ (MagicPanel::bigTextSize ("100%"), 36.0f);
    EXPECT_EQ (MagicPanel::bigTextSize (utf8 ("\xe2\x9c\xa6")), 36.0f);
    EXPECT_EQ (MagicPanel::bigTextSize ("..."), 36.0f);
    // Four characters keep the large size, the fifth brings the small one.
    EXPECT_EQ (MagicPanel::bigTextSize ("12345"), 26.0f);
}

TEST (MagicPanelViews, FinishQuietLabelTimeAndTheLevelStrip)
{
    RackProcessor rack;
    MagicPanel panel (rack);

    // At 48000 Hz a frame is 1024 samples, so 234 voiced frames are 4.992 s and 235 are 5.013 s.
    panel.getAnalyzer().prepare (48000.0);
    // The first frame needs 2048 samples and each further 1024 complete another, so this makes 1 +
    // 233 = 234 frames, just short of the 5 s that FINISH asks for. The next push adds the one
    // frame that crosses it.
    pushVoice (panel.getAnalyzer(), 2048 + 233 * 1024);
    EXPECT_NEAR (panel.voicedSeconds(), 234 * 1024 / 48000.0, 1e-9);
    EXPECT_FALSE (panel.finishEnabled());
    pushVoice (panel.getAnalyzer(), 1024);
    EXPECT_DOUBLE_EQ (panel.voicedSeconds(), 235 * 1024 / 48000.0);
    EXPECT_TRUE (panel.finishEnabled());

    // With the rest of the stage unchanged, the last argument decides the label: 45 still counts
    // as listening, 46 does not.
    panel.stageView (MagicPanel::ready, {}, {}, 45);
    EXPECT_EQ (panel.listeningLabel(), "LISTENING");
    panel.stageView (MagicPanel::ready, {}, {}, 46);
    EXPECT_EQ (panel.listeningLabel(), "NO SIGNAL");

    EXPECT_EQ (MagicPanel::timeText (65.0), "01:05");
    EXPECT_EQ (MagicPanel::timeText (0.0), "00:00");

    // 12 s captured: the first 60 bars carry data, 50 cyan then 10 violet; the playhead is at 40 %.
    magic::Analyzer a;
    a.prepare (48000.0);
    pushVoice (a, 12 * 48000);
    const auto strip = MagicPanel::levelStrip (a, 788.0f);
    // An ASSERT, because the loop and the height check below index up to bar 149.
    ASSERT_EQ (strip.size(), 150u);
    for (int i = 0; i < 150; ++i)
    {
        EXPECT_EQ (strip[(size_t) i].data, i < 60) << i;
        const auto expected = i < 50 ? juce::Colour (magic::cyan) : i < 60 ? juce::Colour (0xffb07bff) : vyr::paletteColour (3);
        EXPECT_EQ (strip[(size_t) i].colour, expected) << i;
    }
    EXPECT_NEAR (strip[149].area.getHeight(), 0.04f * 46.0f, 1e-4f) << "no data: the minimum height";
    // The strip is inset by 36 on both sides, 788 - 72 = 716, and spans 30 s: 12 / 30 = 0.4, which
    // puts the playhead at 36 + 286.4 - 1 = 321.4.
    EXPECT_FLOAT_EQ (MagicPanel::playheadX (12.0, 788.0f), 36.0f + 716.0f * 0.4f - 1.0f);
    EXPECT_FLOAT_EQ (MagicPanel::playheadX (45.0, 788.0f), 36.0f + 716.0f - 1.0f) << "past 30 s it stays at the end";
}

TEST (MagicPanelViews, MeasureRowsTurnOnAndReadAtTheirThresholds)
{
    const auto sep = utf8 ("  \xc2\xb7  ");
    magic::Report r;
    // A default report is not valid, which must keep all rows off.
    auto rows = MagicPanel::measureRows (r);
    for (const auto& row : rows)
        EXPECT_FALSE (row.on) << row.label;

    r.valid = true;
    // A valid report is enough for the first three rows; the next three wait for more voice and
    // are still off at 4.9 s.
    r.voicedSeconds = 4.9;
    rows = MagicPanel::measureRows (r);
    EXPECT_TRUE (rows[0].on && rows[1].on && rows[2].on);
    EXPECT_FALSE (rows[3].on || rows[4].on || rows[5].on || rows[6].on);
    r.voicedSeconds = 8.0;
    rows = MagicPanel::measureRows (r);
    EXPECT_TRUE (rows[3].on && rows[4].on && rows[5].on);
    EXPECT_FALSE (rows[6].on) << "the key is only found by the final analysis";

    struct Case
    {
        void (*set) (magic::Report&);
        int row;
        const char* text;
    };
    // Pairs of values on either side of a limit show which side the limit belongs to. The word and
    // the unit follow the unrounded value: -57.6 prints as -58 dB yet reads HIGH, and 999.6 prints
    // as 1000 Hz, not 1.0 kHz. Literals are split after an escape when a digit follows, because a
    // hex escape would swallow it. The mud row prints a true minus sign, the noise and level rows
    // a hyphen.
    const Case cases[] = {
        { [] (magic::Report& x) { x.noiseFloorDb = -58.0f; }, 0, "-58 dB\xc2\xb7MEDIUM" },
        { [] (magic::Report& x) { x.noiseFloorDb = -57.6f; }, 0, "-58 dB\xc2\xb7HIGH" },
        { [] (magic::Report& x) { x.noiseFloorDb = -70.0f; }, 0, "-70 dB\xc2\xb7LOW" },
        { [] (magic::Report& x) { x.micTiltDb = 3.0f; }, 1, "BALANCED" },
        { [] (magic::Report& x) { x.micTiltDb = 3.1f; }, 1, "BRIGHT" },
        { [] (magic::Report& x) { x.micTiltDb = -4.0f; }, 1, "BALANCED" },
        { [] (magic::Report& x) { x.micTiltDb = -4.1f; }, 1, "DARK" },
        { [] (magic::Report& x) { x.mudDb = 2.5f; x.mudHz = 250.0f; }, 2, "+2.5 dB\xc2\xb7" "250 Hz" },
        { [] (magic::Report& x) { x.mudDb = 0.0f; x.mudHz = 999.6f; }, 2, "0.0 dB\xc2\xb7" "1000 Hz" },
        { [] (magic::Report& x) { x.mudDb = -1.2f; x.mudHz = 1000.0f; }, 2, "\xe2\x88\x92" "1.2 dB\xc2\xb7" "1.0 kHz" },
        { [] (magic::Report& x) { x.essDb = -6.0f; x.essHz = 7000.0f; }, 3, "NORMAL\xc2\xb7" "7.0 kHz" },
        { [] (magic::Report& x) { x.essDb = -5.9f; }, 3, "STRONG\xc2\xb7" "7.0 kHz" },
        { [] (magic::Report& x) { x.essDb = -14.0f; }, 3, "SOFT\xc2\xb7" "7.0 kHz" },
        { [] (magic::Report& x) { x.dynamicsDb = 10.0f; }, 4, "10 dB\xc2\xb7STEADY" },
        { [] (magic::Report& x) { x.dynamicsDb = 10.6f; }, 4, "11 dB\xc2\xb7WIDE" },
        { [] (magic::Report& x) { x.voiceLevelDb = -17.4f; }, 5, "-17 dBFS" },
    };
    for (const auto& c : cases)
    {
        // A copy, so each case changes the valid 8 s report and not the result of the case before.
        auto report = r;
        c.set (report);
        // The table writes the separator as its middle dot alone.
        const auto expected = utf8 (c.text).replace (utf8 ("\xc2\xb7"), sep);
        EXPECT_EQ (MagicPanel::measureRows (report)[(size_t) c.row].value, expected) << c.text;
    }
}

TEST (MagicPanelViews, CardsChipsAmountAndTheSwitchColours)
{
    ThemeGuard guard;
    // Cards share the width with gaps of 12: seven give (740 - 6 * 12) / 7 = 95.43, six give (740
    // - 5 * 12) / 6 = 113.33. The narrower card gets the smaller title.
    const struct { int n; float width, title; } cards[] = { { 7, 95.428571f, 9.5f }, { 6, 113.33333f, 10.5f }, { 1, 740.0f, 10.5f } };
    for (const auto& c : cards)
    {
        EXPECT_NEAR (MagicPanel::cardWidth (c.n, 740.0f), c.width, 1e-3f) << c.n;
        EXPECT_EQ (MagicPanel::cardTitleSize (MagicPanel::cardWidth (c.n, 740.0f)), c.title) << c.n;
    }
    EXPECT_FLOAT_EQ (MagicPanel::cardBounds (6, 7, 740.0f).getRight(), 764.0f);
    EXPECT_EQ (MagicPanel::cardTitle (*ModuleCatalog::findByType ("INTONACADRA")), "INTONA CADRA");
    EXPECT_EQ (MagicPanel::cardTitle (*ModuleCatalog::findByType ("NIMBRA")), "NIMBRA");

    // Chip widths come from the kit's tracked-text width, as the view measures them.
    const auto widthOf = [] (const juce::String& label) { return vyr::trackedTextWidth (label, vyr::kitFont (8.0f, 2), 1.4f) + 16.0f; };
    // The curve's area in the view. Its left edge 24 and right edge 764 are what the chip bounds
    // below are measured from, 8 px inside each.
    const juce::Rectangle<float> curve (24.0f, 52.0f, 740.0f, 190.0f);
    std::vector<magic::EqMark> marks { { "LOW CUT 100", 100.0f, 0.0f, 0 }, { "AIR +2.0 dB", 15000.0f, 0.0f, 0 } };
    auto chips = MagicPanel::placeMarkChips (marks, 740.0f);
    EXPECT_FLOAT_EQ (chips[0].getX(), 32.0f) << "held at the left bound";
    EXPECT_FLOAT_EQ (chips[1].getRight(), 764.0f - 8.0f) << "held 8 px inside the right edge";
    EXPECT_FLOAT_EQ (chips[0].getY(), 78.0f);

    // Three marks close together: the second chip would cover the first and drops 24 px to the
    // next row; the third fits in neither row, so it stays in the second and moves right, 6 px
    // clear of its neighbour.
    marks = { { "MUD -2.0 dB", 1000.0f, 0.0f, 0 }, { "BOX -1.0 dB", 1200.0f, 0.0f, 0 }, { "HARSH -1.5 dB", 1300.0f, 0.0f, 0 } };
    chips = MagicPanel::placeMarkChips (marks, 740.0f);
    EXPECT_FLOAT_EQ (chips[0].getY(), 78.0f);
    EXPECT_FLOAT_EQ (chips[1].getY(), 102.0f) << "overlapping: the second row";
    EXPECT_FLOAT_EQ (chips[1].getX(), MagicPanel::freqToX (1200.0f, curve) - widthOf ("BOX -1.0 dB") / 2.0f) << "at its own x";
    EXPECT_FLOAT_EQ (chips[2].getY(), 102.0f);
    EXPECT_FLOAT_EQ (chips[2].getX(), chips[1].getRight() + 6.0f) << "pushed right after the row-1 chip";
    EXPECT_FLOAT_EQ (chips[2].getWidth(), widthOf ("HARSH -1.5 dB"));

    // The knob travels 124 px from x = 590, so 0.7 lands at 590 + 86.8 = 676.8.
    const struct { float a, x; const char* text; } knobs[] = { { 0.0f, 590.0f, "0%" }, { 1.0f, 714.0f, "100%" }, { 0.7f, 676.8f, "70%" } };
    for (const auto& k : knobs)
    {
        EXPECT_NEAR (MagicPanel::amountKnobX (k.a), k.x, 1e-4f);
        EXPECT_EQ (MagicPanel::amountText (k.a), k.text);
    }

    for (const bool light : { false, true })
    {
        // Set before the expected colours are read, so that paletteColour answers for the same
        // theme as the panel.
        vyr::lightTheme = light;
        EXPECT_EQ (MagicPanel::rawLabelColour (true), vyr::paletteColour (0));
        EXPECT_EQ (MagicPanel::magicLabelColour (true), vyr::paletteColour (1));
        EXPECT_EQ (MagicPanel::rawLabelColour (false), vyr::paletteColour (1));
        EXPECT_EQ (MagicPanel::magicLabelColour (false), juce::Colour (light ? 0xff1a8fc0 : magic::cyan));
    }
}

TEST (MagicPanelViews, ACardOfAnUnknownTypeLeavesItsPlaceEmpty)
{
    ThemeGuard guard;
    RackProcessor rack;
    MagicPanel panel (rack);
    panel.setBounds (0, 0, 788, 548);
    panel.setVisible (true);
    panel.stageView (MagicPanel::result);

    // At scale 1 a point of the panel and a pixel of the snapshot have the same coordinates.
    const auto pixelAt = [&panel] (juce::Point<float> p)
    {
        return panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f).getPixelAt ((int) p.x, (int) p.y);
    };

    const auto lowInCard = [] (int k) { return MagicPanel::cardBounds (k, 3, 740.0f).getCentre().withY (336.0f); };
    // Taken while no card is shown, one for each place, so that a background that differs between
    // places cannot upset the comparison.
    const auto empty0 = pixelAt (lowInCard (0)), empty1 = pixelAt (lowInCard (1)), empty2 = pixelAt (lowInCard (2));

    magic::ChainPlan plan;
    plan.items = { { "NIMBRA", {}, "Air 56", "dull mic" }, { "NOPE", {}, "x", "y" }, { "CARVO", {}, "Low cut", "z" } };
    panel.stageView (MagicPanel::result, plan);
    EXPECT_NE (pixelAt (lowInCard (0)), empty0) << "a known card is drawn";
    EXPECT_EQ (pixelAt (lowInCard (1)), empty1) << "the unknown one leaves its place empty";
    EXPECT_NE (pixelAt (lowInCard (2)), empty2) << "and the next card keeps its own place";
}

TEST (MagicPanelViews, FinishIsDrawnFadedUntilFiveSecondsOfVoice)
{
    ThemeGuard guard;
    RackProcessor rack;
    MagicPanel panel (rack);
    panel.setBounds (0, 0, 788, 548);
    panel.setVisible (true);
    panel.startListening();

    // The same offset is used in both buttons, so the two pixels compared at the end come from
    // matching spots of their bodies.
    const auto inside = panel.getButtonBounds (MagicPanel::Finish).getTopLeft() + juce::Point<int> (8, 14);
    const auto pixel = [&] { return panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f).getPixelAt (inside.x, inside.y); };
    const auto faded = pixel();
    const auto cancel = panel.getButtonBounds (MagicPanel::Cancel).getTopLeft() + juce::Point<int> (8, 14);
    const auto cancelPixel = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f).getPixelAt (cancel.x, cancel.y);

    // At 48000 Hz six seconds give 280 full frames, about 5.97 s of voice, past the limit. The
    // ASSERT after it keeps the pixel check from running on a button that is still disabled.
    pushVoice (panel.getAnalyzer(), 6 * 48000);
    ASSERT_TRUE (panel.finishEnabled());
    const auto full = pixel();
    EXPECT_NE (faded, full);
    EXPECT_EQ (full, cancelPixel) << "enabled, FINISH's body is CANCEL's";
}
