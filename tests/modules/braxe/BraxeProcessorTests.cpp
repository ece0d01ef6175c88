/*
 * Checks the drive module's processor from the host's side: creation through the catalog,
 * parameters and their texts, factory presets, block handling, bus layouts, saved state and editor
 * life. Parameters are set in plain units, and readSettings turns them into the fractions and
 * flags that the engine works with. Tests that compare audio run two processors with the same
 * settings and demand identical samples, so any state left over between blocks would show. Buses,
 * presets and other settings are mostly put in place before prepareToPlay, then audio is processed
 * in place.
 */
#include "kit/ValueText.h"
#include "modules/braxe/BraxeEditor.h"
#include "modules/braxe/BraxeProcessor.h"
#include "rack/ModuleCatalog.h"
#include "rack/ModuleStandIns.h"
#include "rack/RackProcessor.h"
#include "tests/AllocationCounter.h"
#include "tests/TestSignals.h"

#include <gtest/gtest.h>

using mod_braxe::BraxeProcessor;

namespace
{
// The value is in the parameter's own unit (percent, decibels, hertz or a choice index), not 0 to
// 1. The id must exist, because the lookup result is dereferenced unchecked.
void setPlain (BraxeProcessor& p, const juce::String& id, float plain)
{
    vyr::setParameterPlainValue (*p.parameters.getParameter (id), plain);
}

float plain (BraxeProcessor& p, const juce::String& id)
{
    return vyr::getParameterPlainValue (*p.parameters.getParameter (id));
}

// Formats a value without setting it, so the parameter keeps its state. The 64 is the longest text
// allowed.
juce::String textOf (BraxeProcessor& p, const juce::String& id, float plainValue)
{
    auto* parameter = p.parameters.getParameter (id);
    return parameter->getText (parameter->convertTo0to1 (plainValue), 64);
}

juce::AudioProcessor::BusesLayout layoutOf (juce::AudioChannelSet in, juce::AudioChannelSet out)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (in);
    l.outputBuses.add (out);
    return l;
}

// Both channels must have the same length. The buffer is sized from the left one, so a longer
// right channel would not fit and a shorter one would leave its tail unset.
juce::AudioBuffer<float> stereoOf (const std::vector<float>& left, const std::vector<float>& right)
{
    juce::AudioBuffer<float> buffer (2, (int) left.size());
    buffer.copyFrom (0, 0, left.data(), (int) left.size());
    buffer.copyFrom (1, 0, right.data(), (int) right.size());
    return buffer;
}
} // namespace

TEST (BraxeProcessor, CatalogCreatesTheRealDriveWithTheLatencyOf48kAnd512)
{
    const auto* entry = ModuleCatalog::findByType ("BRAXE");
    ASSERT_NE (entry, nullptr);
    // The catalog hands over a raw pointer, and the caller owns it.
    std::unique_ptr<juce::AudioProcessor> processor (entry->createProcessor());
    EXPECT_FALSE (rack_standin::isStandIn (processor.get()));
    auto* braxe = dynamic_cast<BraxeProcessor*> (processor.get());
    ASSERT_NE (braxe, nullptr);
    EXPECT_EQ (braxe->getName(), "VYR-BRAXE");
    EXPECT_EQ (braxe->getStateTag(), "VYRBRAXE");
    EXPECT_EQ (braxe->getParameters().size(), 21);
    EXPECT_DOUBLE_EQ (braxe->getTailLengthSeconds(), 0.05);
    EXPECT_FALSE (braxe->acceptsMidi() || braxe->producesMidi() || braxe->supportsMPE());

    // Before any prepare: the engine's latency for 48 kHz / 512.
    EXPECT_EQ (braxe->getLatencySamples(), 38);
    EXPECT_EQ (braxe->engine.getMaxBlockSize(), 512);
    braxe->prepareToPlay (96000.0, 4096);
    // The engine's block size is the host's, limited to 64..2048: 4096 becomes 2048 and, further
    // down, 16 becomes 64. Longer host blocks are split by processBlock.
    EXPECT_EQ (braxe->engine.getMaxBlockSize(), 2048);
    EXPECT_EQ (braxe->getLatencySamples(), braxe->engine.latencySamples);
    braxe->prepareToPlay (44100.0, 16);
    EXPECT_EQ (braxe->engine.getMaxBlockSize(), 64);
}

