/*
 * Checks the plug-in shell around the engine: its identity, parameters, value texts, factory
 * presets, saved state, catalog entry and audio callback. Values are set through the parameters as
 * a host or editor would set them, then read back as plain values, text, state bytes or engine
 * readouts. The state tests compare whole blocks of bytes, so an unwanted change to any saved
 * value shows up.
 */
#include "kit/ValueText.h"
#include "modules/nimbra/NimbraProcessor.h"
#include "rack/ModuleCatalog.h"
#include "rack/ModuleStandIns.h"
#include "tests/AllocationCounter.h"
#include "tests/modules/nimbra/NimbraTestHelpers.h"

#include <gtest/gtest.h>

using mod_nimbra::NimbraProcessor;

namespace
{
// Takes the value in the parameter's own unit (percent, dB, or 0 and 1 for switches), not
// normalised. The id must exist, since the pointer is dereferenced unchecked.
void setPlain (NimbraProcessor& p, const char* id, float v)
{
    vyr::setParameterPlainValue (*p.parameters.getParameter (id), v);
}

// Gives the saved state as bytes, so that "nothing changed" can be tested with one comparison.
juce::MemoryBlock stateOf (NimbraProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}
} // namespace

TEST (NimbraProcessor, IdentityBusesAndParameterTable)
{
    NimbraProcessor p;
    EXPECT_EQ (p.getName(), "VYR-NIMBRA");
    EXPECT_EQ (p.getStateTag(), "VYRNIMBRA");
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi() || p.producesMidi() || p.isMidiEffect());
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);

    struct Row { const char* id; const char* name; float min, max, def; };
    // Rows are matched to the parameters by index, so the order is checked too. The first five are
    // continuous and the last three are switches, which the i < 5 test below depends on.
    const Row rows[] = { { "presence", "Presence", 0, 100, 40 }, { "air", "Air", 0, 100, 50 }, { "silk", "Silk", 0, 100, 40 },
                         { "trim", "Trim", -12, 12, 0 },         { "mix", "Mix", 0, 100, 100 },
                         { "clean", "Clean Guard", 0, 1, 1 },    { "stereo", "Stereo Air", 0, 1, 0 },
                         { "bypass", "Bypass", 0, 1, 0 } };
    const auto& params = p.getParameters();
    // Must stop the test on a mismatch, because the loop below indexes both lists up to 7.
    ASSERT_EQ (params.size(), 8);
    for (int i = 0; i < 8; ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        const auto& r = rows[i];
        EXPECT_EQ (ranged->getParameterID(), r.id);
        EXPECT_EQ (ranged->getName (100), r.name);
        // JUCE uses the version hint when it orders Audio Unit parameters, so a changed hint can
        // disturb the order hosts see.
        EXPECT_EQ (ranged->getVersionHint(), 1);
        const auto& range = ranged->getNormalisableRange();
        EXPECT_EQ (range.start, r.min) << r.id;
        EXPECT_EQ (range.end, r.max) << r.id;
        // getDefaultValue is normalised. The range turns it back into plain units: for trim, 0.5
        // on -12 to 12 becomes 0 dB.
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (ranged->getDefaultValue()), r.def) << r.id;
        if (i < 5)
        {
            EXPECT_FLOAT_EQ (range.interval, 0.1f) << r.id;
            EXPECT_EQ (range.skew, 1.0f) << r.id;
        }
        else
            EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (ranged), nullptr) << r.id;
    }

    using BL = juce::AudioProcessor::BusesLayout;
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    // Builds a layout with one input and one output bus. Only matching mono or stereo pairs are
    // accepted, so mono in with stereo out is refused.
    auto layout = [] (juce::AudioChannelSet in, juce::AudioChannelSet out) { BL l; l.inputBuses.add (in); l.outputBuses.add (out); return l; };
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (stereo, stereo)));
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (mono, mono)));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (mono, stereo)));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1())));
}

