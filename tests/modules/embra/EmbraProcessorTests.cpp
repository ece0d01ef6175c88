// The optical compressor as a module: parameters and their texts, presets, buses, latency as the
// host and the rack see it, long host blocks, the state block, no allocation, and its editor.

#include "modules/embra/EmbraEditor.h"
#include "modules/embra/EmbraProcessor.h"
#include "rack/RackProcessor.h"
#include "tests/AllocationCounter.h"
#include "tests/TestSignals.h"

#include "kit/Theme.h"

#include <gtest/gtest.h>

using mod_embra::EmbraProcessor;

namespace
{
// Maps the plain value to 0..1 and sets it through the host-notifying call. A failed ASSERT
// returns only from this helper, so a wrong id is recorded as a failure while the calling test
// runs on.
void setPlain (EmbraProcessor& p, const juce::String& id, float plain)
{
    auto* parameter = p.parameters.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

float plainOf (EmbraProcessor& p, const juce::String& id)
{
    return vyr::getParameterPlainValue (*p.parameters.getParameter (id));
}

juce::MemoryBlock stateOf (juce::AudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

juce::AudioProcessor::BusesLayout layout (juce::AudioChannelSet in, juce::AudioChannelSet out)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (in);
    l.outputBuses.add (out);
    return l;
}
} // namespace

TEST (EmbraProcessor, HasItsNineParametersWithRangesDefaultsAndTexts)
{
    EmbraProcessor p;
    EXPECT_EQ (p.getName(), "VYR-EMBRA");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());

    struct Row
    {
        const char* id;
        const char* name;
        float low, high, step, fallback;
    };
    // Rows follow the order in which the processor lists its parameters, since the loop pairs them
    // by index; moving a parameter fails here even when its id and range are intact.
    const Row rows[] = {
        { "press", "Press", 0.0f, 100.0f, 0.1f, 45.0f },       { "makeup", "Makeup", 0.0f, 24.0f, 0.1f, 6.0f },
        { "character", "Character", 0.0f, 2.0f, 1.0f, 0.0f },  { "warmth", "Warmth", 0.0f, 100.0f, 0.1f, 30.0f },
        { "tone", "Tone", -5.0f, 5.0f, 1.0f, 0.0f },           { "mix", "Mix", 0.0f, 100.0f, 0.1f, 100.0f },
        { "output", "Output", -12.0f, 12.0f, 0.1f, 0.0f },     { "hpf", "Vocal HPF 80 Hz", 0.0f, 1.0f, 1.0f, 1.0f },
        { "view", "Meter View", 0.0f, 2.0f, 1.0f, 1.0f },
    };
    ASSERT_EQ (p.getParameters().size(), 9);
    for (int i = 0; i < 9; ++i)
    {
        const auto& r = rows[i];
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p.getParameters()[i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), r.id);
        EXPECT_EQ (parameter->getName (100), r.name);
        EXPECT_EQ (parameter->getVersionHint(), 1);
        const auto& range = parameter->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, r.low) << r.id;
        EXPECT_FLOAT_EQ (range.end, r.high) << r.id;
        EXPECT_FLOAT_EQ (range.interval, r.step) << r.id;
        EXPECT_FLOAT_EQ (plainOf (p, r.id), r.fallback) << r.id;
    }

    struct Text
    {
        const char* id;
        float value;
        const char* text;
    };
    // The awkward cases are here: 45.3 loses its decimal, and -0.04 must read 0.0 with no sign.
    // The literals with hex escapes are split before the digit because an escape takes in every
    // hex digit that follows, so \x92 and 3 in one literal would read as one escape.
    const Text texts[] = {
        { "press", 45.3f, "45" },        { "makeup", 6.0f, "+6.0 dB" },   { "makeup", 0.0f, "0.0 dB" },
        { "output", -0.04f, "0.0 dB" },  { "output", -3.5f, "\xe2\x88\x92" "3.5 dB" },
        { "warmth", 30.0f, "30 %" },     { "mix", 45.0f, "45 %" },        { "tone", 2.0f, "BRIGHT +2" },
        { "tone", -2.0f, "DARK \xe2\x88\x92" "2" }, { "tone", 0.0f, "FLAT" }, { "character", 2.0f, "LIMIT" },
        { "view", 0.0f, "IN" },
    };
    for (const auto& t : texts)
    {
        auto* parameter = p.parameters.getParameter (t.id);
        EXPECT_EQ (parameter->getText (parameter->convertTo0to1 (t.value), 0), juce::String::fromUTF8 (t.text))
            << t.id << " " << t.value;
    }
}

