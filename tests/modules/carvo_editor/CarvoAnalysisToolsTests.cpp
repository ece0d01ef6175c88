// The screen's analysis tools with two equaliser instances in one process: COMPARE and its clash
// regions, the resonance finder and GRAB, on curves built as fixtures.

#include "tests/modules/carvo_editor/CarvoEditorTestHelpers.h"

#include "modules/carvo/InstanceRegistry.h"
#include "tests/TestSignals.h"

using namespace carvo_editor_test;
using namespace mod_carvo;

namespace
{
juce::StringArray itemsOf (const juce::PopupMenu& menu)
{
    juce::StringArray items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        items.add (item.text + (item.isTicked ? " [x]" : "") + (item.isEnabled ? "" : " [off]"));
    }
    return items;
}

// A curve of 519 points at `floor` dB with a plateau at `level` from lowHz to highHz.
std::vector<float> plateau (const CarvoScreen& screen, float floor, float level, float lowHz, float highHz)
{
    std::vector<float> c (519, floor);
    for (size_t i = 0; i < c.size(); ++i)
    {
        const float f = screen.xToFreq (2.0f * (float) i);
        if (f >= lowHz && f <= highHz)
            c[i] = level;
    }
    return c;
}
} // namespace

TEST (CarvoCompare, MenuPillAndTheOtherInstanceClosing)
{
    ScreenFixture f;
    const auto alone = itemsOf (CarvoScreen::buildCompareMenu (InstanceRegistry::instance().listOthers (f.eq.instanceId()), -1));
    EXPECT_EQ (alone, juce::StringArray ({ "COMPARE WITH (VOICE VS BEAT)", "Off [x]", "(open VYR-CARVO on the beat or another track) [off]" }));

    auto other = std::make_unique<CarvoProcessor>();
    other->setInstanceName ("Lead vocal chain");
    const auto others = InstanceRegistry::instance().listOthers (f.eq.instanceId());
    ASSERT_EQ (others.size(), 1u);
    const auto both = itemsOf (CarvoScreen::buildCompareMenu (others, others[0].first));
    EXPECT_EQ (both, juce::StringArray ({ "COMPARE WITH (VOICE VS BEAT)", "Off", "Lead vocal chain [x]" }));

    const auto& pill = f.screen.getPill (CarvoScreen::Pill::compare);
    f.screen.applyCompareResult (1, others);
    EXPECT_EQ (f.screen.getComparedInstance(), other->instanceId());
    EXPECT_EQ (pill.valueText, "Lead vocal ch.");
    EXPECT_TRUE (pill.active);

    // The other one plays: its output reaches this screen's compare curve.
    other->prepareToPlay (48000.0, 512);
    play (*other, vyr_test::whiteNoise (16384, 0.3f));
    f.screen.tick();
    EXPECT_EQ (f.screen.getAnalysis().compareCurve.size(), 519u);

    other.reset();
    f.screen.tick();
    EXPECT_EQ (f.screen.getComparedInstance(), -1);
    EXPECT_TRUE (f.screen.getAnalysis().compareCurve.empty());
    EXPECT_EQ (pill.valueText, "OFF");
    EXPECT_FALSE (pill.active);

    f.screen.applyCompareResult (1000, {});
    EXPECT_EQ (f.screen.getComparedInstance(), -1);
}

