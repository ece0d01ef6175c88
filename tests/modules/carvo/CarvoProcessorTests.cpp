// The processor's parameter layout and audio callbacks: ids, defaults, ranges and texts of the
// 390 parameters, bus layouts, the zero-sample block, bypassed bands, and no allocation.

#include "CarvoTestHelpers.h"

#include "kit/ValueText.h"
#include "tests/AllocationCounter.h"
#include "tests/TestSignals.h"

#include <gtest/gtest.h>

using namespace carvo_test;
using namespace mod_carvo;

namespace
{
// The id must name an existing parameter. GoogleTest's ASSERT macros need a function that returns
// void, so a missing id is reported with EXPECT here.
juce::RangedAudioParameter& param (CarvoProcessor& p, const juce::String& id)
{
    auto* r = p.parameters.getParameter (id);
    EXPECT_NE (r, nullptr) << id;
    return *r;
}

// JUCE gives the default as a normalised 0 to 1 value, so it is mapped back to plain units. On the
// logarithmic ranges that costs a little rounding, hence the tolerances where it is used.
float plainDefault (juce::RangedAudioParameter& p) { return p.convertFrom0to1 (p.getDefaultValue()); }
} // namespace

TEST (CarvoParameters, LayoutIdsOrderDefaultsAndVersions)
{
    CarvoProcessor processor;
    const auto& all = processor.getParameters();
    // 24 bands of 16 parameters plus 6 global ones.
    ASSERT_EQ (all.size(), 390);
    EXPECT_EQ (processor.getName(), "VYR-CARVO");

    // The order counts as well as the names: parameter s of band b sits at b * 16 + s, so b5_dyn
    // is number 4 * 16 + 6 = 70. Inserting a suffix would shift every index after it.
    const juce::StringArray suffixes { "on", "type", "freq", "gain", "q", "slope", "dyn", "solo",
                                       "byp", "st", "dthr", "drng", "datk", "drel", "dauto", "dsc" };
    const juce::StringArray names { "On", "Type", "Freq", "Gain", "Q", "Slope", "Dynamic", "Solo", "Bypass", "Stereo",
                                    "Threshold", "Range", "Attack", "Release", "Auto Threshold", "External Sidechain" };
    // The first nine suffixes carry hint 1, and those from "st" on carry 2. JUCE uses the hint to
    // keep the order of Audio Unit parameters stable when new ones are added.
    const int versions[] = { 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2 };
    for (int b = 0; b < 24; ++b)
        for (int s = 0; s < 16; ++s)
        {
            auto* p = dynamic_cast<juce::RangedAudioParameter*> (all[b * 16 + s]);
            ASSERT_NE (p, nullptr);
            EXPECT_EQ (p->getParameterID(), "b" + juce::String (b + 1) + "_" + suffixes[s]);
            // bandParamId takes a zero-based band but writes a one-based number: band 3 with
            // "freq" gives b4_freq.
            EXPECT_EQ (p->getParameterID(), bandParamId (b, suffixes[s]));
            EXPECT_EQ (p->getName (100), "Band " + juce::String (b + 1) + " " + names[s]);
            EXPECT_EQ (p->getVersionHint(), versions[s]) << p->getParameterID();
        }
    const char* globals[] = { "autogain", "ms", "output", "phase", "lpres", "scale" };
    const char* globalNames[] = { "Auto Gain", "M/S", "Output", "Phase Mode", "Linear Phase Resolution", "Gain Scale" };
    const int globalVersions[] = { 1, 1, 1, 2, 2, 2 };
    for (int g = 0; g < 6; ++g)
    {
        // The global parameters follow the last band, from index 24 * 16 = 384.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (all[384 + g]);
        EXPECT_EQ (p->getParameterID(), globals[g]);
        EXPECT_EQ (p->getName (100), globalNames[g]);
        EXPECT_EQ (p->getVersionHint(), globalVersions[g]);
    }

    // Defaults: every band off, band 4 at 1 kHz, Q 1, 12 dB/oct; band 9 at 50 Hz, band 24 at 15 kHz.
    const float freqs[] = { 60, 150, 400, 1000, 2500, 5000, 9000, 14000 };
    for (int b = 0; b < 24; ++b)
    {
        EXPECT_EQ (plainDefault (param (processor, bandParamId (b, "on"))), 0.0f);
        // The first eight bands use the table. The other sixteen are spread evenly in log
        // frequency: b = 8 gives 50 Hz, b = 9 about 73 Hz and b = 23 gives 50 * 300 = 15000 Hz.
        // The tolerance is relative because the values span more than two decades.
        const float expected = b < 8 ? freqs[b] : (float) (50.0 * std::pow (300.0, (b - 8) / 15.0));
        EXPECT_NEAR (plainDefault (param (processor, bandParamId (b, "freq"))), expected, expected * 1.0e-5f) << b;
    }
    EXPECT_NEAR (plainDefault (param (processor, "b4_q")), 1.0f, 1.0e-5f);
    EXPECT_EQ (plainDefault (param (processor, "b4_slope")), 1.0f);
    EXPECT_NEAR (plainDefault (param (processor, "b9_freq")), 50.0f, 1.0e-3f);
    EXPECT_NEAR (plainDefault (param (processor, "b24_freq")), 15000.0f, 0.1f);
    EXPECT_EQ (plainDefault (param (processor, "b1_dthr")), -30.0f);
    EXPECT_NEAR (plainDefault (param (processor, "b1_datk")), 5.0f, 1.0e-4f);
    EXPECT_NEAR (plainDefault (param (processor, "b1_drel")), 80.0f, 1.0e-3f);
    EXPECT_EQ (plainDefault (param (processor, "b1_dauto")), 1.0f);
    EXPECT_EQ (plainDefault (param (processor, "lpres")), 2.0f);
    EXPECT_EQ (plainDefault (param (processor, "scale")), 100.0f);
    EXPECT_EQ (processor.countUsedBands(), 0);
}