TEST (BraxeProcessor, ReadSettingsConvertsEveryParameterAndRoundsRouting)
{
    BraxeProcessor braxe;
    auto s = braxe.readSettings();
    EXPECT_TRUE (s.stageA.on);
    EXPECT_FALSE (s.stageB.on);
    EXPECT_EQ (s.stageA.type, mod_braxe::tube);
    EXPECT_EQ (s.stageB.type, mod_braxe::tape);
    // Percent parameters reach the engine as fractions, so 35 % arrives as 0.35. Tone keeps its
    // sign: -35 becomes -0.35 below.
    EXPECT_FLOAT_EQ (s.stageA.drive, 0.35f);
    EXPECT_FLOAT_EQ (s.stageB.shape, 0.4f);
    EXPECT_FLOAT_EQ (s.dynamic, 0.3f);
    EXPECT_FLOAT_EQ (s.lowCutHz, 80.0f);
    EXPECT_FLOAT_EQ (s.highCutHz, 20000.0f);
    EXPECT_FALSE (s.parallel);
    EXPECT_TRUE (s.vocalSafe && s.autoGain);

    setPlain (braxe, "routing", 1.0f);
    setPlain (braxe, "b_type", 6.0f);
    setPlain (braxe, "a_tone", -35.0f);
    setPlain (braxe, "input", -6.5f);
    s = braxe.readSettings();
    EXPECT_TRUE (s.parallel);
    EXPECT_EQ (s.stageB.type, mod_braxe::crush);
    EXPECT_FLOAT_EQ (s.stageA.tone, -0.35f);
    EXPECT_FLOAT_EQ (s.inputDb, -6.5f);

    // The raw value is compared after rounding: only index 1 is parallel.
    auto* routing = braxe.parameters.getRawParameterValue ("routing");
    // Rounding gives 0.4 -> 0, 0.6 -> 1 and 1.4 -> 1. A plain cast to int would turn 0.6 into
    // serial, and a comparison with exactly 1 would miss both last cases.
    for (const auto& [raw, parallel] : { std::pair { 0.4f, false }, { 0.6f, true }, { 1.4f, true } })
    {
        routing->store (raw);
        EXPECT_EQ (braxe.readSettings().parallel, parallel) << raw;
    }
}

TEST (BraxeProcessor, ValueTexts)
{
    BraxeProcessor braxe;
    const auto minus = vyr::minusSign();
    // Frequencies keep three significant digits in kilohertz (20.0 but 6.00). Signs are chosen
    // after rounding, so a tone of 0.4 reads 0 and not +0. Negative values carry the typographic
    // minus sign, not a hyphen.
    const struct
    {
        const char* id;
        float value;
        juce::String text;
    } cases[] = {
        { "highcut", 20000.0f, "20.0 kHz" }, { "highcut", 6000.0f, "6.00 kHz" }, { "lowcut", 80.0f, "80 Hz" },
        { "input", 0.0f, "0.0 dB" },         { "output", 5.1f, "+5.1 dB" },      { "input", -24.0f, minus + "24.0 dB" },
        { "a_drive", 35.0f, "35 %" },        { "b_tone", -12.0f, minus + "12" }, { "a_tone", 0.4f, "0" },
        { "a_type", 6.0f, "CRUSH" },         { "routing", 1.0f, "PARALLEL" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (textOf (braxe, c.id, c.value), c.text) << c.id << " " << c.value;
}

TEST (BraxeProcessor, FactoryPresetsSetInputAndOutputAndRestoreSafeAndAutoGain)
{
    BraxeProcessor braxe;
    ASSERT_EQ (braxe.getNumPrograms(), 15);
    EXPECT_EQ (braxe.getProgramName (1), "MORVATH - ORVEN");
    EXPECT_EQ (braxe.getProgramName (14), "Subtle Saturation");
    EXPECT_EQ (braxe.getProgramName (15), "");

    // Move the three parameters away from what the preset should give. Otherwise a preset that
    // forgot to set them would still pass.
    setPlain (braxe, "input", 7.0f);
    setPlain (braxe, "vocalsafe", 0.0f);
    setPlain (braxe, "autogain", 0.0f);
    braxe.setCurrentProgram (1);
    EXPECT_FLOAT_EQ (plain (braxe, "output"), 5.1f);
    EXPECT_FLOAT_EQ (plain (braxe, "input"), 0.0f);
    EXPECT_FLOAT_EQ (plain (braxe, "a_drive"), 77.0f);
    EXPECT_FLOAT_EQ (plain (braxe, "b_drive"), 51.1f);
    EXPECT_EQ (plain (braxe, "b_on"), 1.0f);
    EXPECT_EQ (plain (braxe, "vocalsafe"), 1.0f);
    EXPECT_EQ (plain (braxe, "autogain"), 1.0f);

    braxe.setCurrentProgram (12); // "Folded Robot"
    EXPECT_TRUE (braxe.readSettings().parallel);
    EXPECT_EQ (braxe.readSettings().stageB.type, mod_braxe::crush);
    // One past the last program and a negative index are both ignored, and the current preset
    // stays loaded.
    for (int outside : { 15, -1 })
    {
        braxe.setCurrentProgram (outside);
        EXPECT_EQ (braxe.presets.currentName, "Folded Robot");
    }

    // Every factory preset drives noise to a finite, audible output.
    const auto noise = vyr_test::whiteNoise (9600, 0.2f, 5);
    for (int program = 0; program < 15; ++program)
    {
        // A fresh processor for each program keeps filter and gain state of one preset out of the
        // next.
        BraxeProcessor p;
        p.setCurrentProgram (program);
        p.prepareToPlay (48000.0, 512);
        auto buffer = stereoOf (noise, noise);
        juce::MidiBuffer midi;
        for (int start = 0; start < 9600; start += 480)
        {
            // A view on the shared memory, not a copy: processing the piece writes the result into
            // the large buffer, which is measured afterwards.
            juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), 2, start, 480);
            p.processBlock (piece, midi);
        }
        for (int i = 0; i < 9600; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (0, i))) << program;
        // Only the second half is measured, so the latency and the settling at the start do not
        // weigh on the level.
        const double db = vyr_test::rmsDb (buffer.getReadPointer (0, 4800), 4800);
        EXPECT_GT (db, -40.0) << p.getProgramName (program);
        EXPECT_LT (db, 6.0) << p.getProgramName (program);
    }
}