TEST (EmbraProcessor, AcceptsOnlyMatchingMonoOrStereoBuses)
{
    using S = juce::AudioChannelSet;
    struct Case
    {
        S in, out;
        bool ok;
    };
    const Case cases[] = { { S::stereo(), S::stereo(), true },  { S::mono(), S::mono(), true },
                           { S::mono(), S::stereo(), false },   { S::stereo(), S::mono(), false },
                           { S::disabled(), S::stereo(), false }, { S::create5point1(), S::create5point1(), false } };
    EmbraProcessor p;
    EXPECT_EQ (p.getBusCount (true), 1);
    // Only asks whether each layout would be accepted and applies none, so the cases do not affect
    // one another.
    for (const auto& c : cases)
        EXPECT_EQ (p.checkBusesLayoutSupported (layout (c.in, c.out)), c.ok) << c.in.getDescription() << " / " << c.out.getDescription();
}

TEST (EmbraProcessor, TenFactoryPresetsAndParallelCrush)
{
    EmbraProcessor p;
    const juce::StringArray names { "Default", "Smooth Pop Vocal", "Rap Upfront", "R&B Silk", "Podcast Leveler",
                                    "Gentle Glue", "Punchy Trap", "Brick Limit", "Parallel Crush", "Warm Vintage" };
    ASSERT_EQ (p.getNumPrograms(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (p.getProgramName (i), names[i]);
    EXPECT_EQ (p.getProgramName (10), "");

    // Moved off their defaults first, or the checks below would pass whether or not the preset
    // touched them: output and view must survive the change, while hpf, switched off here, must
    // come back on.
    setPlain (p, "output", -4.5f);
    setPlain (p, "view", 2.0f);
    setPlain (p, "hpf", 0.0f);
    p.setCurrentProgram (8);
    EXPECT_EQ (p.presets.currentName, "Parallel Crush");
    EXPECT_FLOAT_EQ (plainOf (p, "mix"), 45.0f);
    EXPECT_FLOAT_EQ (plainOf (p, "press"), 85.0f);
    EXPECT_EQ (plainOf (p, "character"), 1.0f);
    EXPECT_EQ (plainOf (p, "hpf"), 1.0f);
    EXPECT_FLOAT_EQ (plainOf (p, "output"), -4.5f);
    EXPECT_EQ (plainOf (p, "view"), 2.0f);

    p.setCurrentProgram (3);
    EXPECT_FLOAT_EQ (plainOf (p, "tone"), -1.0f);
    EXPECT_FLOAT_EQ (plainOf (p, "makeup"), 6.5f);

    // Ten presets make 0 to 9 valid, so 10 and -1 lie just outside. Comparing the whole state
    // shows that neither changes a value or the stored preset name.
    const auto before = stateOf (p);
    p.setCurrentProgram (10);
    p.setCurrentProgram (-1);
    EXPECT_EQ (stateOf (p), before);
}

TEST (EmbraProcessor, ReportsTheOversamplerLatencyFreshAndAfterPrepare)
{
    EmbraProcessor p;
    EXPECT_EQ (p.getLatencySamples(), 38);
    p.prepareToPlay (44100.0, 256);
    EXPECT_EQ (p.getLatencySamples(), 38);

    RackProcessor rack;
    rack.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (rack.getChain().addSlot ("EMBRA"));
    ASSERT_NE (dynamic_cast<EmbraProcessor*> (rack.getChain().getSlots()[0]->processor.get()), nullptr);
    EXPECT_EQ (rack.getLatencySamples(), 38);
}

TEST (EmbraProcessor, AHostBlockLongerThanPreparedRunsInPiecesWithTheSameResult)
{
    const auto input = vyr_test::glottalVowel (vyr_test::steadyPitch (200.0, 48000.0, 0.5), 48000.0, 0.7f);
    // Runs the same input through a fresh processor prepared for 512 samples, with the host block
    // size as the only difference. The left channel is returned; samples after the last whole host
    // block stay zero.
    const auto run = [&] (int hostBlock)
    {
        EmbraProcessor p;
        // Chosen before preparing, so no parameter moves once audio runs and a ramp cannot depend
        // on where the blocks are cut.
        p.setCurrentProgram (6);
        p.prepareToPlay (48000.0, 512);
        std::vector<float> out (input.size());
        juce::AudioBuffer<float> buffer (2, hostBlock);
        juce::MidiBuffer midi;
        for (size_t start = 0; start + (size_t) hostBlock <= input.size(); start += (size_t) hostBlock)
        {
            buffer.copyFrom (0, 0, input.data() + start, hostBlock);
            buffer.copyFrom (1, 0, input.data() + start, hostBlock);
            // Placed after the buffer copies and read straight after processBlock, so only the
            // processing is counted. The first block counts too, which rules out buffers made on
            // first use, also for 2048 samples after preparing for 512.
            const vyr_test::ScopedAllocationCounter counter;
            p.processBlock (buffer, midi);
            EXPECT_EQ (counter.getCount(), 0u);
            std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + hostBlock, out.data() + start);
        }
        return out;
    };

    // 2048 = four prepared blocks, with unchanged parameters in each.
    const auto four = run (512), one = run (2048);
    // Half a second is 24000 samples: the 2048 run fills 11 blocks, 22528 samples, and the 512 run
    // fills 46, 23552. Only the part both have processed is compared.
    const size_t compared = (input.size() / 2048) * 2048;
    for (size_t i = 0; i < compared; ++i)
        ASSERT_EQ (one[i], four[i]) << i;
}

TEST (EmbraProcessor, MonoBusesProcessTheOneChannel)
{
    EmbraProcessor p;
    ASSERT_TRUE (p.setBusesLayout (layout (juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono())));
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (1, 512);
    juce::MidiBuffer midi;
    // One second is 48000 samples and the loop reads 90 * 512 = 46080, so it stays inside.
    const auto tone = vyr_test::sine (1000.0, 48000.0, 48000, 0.9f);
    float lastRms = 0.0f;
    for (int b = 0; b < 90; ++b)
    {
        buffer.copyFrom (0, 0, tone.data() + b * 512, 512);
        p.processBlock (buffer, midi);
        lastRms = buffer.getRMSLevel (0, 0, 512);
    }
    // Two opposite checks: reduction above 5 shows that the compressor works on one channel, and
    // the level of the last block shows that it did not simply go silent.
    EXPECT_GT (p.engine.gainReductionPeak.load(), 5.0f);
    EXPECT_GT (lastRms, 0.05f);
}

TEST (EmbraProcessor, StateComesBackByteForByteAndAnotherTagIsIgnored)
{
    EmbraProcessor p;
    p.setCurrentProgram (9);
    setPlain (p, "output", 2.0f);
    const auto block = stateOf (p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VYREMBRA");
    EXPECT_EQ (xml->getStringAttribute ("preset"), "Warm Vintage");
    EXPECT_EQ (xml->getStringAttribute ("version"), "1.0.0");

    EmbraProcessor restored;
    restored.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (stateOf (restored), block);

    // Changing the preset as well as the tag gives the test its force: with the tag alone changed,
    // a block accepted by mistake would restore the same settings and the comparison would still
    // pass.
    auto other = *xml;
    other.setTagName ("VYRLEVRA");
    other.setAttribute ("preset", "Nope");
    juce::MemoryBlock otherBlock;
    juce::AudioProcessor::copyXmlToBinary (other, otherBlock);
    restored.setStateInformation (otherBlock.getData(), (int) otherBlock.getSize());
    EXPECT_EQ (stateOf (restored), block);
}

TEST (EmbraEditor, OpensWithTheControlsDrawsAndClosesCleanly)
{
    // The theme is shared outside the processor; fixing it here keeps the colour comparison
    // independent of what ran before.
    vyr::lightTheme = false;
    EmbraProcessor p;
    for (int i = 0; i < 20; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
        auto* embraEditor = dynamic_cast<mod_embra::EmbraEditor*> (editor.get());
        ASSERT_NE (embraEditor, nullptr);
        // Becomes null when the component is deleted, which lets the end of the round prove that
        // the content went with its editor.
        juce::Component::SafePointer<juce::Component> content (embraEditor->getModuleContent());
        auto& c = embraEditor->getEmbraContent();
        EXPECT_EQ (c.pressKnob.getBounds(), juce::Rectangle<int> (77, 132, 196, 246));
        EXPECT_EQ (c.makeupKnob.getValueText(), "+6.0 dB");
        EXPECT_EQ (c.header.presetBox.presetName, "Default");
        c.header.nextButton.onClick();
        EXPECT_EQ (c.header.presetBox.presetName, "Smooth Pop Vocal");

        if (i == 0)
        {
            const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
            const auto background = vyr::paletteColour (10);
            int lit = 0;
            for (int x = 0; x < image.getWidth(); x += 2)
                lit += image.getPixelAt (x, 250) != background ? 1 : 0;
            EXPECT_GT (lit, 100);
        }
        embraEditor->runTimerOnce();
        // Has to come before the editor is destroyed: the processor forgets its active editor
        // here, and createEditorIfNeeded would otherwise hand back the old pointer in the next
        // round.
        p.editorBeingDeleted (editor.get());
        editor.reset();
        ASSERT_EQ (content, nullptr);
        // Back to preset 0, because each round starts by expecting Default and +6.0 dB.
        p.setCurrentProgram (0);
    }
}