TEST (CarvoParameters, RangesAndTexts)
{
    CarvoProcessor processor;
    struct LogRow { const char* id; float lo, hi; };
    for (const auto& row : { LogRow { "b1_freq", 20, 20000 }, LogRow { "b1_q", 0.1f, 18 }, LogRow { "b3_datk", 0.5f, 100 },
                             LogRow { "b3_drel", 10, 1000 } })
    {
        auto& p = param (processor, row.id);
        // Equal steps of the normalised value must multiply the plain value by equal factors. For
        // b1_freq, 0.5 gives 20 * sqrt(1000), about 632 Hz.
        for (float x : { 0.0f, 0.25f, 0.5f, 0.9f, 1.0f })
            EXPECT_NEAR (p.convertFrom0to1 (x), row.lo * std::pow (row.hi / row.lo, x), row.hi * 1.0e-5f) << row.id << " " << x;
        // Checks the opposite direction: the geometric mean of the two limits has to land in the
        // middle.
        EXPECT_NEAR (p.convertTo0to1 (std::sqrt (row.lo * row.hi)), 0.5f, 1.0e-5f);
    }
    struct LinRow { const char* id; float lo, hi, step; };
    for (const auto& row : { LinRow { "b1_gain", -18, 18, 0.1f }, LinRow { "b1_dthr", -60, 0, 0.1f }, LinRow { "b1_drng", -18, 18, 0.1f },
                             LinRow { "output", -18, 18, 0.1f }, LinRow { "scale", 0, 200, 1 } })
    {
        // A skew of 1 makes these ranges linear, and the interval is the step that plain values
        // snap to.
        const auto& range = param (processor, row.id).getNormalisableRange();
        EXPECT_EQ (range.start, row.lo);
        EXPECT_EQ (range.end, row.hi);
        EXPECT_FLOAT_EQ (range.interval, row.step);
        EXPECT_EQ (range.skew, 1.0f);
    }

    const auto text = [&] (const char* id, float plain)
    {
        // Goes from the plain value through the normalised one to the text, so the range's
        // snapping is part of what is tested.
        auto& p = param (processor, id);
        return p.getText (p.convertTo0to1 (plain), 100);
    };
    // A value that rounds to zero shows no sign, while a positive gain gets a plus.
    EXPECT_EQ (text ("b1_gain", -0.04f), "0.0 dB");
    EXPECT_EQ (text ("b1_gain", 3.0f), "+3.0 dB");
    // Negative values take their sign from vyr::minusSign(), so the expected text has to be built
    // with it too.
    EXPECT_EQ (text ("output", -6.5f), vyr::minusSign() + "6.5 dB");
    EXPECT_EQ (text ("scale", 100.0f), "100%");
    // Times show one decimal at 5 ms and none at 80 ms.
    EXPECT_EQ (text ("b1_datk", 5.0f), "5.0 ms");
    EXPECT_EQ (text ("b1_drel", 80.0f), "80 ms");
    // Three digits are kept in each of these cases, with the switch to kHz somewhere between 440
    // and 1000 Hz.
    EXPECT_EQ (text ("b2_freq", 1000.0f), "1.00 kHz");
    EXPECT_EQ (text ("b2_freq", 12500.0f), "12.5 kHz");
    EXPECT_EQ (text ("b2_freq", 440.0f), "440 Hz");
    EXPECT_EQ (text ("b2_q", 0.71f), "0.71");
    EXPECT_EQ (text ("b1_slope", 7.0f), "96 dB/oct");
    EXPECT_EQ (text ("b1_type", 7.0f), "Tilt Shelf");
    EXPECT_EQ (text ("b1_st", 4.0f), "Side");
    EXPECT_EQ (text ("ms", 1.0f), "MID");
    EXPECT_EQ (text ("phase", 1.0f), "Linear Phase");
    EXPECT_EQ (text ("lpres", 3.0f), "Max");
}