TEST (NimbraProcessor, ValueTexts)
{
    const std::pair<float, const char*> percents[] = { { 39.96f, "40 %" }, { 0.0f, "0 %" }, { 100.0f, "100 %" }, { 12.4f, "12 %" } };
    for (const auto& [v, text] : percents)
        EXPECT_EQ (vyr::formatPercent (v), text);

    const auto minus = vyr::minusSign();
    // Rounding comes before the sign: 0.04 and -0.04 both show as 0.0 and carry neither plus nor
    // minus. Other values always show their sign.
    EXPECT_EQ (mod_nimbra::trimText (0.04f), "0.0 dB");
    EXPECT_EQ (mod_nimbra::trimText (-0.04f), "0.0 dB");
    EXPECT_EQ (mod_nimbra::trimText (-3.0f), minus + "3.0 dB");
    EXPECT_EQ (mod_nimbra::trimText (1.5f), "+1.5 dB");
    EXPECT_EQ (mod_nimbra::trimText (12.0f), "+12.0 dB");

    NimbraProcessor p;
    // Repeats the check through the parameter itself, which shows that the formatter is attached
    // to it and not merely correct on its own.
    setPlain (p, "trim", -3.0f);
    EXPECT_EQ (p.parameters.getParameter ("trim")->getCurrentValueAsText(), minus + "3.0 dB");
    EXPECT_EQ (p.parameters.getParameter ("presence")->getCurrentValueAsText(), "40 %");
}

TEST (NimbraProcessor, FactoryPresetsMoveTheirFiveValuesAndLeaveTrimAndBypass)
{
    struct Row { const char* name; float presence, air, silk, stereo, mix; };
    // The row index is the program number. The five columns are the values that differ between
    // presets; the clean guard is checked apart because it is the same for all of them.
    const Row table[] = { { "Default", 40, 50, 40, 0, 100 },         { "Pop Shine", 55, 75, 45, 0, 100 },
                          { "Rap Crisp", 65, 55, 55, 0, 100 },       { "R&B Silk", 35, 60, 70, 0, 100 },
                          { "Podcast Clarity", 60, 30, 50, 0, 100 }, { "Breathy Air", 25, 85, 60, 0, 100 },
                          { "Gentle Lift", 20, 35, 30, 0, 100 },     { "Wide Air", 40, 70, 45, 1, 100 },
                          { "Dark Mic Fix", 70, 80, 50, 0, 100 },    { "Parallel Sparkle", 50, 100, 60, 0, 50 } };

    NimbraProcessor p;
    ASSERT_EQ (p.getNumPrograms(), 10);
    EXPECT_EQ (p.getProgramName (10), "");
    EXPECT_EQ (p.getProgramName (-1), "");

    for (int i = 9; i >= 0; --i)
    {
        const auto& r = table[i];
        // Each value starts away from the expected result, with the guard off and stereo flipped,
        // so a match proves that the preset wrote it. Trim and bypass get non-default values that
        // must survive.
        setPlain (p, "clean", 0.0f);
        setPlain (p, "trim", 4.0f);
        setPlain (p, "bypass", 1.0f);
        setPlain (p, "stereo", r.stereo > 0.5f ? 0.0f : 1.0f);
        p.setCurrentProgram (i);
        EXPECT_EQ (p.getProgramName (i), r.name);
        EXPECT_EQ (p.presets.currentName, r.name);
        // The program number stays 0 whichever preset was loaded. The selection is kept as a name
        // in presets.currentName.
        EXPECT_EQ (p.getCurrentProgram(), 0);
        EXPECT_FLOAT_EQ (p.plainValue ("presence"), r.presence) << r.name;
        EXPECT_FLOAT_EQ (p.plainValue ("air"), r.air) << r.name;
        EXPECT_FLOAT_EQ (p.plainValue ("silk"), r.silk) << r.name;
        EXPECT_FLOAT_EQ (p.plainValue ("stereo"), r.stereo) << r.name;
        EXPECT_FLOAT_EQ (p.plainValue ("mix"), r.mix) << r.name;
        EXPECT_FLOAT_EQ (p.plainValue ("clean"), 1.0f) << r.name;   // every preset turns the guard on
        EXPECT_FLOAT_EQ (p.plainValue ("trim"), 4.0f) << r.name;
        EXPECT_FLOAT_EQ (p.plainValue ("bypass"), 1.0f) << r.name;
    }

    const auto name = p.presets.currentName;
    // 10 is one past the last program and -1 lies before the first. Both must be ignored and leave
    // the loaded preset's name in place.
    p.setCurrentProgram (10);
    p.setCurrentProgram (-1);
    EXPECT_EQ (p.presets.currentName, name);
}