TEST (CarvoCompare, ClashRegionsOnPlateaus)
{
    ScreenFixture f;
    const auto& s = f.screen;
    const int W = s.getWidth();
    struct Case { float ownLo, ownHi, otherLo, otherHi, otherLevel; int regions; float lo, hi; };
    const Case cases[] = {
        { 300.0f, 1000.0f, 500.0f, 2000.0f, -18.0f, 1, 500.0f, 1000.0f },    // they overlap from 500 Hz to 1 kHz
        { 300.0f, 1000.0f, 500.0f, 2000.0f, -30.0f, 0, 0.0f, 0.0f },         // the other is well below the own
        { 40.0f, 140.0f, 40.0f, 140.0f, -18.0f, 0, 0.0f, 0.0f },             // below 150 Hz never clashes
        { 9000.0f, 15000.0f, 9000.0f, 15000.0f, -18.0f, 0, 0.0f, 0.0f },     // above 8 kHz never clashes
    };
    for (const auto& c : cases)
    {
        const auto own = plateau (s, -92.0f, -20.0f, c.ownLo, c.ownHi);
        const auto other = plateau (s, -92.0f, c.otherLevel, c.otherLo, c.otherHi);
        const auto regions = findClashRegions (own, other, W);
        ASSERT_EQ ((int) regions.size(), c.regions) << c.ownLo;
        if (c.regions == 1)
        {
            // The +-5-point smoothing smears each edge by up to 10 px (about 7 % in frequency).
            EXPECT_NEAR (regions[0].first, c.lo, c.lo * 0.09f);
            EXPECT_NEAR (regions[0].second, c.hi, c.hi * 0.09f);
        }
    }

    // Two separate overlaps give two regions in ascending order; a silent other gives none.
    const auto own = plateau (s, -92.0f, -20.0f, 200.0f, 6000.0f);
    auto other = plateau (s, -92.0f, -15.0f, 250.0f, 500.0f);
    const auto high = plateau (s, -92.0f, -15.0f, 2000.0f, 4000.0f);
    for (size_t i = 0; i < high.size(); ++i)
        other[i] = juce::jmax (other[i], high[i]);
    const auto two = findClashRegions (own, other, W);
    ASSERT_EQ (two.size(), 2u);
    EXPECT_LT (two[0].second, two[1].first);
    other.assign (519, -80.0f);
    EXPECT_TRUE (findClashRegions (own, other, W).empty());
    other.resize (300, -20.0f);
    EXPECT_TRUE (findClashRegions (own, other, W).empty()) << "curves of different lengths";
}

TEST (CarvoResonance, TwoPeaksCloserThanAThirdOfAnOctaveGiveOne)
{
    ScreenFixture f;
    auto& s = f.screen;
    const auto indexOf = [&s] (float hz) { return (size_t) std::lround (s.freqToX (hz) / 2.0f); };
    const int W = s.getWidth();
    std::vector<float> power (519, std::pow (10.0f, -4.0f));  // -40 dB
    const auto peakAt = [&] (float hz, float db) { power[indexOf (hz)] = std::pow (10.0f, db / 10.0f); };
    peakAt (1000.0f, -25.0f);
    peakAt (1000.0f * std::exp2 (0.2f), -30.0f);
    auto found = findResonances (power, W);
    ASSERT_EQ (found.size(), 1u);
    EXPECT_NEAR (found[0], 1000.0f, 10.0f);

    peakAt (4000.0f, -32.0f);
    peakAt (100.0f, -10.0f);   // below 150 Hz: ignored
    found = findResonances (power, W);
    ASSERT_EQ (found.size(), 2u);
    EXPECT_NEAR (found[1], 4000.0f, 40.0f);
    EXPECT_LT (found[0], found[1]);

    power.assign (519, std::pow (10.0f, -7.0f));  // -70 dB: under the -64 dB floor
    peakAt (2000.0f, -66.0f);
    EXPECT_TRUE (findResonances (power, W).empty());

    // The finder pill: markers every 10th tick only while on; off empties them.
    s.toggleResonanceFinder();
    EXPECT_TRUE (s.getPill (CarvoScreen::Pill::resonance).active);
    ScreenAnalysis markers;
    markers.resonanceMarkers = { 1000.0f };
    s.stageAnalysis (markers);
    s.toggleResonanceFinder();
    EXPECT_TRUE (s.getAnalysis().resonanceMarkers.empty());
}

TEST (CarvoGrab, PeaksFreezeAndTheSwitchUnfreezes)
{
    ScreenFixture f;
    auto& s = f.screen;
    std::vector<float> frozen (519, -60.0f);
    frozen[200] = -40.0f;
    frozen[230] = -58.0f;   // 2 dB over its surroundings: not prominent enough
    EXPECT_EQ (findGrabPeaks (frozen), std::vector<int> ({ 200 }));
    frozen.assign (519, -80.0f);
    frozen[300] = -71.0f;   // under the -70 dB floor
    EXPECT_TRUE (findGrabPeaks (frozen).empty());

    // Armed, a move over the plot freezes the output curve and offers its peaks.
    ScreenAnalysis output;
    output.outputCurve.assign (519, -60.0f);
    output.outputCurve[250] = -30.0f;
    s.stageAnalysis (output);
    s.toggleGrab();
    const juce::Point<float> nearPeak (500.0f, s.analyzerDbToY (-30.0f) + 3.0f);
    s.updateHover (nearPeak);
    EXPECT_TRUE (s.isFrozen());
    EXPECT_TRUE (s.getAnalyzer().frozen);
    EXPECT_EQ (s.getPointer().hoveredPeak, 0);

    // A click on the peak adds a -3 dB Bell with Q 4 there and drags it; the display thaws.
    s.pressAt (nearPeak, mods(), 1);
    EXPECT_EQ (s.getPointer().dragBand, 0);
    EXPECT_NEAR (f.value (0, "gain"), -3.0f, 1e-3f);
    EXPECT_NEAR (f.value (0, "q"), 4.0f, 1e-3f);
    EXPECT_NEAR (f.value (0, "freq"), s.xToFreq (500.0f), 1.0f);
    EXPECT_FALSE (s.isFrozen());
    s.release();

    s.updateHover ({ 700.0f, 300.0f });
    EXPECT_TRUE (s.isFrozen());
    s.toggleGrab();   // off while frozen
    EXPECT_FALSE (s.isFrozen());
    EXPECT_FALSE (s.getAnalyzer().frozen);
    EXPECT_TRUE (s.getAnalysis().grabPeaks.empty());
    s.updateHover ({ 700.0f, 300.0f });
    EXPECT_FALSE (s.isFrozen());
}