TEST (CarvoProcessor, BusLayouts)
{
    CarvoProcessor processor;
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    struct Row { juce::AudioChannelSet in, out, side; bool ok; };
    // The main input and output must match and be mono or stereo. With stereo, the sidechain may
    // be off, mono or stereo, but not wider.
    const Row rows[] = {
        { stereo, stereo, juce::AudioChannelSet::disabled(), true },
        { mono, mono, juce::AudioChannelSet::disabled(), true },
        { stereo, stereo, mono, true },
        { stereo, stereo, stereo, true },
        { mono, stereo, juce::AudioChannelSet::disabled(), false },
        { stereo, mono, juce::AudioChannelSet::disabled(), false },
        { juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::disabled(), false },
        { stereo, stereo, juce::AudioChannelSet::create5point1(), false },
    };
    for (const auto& r : rows)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (r.in);
        // The sidechain is the second input bus, so it has to be added after the main input.
        layout.inputBuses.add (r.side);
        layout.outputBuses.add (r.out);
        // This only asks whether the layout would be accepted and doesn't apply it, so the bus
        // checks after the loop still see the processor's initial buses.
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), r.ok) << r.in.getDescription() << " " << r.out.getDescription();
    }
    EXPECT_EQ (processor.getBusCount (true), 2);
    EXPECT_FALSE (processor.getBus (true, 1)->isEnabled());
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (true, 1)->getName(), "Sidechain");
}

TEST (CarvoProcessor, ReadsBandsAndBypassAndLeavesAZeroSampleBlockAlone)
{
    CarvoProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    setPlain (processor.parameters, "b2_on", 1.0f);
    setPlain (processor.parameters, "b2_type", 2.0f);
    setPlain (processor.parameters, "b2_gain", 4.5f);
    setPlain (processor.parameters, "b2_slope", 6.0f);
    setPlain (processor.parameters, "b2_st", 3.0f);
    setPlain (processor.parameters, "b3_on", 1.0f);
    setPlain (processor.parameters, "b3_byp", 1.0f);
    setPlain (processor.parameters, "ms", 2.0f);
    setPlain (processor.parameters, "scale", 50.0f);
    // Reads straight from the parameters; no audio block has run yet.
    const auto state = processor.readBandState();
    EXPECT_TRUE (state.bands[1].active);
    EXPECT_EQ (state.bands[1].type, (int) highShelf);
    EXPECT_NEAR (state.bands[1].gainDb, 4.5f, 1.0e-4f);
    // The slope is passed on as an index, not in dB per octave.
    EXPECT_EQ (state.bands[1].slopeIndex, 6);
    EXPECT_EQ (state.bands[1].stereo, (int) placeMid);
    EXPECT_FALSE (state.bands[2].active); // on but bypassed
    // Band 3 counts as used although its bypass makes it inactive in the state: the count goes by
    // the on switch.
    EXPECT_EQ (processor.countUsedBands(), 2);
    EXPECT_EQ (state.msMode, 2);
    // The parameter is in percent and the state holds a factor, so 50 becomes 0.5.
    EXPECT_FLOAT_EQ (state.gainScale, 0.5f);

    // Has channels but no samples. Such a block must neither send anything to the screen queue nor
    // hand the new parameter values to the engine.
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    processor.processBlock (empty, midi);
    EXPECT_EQ (processor.engine.screenFifo.getNumReady(), 0);
    EXPECT_FALSE (processor.engine.getCurrentState().bands[1].active); // no state taken in

    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    // The same settings do arrive with 512 samples, which proves that the empty block was really
    // skipped.
    processor.processBlock (buffer, midi);
    EXPECT_TRUE (processor.engine.getCurrentState().bands[1].active);
    // The phase mode was left at its default here, and that mode reports no delay.
    EXPECT_EQ (processor.getLatencySamples(), 0);
}