TEST (NimbraProcessor, StateRoundTripsByteForByteAndRefusesOtherBlocks)
{
    NimbraProcessor a;
    // Program 7 is Wide Air. The edits that follow move air from 70 to 80.5, yet the name must
    // still be saved and restored with the changed values.
    a.setCurrentProgram (7);
    setPlain (a, "trim", -2.5f);
    setPlain (a, "air", 80.5f);
    const auto saved = stateOf (a);

    NimbraProcessor b;
    b.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (b.presets.currentName, "Wide Air");
    EXPECT_FLOAT_EQ (b.plainValue ("trim"), -2.5f);
    EXPECT_FLOAT_EQ (b.plainValue ("air"), 80.5f);
    // Saving again from the restored copy must give the same bytes, so nothing may be lost,
    // reordered or rounded on the way through.
    EXPECT_EQ (stateOf (b), saved);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VYRNIMBRA");
    EXPECT_EQ (xml->getStringAttribute ("version"), "1.0.0");

    // Another module's block and a truncated one change nothing; a damaged value costs only itself.
    auto foreign = std::make_unique<juce::XmlElement> (*xml);
    foreign->setTagName ("VYRDENSO");
    juce::MemoryBlock foreignBlock;
    juce::AudioProcessor::copyXmlToBinary (*foreign, foreignBlock);
    auto damaged = std::make_unique<juce::XmlElement> (*xml);
    damaged->getChildByAttribute ("id", "air")->setAttribute ("value", "nan");
    juce::MemoryBlock damagedBlock;
    juce::AudioProcessor::copyXmlToBinary (*damaged, damagedBlock);

    NimbraProcessor c;
    // Silk is moved off its default, so a refused block that reset the parameters would be noticed
    // as well.
    setPlain (c, "silk", 12.0f);
    const auto before = stateOf (c);
    c.setStateInformation (foreignBlock.getData(), (int) foreignBlock.getSize());
    EXPECT_EQ (stateOf (c), before);
    c.setStateInformation (saved.getData(), (int) saved.getSize() / 2);
    EXPECT_EQ (stateOf (c), before);

    const auto airBefore = c.plainValue ("air");
    // Unlike the two blocks above, this one is accepted. Air keeps its earlier value because "nan"
    // is rejected, while trim and the preset name are still taken over.
    c.setStateInformation (damagedBlock.getData(), (int) damagedBlock.getSize());
    EXPECT_FLOAT_EQ (c.plainValue ("air"), airBefore);
    EXPECT_FLOAT_EQ (c.plainValue ("trim"), -2.5f);
    EXPECT_EQ (c.presets.currentName, "Wide Air");
}

TEST (NimbraProcessor, TheCatalogCreatesTheRealModule)
{
    const auto* entry = ModuleCatalog::findByType ("NIMBRA");
    ASSERT_NE (entry, nullptr);
    // The test owns the created processor through the unique_ptr, which deletes it when the test
    // ends.
    std::unique_ptr<juce::AudioProcessor> p (entry->createProcessor());
    EXPECT_STREQ (entry->category, "AIR ENHANCER");
    EXPECT_EQ (entry->colourA, 0xff59d8ffu);
    EXPECT_EQ (entry->colourB, 0xffb48cffu);
    EXPECT_FALSE (rack_standin::isStandIn (p.get()));
    EXPECT_NE (dynamic_cast<NimbraProcessor*> (p.get()), nullptr);
}

TEST (NimbraProcessor, ProcessesThroughCachedParametersWithoutAllocating)
{
    NimbraProcessor p;
    // Prepares for 256 samples, but the blocks below hold 2048. A block longer than announced must
    // be processed without allocating too.
    p.prepareToPlay (44100.0, 256);
    EXPECT_EQ (p.engine.getSampleRate(), 44100.0);
    EXPECT_EQ (p.engine.getChannels(), 2);
    setPlain (p, "clean", 0.0f);
    setPlain (p, "air", 100.0f);
    setPlain (p, "stereo", 1.0f);

    const auto noise = vyr_test::whiteNoise (2048, 0.2f);
    juce::AudioBuffer<float> buffer (2, 2048);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);

    size_t allocations = 0;
    for (int b = 0; b < 20; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, noise.data(), 2048);
        // Bypass is switched on after ten counted blocks, so both states and the fade between them
        // are covered. The parameter is set before the counter exists, so whatever that call
        // allocates is not counted.
        if (b == 10)
            setPlain (p, "bypass", 1.0f);
        // Counts from here to the end of the loop body, which limits it to processBlock. The count
        // has to be read before the counter goes out of scope.
        const vyr_test::ScopedAllocationCounter counter;
        p.processBlock (buffer, midi);
        allocations += counter.getCount();
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (p.engine.readout.airDb.load(), 0.0f);

    // A mono layout prepares the engine for one channel.
    NimbraProcessor mono;
    // The layout has to be set before prepareToPlay, because that call passes the channel count on
    // to the engine.
    ASSERT_TRUE (mono.setBusesLayout ({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::mono() } }));
    mono.prepareToPlay (48000.0, 512);
    EXPECT_EQ (mono.engine.getChannels(), 1);
}
