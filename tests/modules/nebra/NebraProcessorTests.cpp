/*
 * Checks the reverb processor from a host's side: parameter table, value texts, tempo, presets,
 * saved state, bus layouts and block processing. Parameters are set and read in plain units
 * through small helpers; readSettings() turns them, together with hostBpm, into the ReverbSettings
 * the engine works with. hostBpm is refreshed from the play head during processBlock, so a tempo
 * change shows after the next block. Presets and saved state are checked through the same
 * parameters plus the current preset name. Tests that set a play head detach it before they end.
 */
#include "kit/ValueText.h"
#include "modules/common/EffectViews.h"
#include "modules/nebra/NebraProcessor.h"
#include "rack/ModuleCatalog.h"
#include "tests/AllocationCounter.h"
#include "tests/modules/nebra/NebraTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using mod_nebra::NebraProcessor;

namespace
{
// A play head that can withhold its position or just its tempo, the two ways a host may leave the
// tempo unknown. The processor keeps a bare pointer to it, so it has to be detached before it goes
// out of scope.
struct TempoHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        // An empty Optional means no position at all; a PositionInfo without a bpm is the other
        // case, and a reader has to test for both.
        if (! hasPosition)
            return {};
        PositionInfo info;
        if (hasTempo)
            info.setBpm (bpm);
        return info;
    }

    bool hasPosition = true, hasTempo = true;
    double bpm = 120.0;
};

// Reads a parameter in its own unit, not in the 0 to 1 form that hosts use. The id must name an
// existing parameter, as getParameter gives null for an unknown one.
float plainOf (NebraProcessor& p, const char* id)
{
    return vyr::getParameterPlainValue (*p.parameters.getParameter (id));
}

void setPlain (NebraProcessor& p, const char* id, float value)
{
    vyr::setParameterPlainValue (*p.parameters.getParameter (id), value);
}

// Goes through the normalised value as a host does, so the text is formed from a value already
// snapped to the parameter's range and step. 64 is the longest text asked for.
juce::String textOf (NebraProcessor& p, const char* id, float value)
{
    auto* parameter = p.parameters.getParameter (id);
    return parameter->getText (parameter->convertTo0to1 (value), 64);
}

void runBlock (NebraProcessor& p, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}
} // namespace

