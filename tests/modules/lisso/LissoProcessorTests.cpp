/*
 * Checks the processor layer around the de-esser engine: parameter ranges and texts, presets,
 * saved state, reported latency, and the way parameter values reach the engine's fields. Each test
 * makes its own processors, so no settings carry over from one test to the next. Values go in
 * through the parameters in their own units, and results are read back as texts, state blocks,
 * audio or public engine fields. State is compared as whole blocks, so a change to any stored
 * value shows up without being listed.
 */
#include "kit/ValueText.h"
#include "modules/lisso/LissoProcessor.h"
#include "rack/ModuleCatalog.h"
#include "rack/ModuleStandIns.h"
#include "tests/AllocationCounter.h"
#include "tests/modules/lisso/LissoTestHelpers.h"

#include <gtest/gtest.h>

using mod_lisso::LissoProcessor;

namespace
{
// Takes v in the parameter's own units (Hz, percent, choice index), not as 0..1. The id must
// exist, because the looked-up parameter is dereferenced unchecked.
void setPlain (LissoProcessor& p, const char* id, float v)
{
    vyr::setParameterPlainValue (*p.parameters.getParameter (id), v);
}

juce::MemoryBlock stateOf (LissoProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}
} // namespace

TEST (LissoProcessor, IdentityBusesAndParameterTable)
{
    LissoProcessor p;
    EXPECT_EQ (p.getName(), "VYR-LISSO");
    EXPECT_EQ (p.getStateTag(), "VYRLISSO");
    // Read before any prepareToPlay, so a new processor must already report the 48 samples it has
    // at 48 kHz.
    EXPECT_EQ (p.getLatencySamples(), 48);
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi() || p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");

    struct Row { const char* id; const char* name; float min, max, def, step; };
    const Row rows[] = { { "freq", "Frequency", 2000, 16000, 7100, 1 }, { "width", "Width", 0.3f, 2, 0.9f, 0.01f },
                         { "amount", "Smooth", 0, 100, 58, 0.1f },      { "range", "Range", 0, 24, 12, 0.1f },
                         { "speed", "Speed", 0, 100, 60, 0.1f },        { "mix", "Mix", 0, 100, 100, 0.1f },
                         { "mode", "Mode", 0, 2, 1, 1 },                { "listen", "Listen S", 0, 1, 0, 1 },
                         { "autoThr", "Auto Threshold", 0, 1, 1, 1 },   { "link", "Stereo Link", 0, 1, 1, 1 } };
    const auto& params = p.getParameters();
    // Stops the test on a mismatch, since the loop below indexes the list by position. The order
    // of the parameters is therefore checked along with their number.
    ASSERT_EQ (params.size(), 10);
    for (int i = 0; i < 10; ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        const auto& r = rows[i];
        EXPECT_EQ (ranged->getParameterID(), r.id);
        EXPECT_EQ (ranged->getName (100), r.name);
        EXPECT_EQ (ranged->getVersionHint(), 1);
        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, r.min) << r.id;
        EXPECT_FLOAT_EQ (range.end, r.max) << r.id;
        EXPECT_FLOAT_EQ (range.interval, r.step) << r.id;
        // getDefaultValue is normalised to 0..1, so it goes back through the range before it is
        // compared with the table's plain value.
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (ranged->getDefaultValue()), r.def) << r.id;
    }
    auto* freq = p.parameters.getParameter ("freq");
    // The middle of the control's travel is 7 kHz. That fixes the skew: log 0.5 / log ((7000 -
    // 2000) / (16000 - 2000)) = 0.6732.
    EXPECT_NEAR (freq->getNormalisableRange().convertFrom0to1 (0.5f), 7000.0f, 0.5f);
    EXPECT_NEAR (freq->getNormalisableRange().skew, 0.6732f, 0.0001f);
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice*> (p.parameters.getParameter ("mode"))->choices,
               juce::StringArray ({ "WIDE", "SPLIT", "SOFT" }));

    using BL = juce::AudioProcessor::BusesLayout;
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    auto layout = [] (juce::AudioChannelSet in, juce::AudioChannelSet out) { BL l; l.inputBuses.add (in); l.outputBuses.add (out); return l; };
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (stereo, stereo)));
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (mono, mono)));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (mono, stereo)));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (stereo, mono)));
}