TEST (CarvoProcessor, ProcessesAStereoSineWithTheSidechainAndNoAllocation)
{
    CarvoProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    // The layout has to be set before prepareToPlay, so that the processor is prepared with the
    // sidechain switched on.
    ASSERT_TRUE (processor.setBusesLayout (layout));
    processor.prepareToPlay (48000.0, 512);

    setPlain (processor.parameters, "autogain", 1.0f);
    setPlain (processor.parameters, "ms", 1.0f);
    // The different remainders mix the settings. Types and slopes 0 to 7 each occur three times,
    // placements cycle through five values, every third band is dynamic and every second one has
    // the external sidechain on. Bands 1, 7, 13 and 19 combine both, so the sidechain input really
    // drives some dynamics.
    for (int b = 0; b < 24; ++b)
    {
        setPlain (processor.parameters, bandParamId (b, "on"), 1.0f);
        setPlain (processor.parameters, bandParamId (b, "type"), (float) (b % 8));
        setPlain (processor.parameters, bandParamId (b, "gain"), 3.0f);
        setPlain (processor.parameters, bandParamId (b, "slope"), (float) (b % 8));
        setPlain (processor.parameters, bandParamId (b, "st"), (float) (b % 5));
        setPlain (processor.parameters, bandParamId (b, "dyn"), b % 3 == 0 ? 1.0f : 0.0f);
        setPlain (processor.parameters, bandParamId (b, "dsc"), b % 2 == 0 ? 1.0f : 0.0f);
        setPlain (processor.parameters, bandParamId (b, "drng"), -6.0f);
    }

    const auto tone = vyr_test::sine (500.0, 48000.0, 512, 0.3f);
    // Channels 0 and 1 are the main input and also receive the output; 2 and 3 carry the
    // sidechain.
    juce::AudioBuffer<float> buffer (4, 512);
    juce::MidiBuffer midi;
    std::size_t allocations = 0;
    for (int k = 0; k < 200; ++k)
    {
        // Processing overwrites the buffer, so each round needs the tone again; otherwise the
        // gains would pile up from block to block.
        for (int ch = 0; ch < 4; ++ch)
            buffer.copyFrom (ch, 0, tone.data(), 512);
        // Writes the raw atomic value, so the change is there for the next block without a host
        // notification. The gain climbs from -6 dB to 3.95 dB over the 200 blocks.
        processor.parameters.getRawParameterValue ("b5_gain")->store (-6.0f + 0.05f * (float) k); // automation
        // Solo is on for the last 49 blocks, so the switch happens while audio is running.
        processor.parameters.getRawParameterValue ("b1_solo")->store (k > 150 ? 1.0f : 0.0f);
        // Created after the tone is copied and the parameters are stored, so it covers
        // processBlock alone. The first block is counted as well: anything that needs memory has
        // to be set up in prepareToPlay.
        vyr_test::ScopedAllocationCounter counter;
        processor.processBlock (buffer, midi);
        allocations += counter.getCount();
    }
    EXPECT_EQ (allocations, 0u);
    // Only channels 0 and 1 hold output. ASSERT stops at the first bad sample instead of reporting
    // up to 1024 of them.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    EXPECT_GT (processor.engine.outputPeak.load(), 0.0f);
    EXPECT_GT (processor.engine.screenFifo.getNumReady(), 0);
}