TEST (NebraProcessor, ParametersHaveTheirRangesDefaultsAndCentres)
{
    NebraProcessor p;
    struct Row
    {
        const char* id;
        const char* name;
        float start, end, interval, defaultValue, centre;
    };
    // The last column is the value at the control's middle. For decay it is 2.5 s, where a linear
    // range would give (0.2 + 20) / 2 = 10.1 s, so the range is skewed towards short times; size,
    // with 50 between 0 and 100, is linear.
    const Row rows[] = {
        { "size", "Size", 0, 100, 0.1f, 68, 50 },
        { "decay", "Decay", 0.2f, 20, 0.01f, 2.4f, 2.5f },
        { "predelay", "Pre-Delay (ms)", 0, 500, 1, 24, 60 },
        { "prediv", "Pre-Delay (sync)", 0, 7, 1, 1, 3.5f },
        { "damp", "Damp", 1000, 20000, 10, 6500, 6000 },
        { "lowcut", "Low Cut", 20, 1000, 1, 180, 200 },
        { "width", "Width", 0, 100, 0.1f, 100, 50 },
        { "mod", "Mod", 0, 100, 0.1f, 25, 50 },
        { "wet", "Wet", 0, 100, 0.1f, 35, 50 },
        { "dry", "Dry", 0, 100, 0.1f, 100, 50 },
        { "duckamt", "Duck Amount", 0, 30, 0.1f, 8, 15 },
        { "duckthr", "Duck Threshold", -60, -10, 0.1f, -42, -35 },
        { "duckrel", "Duck Release", 30, 2000, 1, 300, 250 },
    };
    for (const auto& r : rows)
    {
        // The cast checks the kind of parameter too, and the ASSERT ends the test before a null
        // result would be used.
        auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (p.parameters.getParameter (r.id));
        ASSERT_NE (parameter, nullptr) << r.id;
        EXPECT_EQ (parameter->getName (64), r.name);
        EXPECT_EQ (parameter->range.start, r.start) << r.id;
        EXPECT_EQ (parameter->range.end, r.end) << r.id;
        EXPECT_FLOAT_EQ (parameter->range.interval, r.interval) << r.id;
        EXPECT_FLOAT_EQ (plainOf (p, r.id), r.defaultValue) << r.id;
        EXPECT_NEAR (parameter->range.convertFrom0to1 (0.5f), r.centre, r.interval) << r.id; // the control's middle
        // JUCE orders Audio Unit parameters by this hint, so it has to stay fixed for parameters
        // that saved sessions already use.
        EXPECT_EQ (parameter->getVersionHint(), 1) << r.id;
    }

    auto* algo = dynamic_cast<juce::AudioParameterChoice*> (p.parameters.getParameter ("algo"));
    ASSERT_NE (algo, nullptr);
    EXPECT_EQ (algo->getName (64), "Space");
    EXPECT_EQ (algo->choices.joinIntoString (","), "ROOM,PLATE,HALL,CHAMBER,CATHEDRAL,NEBRA");
    // Index 2 is HALL, counted from 0. Presets set the space by its index, so moving a name in the
    // list would change what they load.
    EXPECT_EQ (algo->getIndex(), 2);

    for (auto [id, name, on] : { std::tuple { "sync", "Tempo Sync", false }, std::tuple { "reverbeq", "Reverb EQ", true },
                                 std::tuple { "freeze", "Freeze", false }, std::tuple { "duck", "Duck", true } })
    {
        auto* parameter = dynamic_cast<juce::AudioParameterBool*> (p.parameters.getParameter (id));
        ASSERT_NE (parameter, nullptr) << id;
        EXPECT_EQ (parameter->getName (64), name);
        EXPECT_EQ (parameter->get(), on) << id;
    }
    // 13 float rows, one choice and 4 switches make 18, so a parameter added without an entry in
    // this test fails here.
    EXPECT_EQ (p.getParameters().size(), 18);
}

TEST (NebraProcessor, ValueTexts)
{
    NebraProcessor p;
    struct Row
    {
        const char* id;
        float value;
        const char* text;
    };
    const juce::String minus = vyr::minusSign();
    const Row rows[] = {
        { "size", 68, "68 %" },
        { "decay", 2.4f, "2.4 s" },
        { "decay", 9.96f, "10.0 s" }, // below 10 one decimal
        { "decay", 12.5f, "12.5 s" },
        { "decay", 20.0f, "20 s" },
        { "predelay", 24, "24 ms" },
        { "prediv", 3, "1/16" },
        { "prediv", 0, "1/64" },
        { "prediv", 6, "1/8 D" },
        { "damp", 6500, "6.50 kHz" },
        { "damp", 12000, "12.0 kHz" },
        { "lowcut", 180, "180 Hz" },
        { "duckamt", 8, nullptr },
        { "duckamt", 0, "0 dB" },
        { "duckthr", -42, nullptr },
        { "duckrel", 300, "300 ms" },
    };
    for (const auto& r : rows)
    {
        // A null text marks the two rows with a minus sign, which comes from minusSign() at run
        // time and so is not a literal in the table.
        juce::String expected = r.text != nullptr ? juce::String (r.text) : juce::String();
        if (r.text == nullptr)
            expected = juce::String (r.id) == "duckamt" ? minus + "8.0 dB" : minus + "42 dB";
        EXPECT_EQ (textOf (p, r.id, r.value), expected) << r.id << " " << r.value;
    }
    // A division index outside 0 to 7 is held at the nearest end: -3 gives the first name and 9
    // the last.
    EXPECT_EQ (mod_nebra::divisionName (-3.0f), "1/64");
    EXPECT_EQ (mod_nebra::divisionName (9.0f), "1/4");
    // 0.04 rounds to 0.0 at one decimal, so it gets the plain zero text instead of a zero with a
    // minus sign.
    EXPECT_EQ (mod_common::duckAmountText (0.04f), "0 dB");
}