TEST (LissoProcessor, ValueTexts)
{
    LissoProcessor p;
    const auto minus = vyr::minusSign();
    struct Row { const char* id; float value; juce::String text; };
    // The rows sit where a text changes form: kHz keeps three significant digits, a whole range
    // drops its decimal, zero range loses the minus sign, and the speed word changes at 34 and at
    // 67. A mix of 99.6 shows rounding to a whole percent.
    const Row rows[] = {
        { "freq", 7100.0f, "7.10 kHz" },     { "freq", 12500.0f, "12.5 kHz" },  { "width", 0.9f, "0.90 oct" },
        { "amount", 58.0f, "58 %" },         { "range", 12.0f, minus + "12 dB" }, { "range", 12.5f, minus + "12.5 dB" },
        { "range", 0.0f, "0 dB" },           { "speed", 33.9f, "SLOW" },        { "speed", 34.0f, "MEDIUM" },
        { "speed", 66.9f, "MEDIUM" },        { "speed", 67.0f, "FAST" },        { "mix", 99.6f, "100 %" },
        { "mode", 0.0f, "WIDE" },            { "mode", 2.0f, "SOFT" },
    };
    for (const auto& r : rows)
    {
        setPlain (p, r.id, r.value);
        EXPECT_EQ (p.parameters.getParameter (r.id)->getCurrentValueAsText(), r.text) << r.id << " " << r.value;
    }
}

TEST (LissoProcessor, FactoryPresetsSetTheirSixValuesAndNeverListen)
{
    struct Row { const char* name; float freq, width, amount, range, speed, mode; };
    const Row table[] = { { "Default", 7100, 0.9f, 58, 12, 60, 1 },        { "Gentle Female", 8200, 1.0f, 50, 9, 55, 2 },
                          { "Male Rap", 6200, 0.9f, 65, 12, 75, 1 },       { "Harsh Mic", 7500, 1.0f, 75, 15, 65, 1 },
                          { "Podcast Voice", 6500, 1.2f, 60, 10, 55, 2 },  { "Bright Pop", 9000, 1.0f, 55, 8, 60, 2 },
                          { "Whisper / ASMR", 7000, 1.4f, 45, 6, 30, 2 },  { "Hard Esses", 7000, 0.9f, 85, 18, 85, 1 },
                          { "Classic Broadband", 6500, 0.9f, 60, 8, 60, 0 } };
    LissoProcessor p;
    ASSERT_EQ (p.getNumPrograms(), 9);
    EXPECT_EQ (p.getProgramName (9), "");
    // Runs downwards so that "Default" is applied last, over the values of other presets, and is
    // the current name when the loop ends.
    for (int i = 8; i >= 0; --i)
    {
        const auto& r = table[i];
        // Alternates between 0 and 1 and is expected back unchanged, so a preset that wrote either
        // value to listen would fail on some row.
        const float listen = (float) (i % 2);
        setPlain (p, "listen", listen);
        // Mix, autoThr and link are moved off 100, 1 and 1 before the preset is chosen; otherwise
        // a preset that left them alone would pass too.
        setPlain (p, "mix", 40.0f);
        setPlain (p, "autoThr", 0.0f);
        setPlain (p, "link", 0.0f);
        p.setCurrentProgram (i);
        EXPECT_EQ (p.getProgramName (i), r.name);
        EXPECT_EQ (p.presets.currentName, r.name);
        for (const auto& [id, v] : { std::pair { "freq", r.freq }, { "width", r.width }, { "amount", r.amount },
                                     { "range", r.range }, { "speed", r.speed }, { "mode", r.mode },
                                     { "mix", 100.0f }, { "autoThr", 1.0f }, { "link", 1.0f }, { "listen", listen } })
            EXPECT_FLOAT_EQ (p.plainValue (id), v) << r.name << " " << id;
    }
    // Valid indices are 0 to 8. One past the end must still leave "Default" as the current name.
    p.setCurrentProgram (9);
    EXPECT_EQ (p.presets.currentName, "Default");
}

TEST (LissoProcessor, StateRoundTripsByteForByteAndRefusesOtherBlocks)
{
    LissoProcessor a;
    a.setCurrentProgram (8);
    // Edited after the preset is chosen, which would set width to 0.9 again. The restored name
    // must stay "Classic Broadband" although the width no longer matches that preset.
    setPlain (a, "width", 1.37f);
    setPlain (a, "listen", 1.0f);
    const auto saved = stateOf (a);

    LissoProcessor b;
    b.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (b.presets.currentName, "Classic Broadband");
    EXPECT_FLOAT_EQ (b.plainValue ("width"), 1.37f);
    EXPECT_FLOAT_EQ (b.plainValue ("mode"), 0.0f);
    EXPECT_EQ (stateOf (b), saved);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VYRLISSO");
    EXPECT_EQ (xml->getStringAttribute ("version"), "1.0.0");

    // A full copy with just the root tag changed, so a refusal can only come from the tag.
    auto foreign = std::make_unique<juce::XmlElement> (*xml);
    foreign->setTagName ("VYRNIMBRA");
    juce::MemoryBlock foreignBlock;
    juce::AudioProcessor::copyXmlToBinary (*foreign, foreignBlock);
    for (const juce::MemoryBlock* block : std::initializer_list<const juce::MemoryBlock*> { &foreignBlock, &saved })
    {
        LissoProcessor c;
        // Moved off the default of 12, so falling back to defaults on a bad block would show as a
        // change, just as a partial load would.
        setPlain (c, "range", 3.0f);
        const auto before = stateOf (c);
        // The foreign block is passed whole; the valid one is cut to half its bytes to stand for
        // damaged data.
        const int size = block == &saved ? (int) saved.getSize() / 2 : (int) block->getSize();
        c.setStateInformation (block->getData(), size);
        EXPECT_EQ (stateOf (c), before);
    }
}