TEST (BraxeProcessor, LongHostBlocksAreSplitIntoPreparedPieces)
{
    // The channels carry different signals, so swapping or mixing them up would show as well.
    const auto left = vyr_test::whiteNoise (5000, 0.3f, 6), right = vyr_test::sine (220.0, 48000.0, 5000);
    BraxeProcessor whole, pieces;
    // Both are set up alike and prepared for 2048, so the only difference left is who cuts the
    // 5000 samples: the processor or the test.
    for (auto* p : { &whole, &pieces })
    {
        setPlain (*p, "b_on", 1.0f);
        p->prepareToPlay (48000.0, 2048);
    }
    auto a = stereoOf (left, right), b = stereoOf (left, right);
    juce::MidiBuffer midi;
    whole.processBlock (a, midi);
    // 2048 + 2048 + 904 = 5000, the cut the processor has to make itself. Any other cut could move
    // block-rate updates and break the exact equality below.
    for (const auto& [start, length] : { std::pair { 0, 2048 }, { 2048, 2048 }, { 4096, 904 } })
    {
        juce::AudioBuffer<float> piece (b.getArrayOfWritePointers(), 2, start, length);
        pieces.processBlock (piece, midi);
    }
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 5000; ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << ch << " " << i;
}

TEST (BraxeProcessor, BusLayoutsAndMonoInDrivesBothChannels)
{
    BraxeProcessor braxe;
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    EXPECT_TRUE (braxe.checkBusesLayoutSupported (layoutOf (stereo, stereo)));
    EXPECT_TRUE (braxe.checkBusesLayoutSupported (layoutOf (mono, mono)));
    EXPECT_TRUE (braxe.checkBusesLayoutSupported (layoutOf (mono, stereo)));
    EXPECT_FALSE (braxe.checkBusesLayoutSupported (layoutOf (stereo, mono)));

    const auto input = vyr_test::whiteNoise (2048, 0.3f, 7);
    BraxeProcessor upmix, reference;
    // The layout has to be set before prepareToPlay, which is where the engine learns its channel
    // count: two here, although only one channel comes in.
    ASSERT_TRUE (upmix.setBusesLayout (layoutOf (mono, stereo)));
    upmix.prepareToPlay (48000.0, 512);
    reference.prepareToPlay (48000.0, 512);
    EXPECT_EQ (upmix.engine.getNumChannels(), 2);
    // With a mono input the second channel of the host's buffer holds no signal. The 0.9 stands
    // for such leftovers, and it must be overwritten by the first channel before the drive sees
    // it.
    auto a = stereoOf (input, std::vector<float> (2048, 0.9f)), b = stereoOf (input, input);
    juce::MidiBuffer midi;
    // 2048 samples against a prepared 512, so copying the mono input also has to work when the
    // block is split.
    upmix.processBlock (a, midi);
    reference.processBlock (b, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 2048; ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << ch << " " << i;
}

TEST (BraxeProcessor, ProcessBlockDoesNotAllocateAloneOrInARack)
{
    {
        // Proves first that the counter sees allocations; a broken counter would let the zero
        // checks below pass. The random index and the volatile read keep the compiler from
        // removing the vector.
        vyr_test::ScopedAllocationCounter probe;
        std::vector<float> v (64, 1.0f);
        volatile float sink = v[(size_t) juce::Random::getSystemRandom().nextInt (64)];
        (void) sink;
        ASSERT_GT (probe.getCount(), 0u);
    }

    BraxeProcessor braxe;
    setPlain (braxe, "b_on", 1.0f);
    braxe.prepareToPlay (48000.0, 512);
    const auto input = vyr_test::whiteNoise (3000, 0.3f, 8);
    juce::AudioBuffer<float> buffer (2, 3000);
    juce::MidiBuffer midi;
    std::size_t allocations = 0;
    for (int block = 0; block < 40; ++block)
    {
        // The refill and the parameter change stay ahead of the counter, so only processBlock is
        // counted.
        buffer.copyFrom (0, 0, input.data(), 3000);
        buffer.copyFrom (1, 0, input.data(), 3000);
        if (block == 20)
            setPlain (braxe, "a_drive", 90.0f); // a new auto-gain model on the audio thread
        vyr_test::ScopedAllocationCounter counter;
        braxe.processBlock (buffer, midi); // longer than prepared: split
        // Read the count while the counter is still alive; it goes out of scope at the end of each
        // pass.
        allocations += counter.getCount();
    }
    EXPECT_EQ (allocations, 0u);

    RackProcessor rack;
    rack.prepareToPlay (48000.0, 512);
    // The slot is added to a rack that is already prepared, so the chain has to prepare the new
    // module itself and report its latency.
    ASSERT_TRUE (rack.getChain().addSlot ("BRAXE"));
    EXPECT_EQ (rack.getLatencySamples(), 38);
    juce::AudioBuffer<float> rackBuffer (2, 512);
    allocations = 0;
    for (int block = 0; block < 20; ++block)
    {
        rackBuffer.copyFrom (0, 0, input.data(), 512);
        rackBuffer.copyFrom (1, 0, input.data(), 512);
        // This counts the whole path through the rack, so an allocation in the chain around the
        // module fails the test as well.
        vyr_test::ScopedAllocationCounter counter;
        rack.processBlock (rackBuffer, midi);
        allocations += counter.getCount();
    }
    EXPECT_EQ (allocations, 0u);
}

TEST (BraxeProcessor, StateRoundTripsByteForByte)
{
    BraxeProcessor source;
    source.setCurrentProgram (5);
    // An edit on top of the preset: the state has to carry both the preset's name and the changed
    // value, and restoring must not reload the preset over the edit.
    setPlain (source, "input", -3.2f);
    juce::MemoryBlock state;
    source.getStateInformation (state);

    BraxeProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (restored.presets.currentName, "Trap Distort");
    EXPECT_NEAR (plain (restored, "input"), -3.2f, 1.0e-4f);
    juce::MemoryBlock again;
    restored.getStateInformation (again);
    // MemoryBlock compares size and bytes. A value that shifted on reading, or entries written in
    // another order, would fail here even if the parameters looked equal.
    EXPECT_EQ (again, state);
}

TEST (BraxeProcessor, EditorOpensWithItsHeaderAndCloses)
{
    BraxeProcessor braxe;
    // Opening repeatedly shows that closing leaves the processor ready to create a new editor.
    for (int i = 0; i < 3; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (braxe.createEditorIfNeeded());
        auto* shell = dynamic_cast<mod_braxe::BraxeEditor*> (editor.get());
        ASSERT_NE (shell, nullptr);
        EXPECT_EQ (shell->getBraxeContent().getWidth(), 1100);
        // Must come before the unique_ptr deletes the editor at the end of the pass. The processor
        // remembers its active editor, and without this call createEditorIfNeeded would return the
        // deleted one next time.
        braxe.editorBeingDeleted (editor.get());
    }
}