TEST (NebraProcessor, ReadSettingsScalesEveryParameter)
{
    NebraProcessor p;
    // Each of the 18 values differs from its parameter's default, so a field that readSettings()
    // leaves unset or fills from the wrong parameter shows up.
    setPlain (p, "algo", 4);
    setPlain (p, "size", 40);
    setPlain (p, "decay", 7.5f);
    setPlain (p, "predelay", 120);
    setPlain (p, "prediv", 5);
    setPlain (p, "sync", 1);
    setPlain (p, "damp", 3000);
    setPlain (p, "lowcut", 90);
    setPlain (p, "width", 30);
    setPlain (p, "mod", 70);
    setPlain (p, "wet", 45);
    setPlain (p, "dry", 80);
    setPlain (p, "reverbeq", 0);
    setPlain (p, "freeze", 1);
    setPlain (p, "duck", 0);
    setPlain (p, "duckamt", 12);
    setPlain (p, "duckthr", -30);
    setPlain (p, "duckrel", 450);
    // Set directly, because no block runs in this test to fetch a tempo from a play head.
    p.hostBpm = 96.0;

    const auto s = p.readSettings();
    EXPECT_EQ (s.algo, 4);
    // Percent values become 0 to 1, so 40 gives 0.4. Times differ: the duck release goes from 450
    // ms to 0.45 s, while the pre-delay stays in milliseconds.
    EXPECT_FLOAT_EQ (s.size, 0.4f);
    EXPECT_FLOAT_EQ (s.decay, 7.5f);
    EXPECT_FLOAT_EQ (s.predelayMs, 120.0f);
    EXPECT_EQ (s.preDiv, 5);
    EXPECT_TRUE (s.sync);
    EXPECT_FLOAT_EQ (s.damp, 3000.0f);
    EXPECT_FLOAT_EQ (s.lowCut, 90.0f);
    EXPECT_FLOAT_EQ (s.width, 0.3f);
    EXPECT_FLOAT_EQ (s.mod, 0.7f);
    EXPECT_FLOAT_EQ (s.wet, 0.45f);
    EXPECT_FLOAT_EQ (s.dry, 0.8f);
    EXPECT_FALSE (s.reverbEq);
    EXPECT_TRUE (s.freeze);
    EXPECT_FALSE (s.duck);
    EXPECT_FLOAT_EQ (s.duckAmount, 12.0f);
    EXPECT_FLOAT_EQ (s.duckThreshold, -30.0f);
    EXPECT_FLOAT_EQ (s.duckRelease, 0.45f);
    EXPECT_EQ (s.bpm, 96.0);

    // The defaults are the engine's own defaults.
    NebraProcessor fresh;
    const auto d = fresh.readSettings();
    // An engine can be used without a processor and then starts from these values, so a default
    // changed in one place has to be changed in the other.
    const mod_nebra::ReverbSettings e;
    EXPECT_EQ (d.algo, e.algo);
    EXPECT_FLOAT_EQ (d.size, e.size);
    EXPECT_FLOAT_EQ (d.wet, e.wet);
    EXPECT_FLOAT_EQ (d.duckRelease, e.duckRelease);
    EXPECT_EQ (d.duck, e.duck);
    EXPECT_EQ (d.reverbEq, e.reverbEq);
}