TEST (LissoProcessor, TheCatalogCreatesTheRealModuleAndItReportsItsLookahead)
{
    const auto* entry = ModuleCatalog::findByType ("LISSO");
    ASSERT_NE (entry, nullptr);
    // The caller owns what createProcessor returns; p below is a plain view of the same object and
    // must not outlive it.
    std::unique_ptr<juce::AudioProcessor> created (entry->createProcessor());
    EXPECT_FALSE (rack_standin::isStandIn (created.get()));
    auto* p = dynamic_cast<LissoProcessor*> (created.get());
    ASSERT_NE (p, nullptr);

    // 48 kHz comes last on purpose: the processor stays prepared at that rate for the delay
    // measurement below.
    for (const auto& [rate, latency] : { std::pair { 44100.0, 44 }, { 96000.0, 96 }, { 48000.0, 48 } })
    {
        p->prepareToPlay (rate, 512);
        EXPECT_EQ (p->getLatencySamples(), latency) << rate;
    }

    // The reported latency is the measured one, through processBlock at the defaults.
    setPlain (*p, "range", 0.0f);
    // With range at 0 the engine is a pure delay, so the lag between noise and output is the
    // latency itself. The single block of 4096 is eight times the size given to prepareToPlay.
    const auto noise = vyr_test::whiteNoise (4096, 0.3f, 8);
    juce::AudioBuffer<float> buffer (2, 4096);
    buffer.copyFrom (0, 0, noise.data(), 4096);
    buffer.copyFrom (1, 0, noise.data(), 4096);
    juce::MidiBuffer midi;
    p->processBlock (buffer, midi);
    const std::vector<float> out (buffer.getReadPointer (1), buffer.getReadPointer (1) + 4096);
    EXPECT_EQ (vyr_test::bestLag (noise, out, 400), p->getLatencySamples());
}

TEST (LissoProcessor, ProcessesThroughCachedParametersWithoutAllocating)
{
    LissoProcessor p;
    p.prepareToPlay (48000.0, 512);
    // Full amount with the fixed threshold gives the lowest threshold, -50 dB in the engine's own
    // table, so the noise drives the reduction up to the range, left at its default of 12 dB.
    // These values are set after prepareToPlay and so must reach the engine without another
    // prepare.
    setPlain (p, "amount", 100.0f);
    setPlain (p, "autoThr", 0.0f);
    setPlain (p, "mode", 0.0f);
    setPlain (p, "mix", 50.0f);
    const auto esses = lisso_test::sibilantNoise (512 * 20, 48000.0, 0.2f, 4);
    juce::AudioBuffer<float> buffer (3, 512);
    juce::MidiBuffer midi;
    float lastOut = 0.0f, lastIn = 0.0f;
    for (int b = 0; b < 20; ++b)
    {
        // Refilled for every block because processBlock works in place. Channel 2 gets signal as
        // well, so that its clearing can be seen.
        for (int ch = 0; ch < 3; ++ch)
            buffer.copyFrom (ch, 0, esses.data() + b * 512, 512);
        // Starts after the copies and is read straight after processBlock, so the test's own work
        // stays out of the count.
        vyr_test::ScopedAllocationCounter counter;
        p.processBlock (buffer, midi);
        EXPECT_EQ (counter.getCount(), 0u);
        // The output lags by 48 of the 512 samples, so the two figures compare block levels, not
        // matching samples.
        lastIn = (float) vyr_test::rms (esses.data() + b * 512, 512);
        lastOut = (float) vyr_test::rms (buffer.getReadPointer (0), 512);
        EXPECT_EQ (buffer.getMagnitude (2, 0, 512), 0.0f);   // a channel beyond the buses is cleared
    }
    // WIDE at half mix: the gain lies between full reduction and none.
    const float gainDb = juce::Decibels::gainToDecibels (lastOut / lastIn);
    // Half dry plus half at -12 dB is 0.5 + 0.5 x 0.251 = 0.626, about -4.1 dB. Even an endless
    // reduction would leave the dry half at -6.02 dB, hence the lower limit of -6.1.
    EXPECT_LT (gainDb, -3.0f);
    EXPECT_GT (gainDb, -6.1f);
    EXPECT_GT (p.engine.currentReduction.load(), 11.0f);
    // Percent parameters arrive in the engine as fractions: 100 becomes 1.0 and 50 becomes 0.5.
    EXPECT_FLOAT_EQ (p.engine.amount, 1.0f);
    EXPECT_FLOAT_EQ (p.engine.mix, 0.5f);
    EXPECT_EQ (p.engine.mode, 0);
    EXPECT_FALSE (p.engine.autoThr);
}