TEST (CarvoGrab, TheEmptyScreensHintGivesWayToTheFrozenPeaks)
{
    ScreenFixture f;
    auto& s = f.screen;
    const juce::Rectangle<int> hintArea (300, 219 - 92, 436, 16);
    const auto hintPixels = [&] { return countNear (s.createComponentSnapshot (s.getLocalBounds(), true, 1.0f), hintArea, vyr::palette()[1], 20); };
    ASSERT_GT (hintPixels(), 30);

    // A peak left of the hint, so what GRAB draws stays out of the hint's rows and columns.
    ScreenAnalysis output;
    output.outputCurve.assign (519, -60.0f);
    output.outputCurve[60] = -30.0f;
    s.stageAnalysis (output);
    s.toggleGrab();
    EXPECT_GT (hintPixels(), 30) << "armed, not yet frozen: nothing drawn over the plot";

    s.updateHover ({ 120.0f, s.analyzerDbToY (-30.0f) });
    ASSERT_TRUE (s.isFrozen());
    ASSERT_EQ (s.getAnalysis().grabPeaks, std::vector<int> ({ 60 }));
    EXPECT_EQ (hintPixels(), 0) << "frozen, with its peaks on the plot";

    s.updateHover ({ 500.0f, 20.0f });  // over the pills: the display thaws and the hint returns
    ASSERT_FALSE (s.isFrozen());
    EXPECT_GT (hintPixels(), 30);
}

TEST (CarvoCompare, TheCursorReadoutKeepsClearOfTheClashTags)
{
    ScreenFixture f;
    auto& s = f.screen;
    const float H = 438.0f;
    ScreenAnalysis compared;
    compared.compareCurve.assign (519, -50.0f);
    compared.clashRegions = { { 180.0f, 200.0f }, { 205.0f, 225.0f }, { 240.0f, 300.0f }, { 2000.0f, 2100.0f }, { 2150.0f, 2250.0f } };
    s.stageAnalysis (compared);
    const auto tags = s.clashTagBounds();
    ASSERT_EQ (tags.size(), 5u);
    EXPECT_FALSE (tags[0].isEmpty());
    EXPECT_TRUE (tags[1].isEmpty()) << "a tag that would run into the one before it is left out";

    // Wherever the pointer stands at the bottom of the plot, the readout covers no tag; away
    // from them it keeps its place at the bottom.
    for (float x = 0.0f; x < 1036.0f; x += 5.0f)
    {
        s.updateHover ({ x, H - 40.0f });
        const auto box = s.cursorReadoutBounds();
        for (const auto& tag : tags)
            EXPECT_FALSE (box.intersects (tag)) << "pointer at x " << x;
    }
    s.updateHover ({ s.freqToX (8000.0f), H - 40.0f });
    EXPECT_EQ (s.cursorReadoutBounds().getY(), H - 50.0f);

    // The snapshot's case: the pointer just left of the first zone; its tag stays readable.
    s.updateHover ({ s.freqToX (170.0f), H - 40.0f });
    const auto image = s.createComponentSnapshot (s.getLocalBounds(), true, 1.0f);
    EXPECT_GT (countNear (image, tags[0].toNearestInt(), clashColour, 40), 15);
    EXPECT_GT (countNear (image, s.cursorReadoutBounds().toNearestInt().reduced (4), 0xff0b0f16, 12), 100) << "the readout is drawn";
}