TEST (NebraProcessor, HostTempoIsTakenOnlyStrictlyBetween20And400)
{
    NebraProcessor p;
    p.prepareToPlay (48000.0, 512);
    TempoHead head;
    p.setPlayHead (&head);
    juce::AudioBuffer<float> buffer (2, 64);

    // Before a block has run, the tempo is the processor's own starting value.
    EXPECT_EQ (p.hostBpm.load(), 120.0);
    struct Step
    {
        bool position, tempo;
        double bpm, expected;
    };
    // The steps build on each other: a refused tempo leaves the last accepted one in place, so 90
    // is expected until 20.001 is taken. NaN compares false with both limits, so a test for being
    // inside the range refuses it, while a test for being outside would let it through.
    const Step steps[] = {
        { true, true, 20.0, 120.0 },   // exactly 20: refused, still the initial 120
        { true, true, 90.0, 90.0 },
        { true, true, 400.0, 90.0 },   // exactly 400: refused
        { true, false, 0.0, 90.0 },    // no tempo
        { false, false, 0.0, 90.0 },   // no position
        { true, true, std::numeric_limits<double>::quiet_NaN(), 90.0 },
        { true, true, 20.001, 20.001 },
        { true, true, 399.9, 399.9 },
    };
    for (const auto& s : steps)
    {
        head.hasPosition = s.position;
        head.hasTempo = s.tempo;
        head.bpm = s.bpm;
        buffer.clear();
        runBlock (p, buffer);
        EXPECT_EQ (p.hostBpm.load(), s.expected) << s.bpm;
    }

    // The synced pre-delay follows it: 1/32 at 90 bpm.
    setPlain (p, "sync", 1);
    head.bpm = 90.0;
    runBlock (p, buffer);
    // The default index 1 is 1/32, an eighth of a quarter note: 60 / 90 is about 0.667 s, and
    // divided by 8 about 0.0833 s.
    EXPECT_FLOAT_EQ (mod_nebra::ReverbEngine::predelaySeconds (p.readSettings()), (60.0f / 90.0f) / 8.0f);
    // head is declared after p and so is destroyed first; the pointer is cleared while both still
    // exist.
    p.setPlayHead (nullptr);
}

TEST (NebraProcessor, FactoryPresetsResetTheThresholdAndLeaveFreezeAndDry)
{
    NebraProcessor p;
    // An ASSERT, since the loops below count to 10 and index names[] with it.
    ASSERT_EQ (p.getNumPrograms(), 10);
    const char* names[] = { "Default", "Vocal Plate", "Small Room", "Rap Booth", "R&B Hall", "Ballad Chamber",
                            "Cathedral", "Nebra Ambient", "Trap Dark Plate", "Pop Shine Hall" };
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (p.getProgramName (i), names[i]);
    EXPECT_EQ (p.getProgramName (10), "");
    EXPECT_EQ (p.getProgramName (-1), "");
    EXPECT_EQ (p.getCurrentProgram(), 0);

    for (int i = 0; i < 10; ++i)
    {
        // The three values are moved off their defaults before each load. The threshold must then
        // return to -42 with every preset, while freeze and dry must keep what was set here.
        setPlain (p, "duckthr", -20);
        setPlain (p, "freeze", 1);
        setPlain (p, "dry", 55);
        p.setCurrentProgram (i);
        EXPECT_FLOAT_EQ (plainOf (p, "duckthr"), -42.0f) << names[i];
        EXPECT_FLOAT_EQ (plainOf (p, "freeze"), 1.0f) << names[i];
        EXPECT_FLOAT_EQ (plainOf (p, "dry"), 55.0f) << names[i];
        EXPECT_EQ (p.presets.currentName, names[i]);
    }

    // A few values of the table, and "Default" is exactly the defaults.
    p.setCurrentProgram (8);
    // Choices and switches are read as plain numbers: algo 1 is PLATE and prediv 3 is 1/16.
    EXPECT_EQ (plainOf (p, "algo"), 1.0f);
    EXPECT_EQ (plainOf (p, "sync"), 1.0f);
    EXPECT_EQ (plainOf (p, "prediv"), 3.0f);
    EXPECT_EQ (plainOf (p, "damp"), 4000.0f);
    EXPECT_EQ (plainOf (p, "duckrel"), 200.0f);
    p.setCurrentProgram (7);
    EXPECT_EQ (plainOf (p, "decay"), 12.0f);
    EXPECT_EQ (plainOf (p, "mod"), 60.0f);

    p.setCurrentProgram (0);
    // Another preset was loaded just before, so the comparison shows that "Default" really sets
    // the values back and does not rely on untouched ones.
    NebraProcessor fresh;
    for (auto* parameter : fresh.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        // Presets leave these two alone, so p still has 1 and 55 from the loop above, while fresh
        // has its defaults.
        if (ranged->paramID == "freeze" || ranged->paramID == "dry")
            continue;
        EXPECT_FLOAT_EQ (plainOf (p, ranged->paramID.toRawUTF8()), plainOf (fresh, ranged->paramID.toRawUTF8())) << ranged->paramID;
    }
}

TEST (NebraProcessor, StateRoundTripsByteForByteAndAForeignTagIsIgnored)
{
    NebraProcessor a;
    a.setCurrentProgram (4);
    // Presets do not touch dry, so its 70 can come back only from the saved parameter, not from
    // loading the preset again by name.
    setPlain (a, "dry", 70);
    juce::MemoryBlock first;
    a.getStateInformation (first);

    NebraProcessor b;
    b.setStateInformation (first.getData(), (int) first.getSize());
    // Saving what was just loaded must give the same bytes, so a value that loading rounds, drops
    // or reorders would show.
    juce::MemoryBlock second;
    b.getStateInformation (second);
    EXPECT_EQ (first, second);
    EXPECT_EQ (b.presets.currentName, "R&B Hall");
    EXPECT_FLOAT_EQ (plainOf (b, "dry"), 70.0f);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (first.getData(), (int) first.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VYRNEBRA");
    EXPECT_EQ (xml->getStringAttribute ("version"), "1.0.0");

    // The same block under another tag changes nothing; damaged, it costs only the damaged value.
    for (const auto* damage : { "tag", "nan", "inf" })
    {
        // A deep copy, so each round damages an intact state and not the one left by the round
        // before.
        auto copy = *xml;
        if (juce::String (damage) == "tag")
            copy.setTagName ("VYRREPLO");
        else
            copy.getChildByAttribute ("id", "decay")->setAttribute ("value", damage);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (copy, block);

        const bool foreign = juce::String (damage) == "tag";
        NebraProcessor c;
        c.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (c.presets.currentName, foreign ? "Default" : "R&B Hall") << damage;
        // The decay ends at its default of 2.4 in each round, for two reasons: a foreign tag has
        // the whole block ignored, while "nan" or "inf" costs just this value. The preset name and
        // dry tell the cases apart, as they survive the damaged value but not the foreign tag.
        EXPECT_FLOAT_EQ (plainOf (c, "decay"), 2.4f) << damage;
        EXPECT_FLOAT_EQ (plainOf (c, "dry"), foreign ? 100.0f : 70.0f) << damage;
    }
}

TEST (NebraProcessor, BusesAndBlockEdges)
{
    NebraProcessor p;
    EXPECT_EQ (p.getName(), "VYR-NEBRA");
    // The tail equals the top of the decay range, 20 s, and not the default decay of 2.4 s, so a
    // host does not cut off the longest setting.
    EXPECT_EQ (p.getTailLengthSeconds(), 20.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getLatencySamples(), 0);

    using Set = juce::AudioChannelSet;
    const auto layout = [] (Set in, Set out) {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    // Mono may widen to stereo, but stereo is not folded down to mono, and layouts beyond two
    // channels are refused even when both sides match.
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::createLCR(), Set::createLCR())));
    juce::AudioProcessor::BusesLayout noInput;
    noInput.outputBuses.add (Set::stereo());
    // Asked directly, because checkBusesLayoutSupported already turns down a layout with a
    // different number of buses and would not reach the processor's own rule.
    EXPECT_FALSE (p.isBusesLayoutSupported (noInput));

    // A block of no samples is left alone.
    p.prepareToPlay (48000.0, 512);
    // Nothing is compared here; the call just has to return with a buffer of 0 samples.
    juce::AudioBuffer<float> empty (2, 0);
    runBlock (p, empty);

    // Mono in, stereo out: the reverb hears the one channel on both sides and writes stereo.
    ASSERT_TRUE (p.setBusesLayout (layout (Set::mono(), Set::stereo())));
    // The bus layout has changed, so the processor is prepared again before audio runs.
    p.prepareToPlay (48000.0, 512);
    const auto voice = vyr_test::glottalVowel (vyr_test::steadyPitch (220.0, 48000.0, 0.5), 48000.0, 0.5f);
    juce::AudioBuffer<float> buffer (2, 512);
    double left = 0.0, right = 0.0, sideDifference = 0.0;
    for (int start = 0; start + 512 <= (int) voice.size(); start += 512)
    {
        // The buffer carries input and output, so channel 0 is filled anew for each block. The
        // loop takes whole blocks of 512 and leaves the remainder of the voice out.
        buffer.copyFrom (0, 0, voice.data() + start, 512);
        for (int i = 0; i < 512; ++i)
            buffer.setSample (1, i, 12345.0f); // whatever the host left there is not heard
        runBlock (p, buffer);
        left += vyr_test::rms (buffer.getReadPointer (0), 512);
        right += vyr_test::rms (buffer.getReadPointer (1), 512);
        for (int i = 0; i < 512; ++i)
            sideDifference = std::max (sideDifference, (double) std::abs (buffer.getSample (0, i) - buffer.getSample (1, i)));
    }
    // The sums of the block levels are compared, and 1 dB allows one side to be about 1.12 times
    // the other.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (left / right), 0.0, 1.0);
    EXPECT_GT (sideDifference, 1.0e-4); // stereo reverb, not a copy
    // If the 12345 in channel 1 reached the output, the difference would go far past this bound.
    EXPECT_LT (sideDifference, 1.0);

    // A processor that is never prepared still renders (48 kHz stereo).
    NebraProcessor unprepared;
    juce::AudioBuffer<float> once (2, 512);
    once.clear();
    once.setSample (0, 0, 1.0f);
    runBlock (unprepared, once);
    EXPECT_EQ (unprepared.engine.getSampleRate(), 48000.0);
}

TEST (NebraProcessor, ProcessingAllocatesNothing)
{
    NebraProcessor p;
    p.setCurrentProgram (7); // the largest space, with bloom
    p.prepareToPlay (48000.0, 512);
    TempoHead head;
    p.setPlayHead (&head);
    setPlain (p, "sync", 1);
    juce::AudioBuffer<float> buffer (2, 512);
    // Noise, audio buffer and MIDI buffer are made before the counter starts, so their own memory
    // is not counted.
    const auto noise = vyr_test::whiteNoise (512, 0.5f, 3);
    juce::MidiBuffer midi;
    for (bool freeze : { false, true }) // settings are read per block
    {
        setPlain (p, "freeze", freeze ? 1.0f : 0.0f);
        // Starts after setPlain, so what a parameter change may allocate stays out of the count.
        // Each round has its own counter, which keeps the frozen and the unfrozen result apart.
        const vyr_test::ScopedAllocationCounter counter;
        for (int block = 0; block < 25; ++block)
        {
            buffer.copyFrom (0, 0, noise.data(), 512);
            buffer.copyFrom (1, 0, noise.data(), 512);
            p.processBlock (buffer, midi);
        }
        EXPECT_EQ (counter.getCount(), 0u) << freeze;
    }
    p.setPlayHead (nullptr);
}

TEST (NebraProcessor, TheCatalogCreatesTheReverb)
{
    // The catalog hands over a new processor as the base type; the unique_ptr owns it, and the
    // cast below shows which class was made.
    std::unique_ptr<juce::AudioProcessor> p (ModuleCatalog::findByType ("NEBRA")->createProcessor());
    ASSERT_NE (dynamic_cast<NebraProcessor*> (p.get()), nullptr);
    EXPECT_EQ (p->getName(), "VYR-NEBRA");
}
