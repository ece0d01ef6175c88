/*
 * Checks the processor without a window: default state, conversion of parameters to engine
 * settings, value texts, presets, bus layouts, audio processing and saved state. Parameters are
 * set in plain units through setPlain, and results are read from readSettings, the processed
 * buffer or the engine's atomics. Audio tests prepare the processor before processing, except the
 * one that shows a fresh instance already works. Exact comparisons are used where two paths must
 * do the same arithmetic, and loose level limits where only the effect's presence matters.
 */
#include "kit/ValueText.h"
#include "modules/twina/TwinaEditor.h"
#include "modules/twina/TwinaProcessor.h"
#include "rack/ModuleCatalog.h"
#include "rack/ModuleStandIns.h"
#include "rack/RackProcessor.h"
#include "tests/AllocationCounter.h"
#include "tests/TestSignals.h"

#include <gtest/gtest.h>

using mod_twina::TwinaProcessor;

namespace
{
// Takes the value in the parameter's own units, such as percent, milliseconds or a choice index,
// not the 0 to 1 range hosts use. The id must exist, because the pointer from getParameter is
// dereferenced without a check.
void setPlain (TwinaProcessor& p, const juce::String& id, float plain)
{
    vyr::setParameterPlainValue (*p.parameters.getParameter (id), plain);
}

float plain (TwinaProcessor& p, const juce::String& id)
{
    return vyr::getParameterPlainValue (*p.parameters.getParameter (id));
}

// Formats a value without storing it, so a whole table of texts can run on one processor. getText
// expects a normalised value, hence the conversion first; 64 is the length limit passed to it.
juce::String textOf (TwinaProcessor& p, const juce::String& id, float plainValue)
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
} // namespace

TEST (TwinaProcessor, CatalogCreatesTheRealDoubler)
{
    const auto* entry = ModuleCatalog::findByType ("TWINA");
    ASSERT_NE (entry, nullptr);
    std::unique_ptr<juce::AudioProcessor> processor (entry->createProcessor());
    EXPECT_FALSE (rack_standin::isStandIn (processor.get()));
    auto* twina = dynamic_cast<TwinaProcessor*> (processor.get());
    ASSERT_NE (twina, nullptr);
    EXPECT_EQ (twina->getName(), "VYR-TWINA");
    EXPECT_EQ (twina->getStateTag(), "VYRTWINA");
    EXPECT_EQ (twina->getParameters().size(), 19);
    EXPECT_DOUBLE_EQ (twina->getTailLengthSeconds(), 0.2);
    EXPECT_FALSE (twina->acceptsMidi());
    EXPECT_TRUE (twina->hasEditor());
}

TEST (TwinaProcessor, AFreshProcessorDoublesAt48kInStereoWithNoLatency)
{
    TwinaProcessor twina;
    EXPECT_EQ (twina.engine.getSampleRate(), 48000.0);
    EXPECT_EQ (twina.engine.getNumChannels(), 2);
    EXPECT_EQ (twina.getLatencySamples(), 0);

    const auto input = vyr_test::whiteNoise (4800, 0.3f, 11);
    juce::AudioBuffer<float> buffer (2, 4800);
    buffer.copyFrom (0, 0, input.data(), 4800);
    buffer.copyFrom (1, 0, input.data(), 4800);
    juce::MidiBuffer midi;
    // Runs with no prepareToPlay before it, so the constructor alone must leave the engine ready
    // at 48 kHz with two channels.
    twina.processBlock (buffer, midi);
    // Default: dry 100 % plus the clones, which spread the mono input into a stereo image.
    std::vector<float> side (4800);
    for (int i = 0; i < 4800; ++i)
        side[(size_t) i] = buffer.getSample (0, i) - buffer.getSample (1, i);
    // Both channels receive the same noise, so the dry part cancels in left minus right and what
    // remains comes from the clones. It has to lie no more than 20 dB below the input.
    EXPECT_GT (vyr_test::rmsDb (side.data(), 4800), vyr_test::rmsDb (input.data(), 4800) - 20.0);
    // With dry at 100 % the clones add to the original, so the left channel must end up louder
    // than the input.
    EXPECT_GT (vyr_test::rmsDb (buffer.getReadPointer (0), 4800), vyr_test::rmsDb (input.data(), 4800));
}

TEST (TwinaProcessor, ReadSettingsConvertsEveryParameter)
{
    TwinaProcessor twina;
    auto s = twina.readSettings();
    EXPECT_EQ (s.mode, 1);
    EXPECT_EQ (s.voices, 4);
    // Percentages reach the engine as fractions, so 85 % becomes 0.85, while timing stays in
    // milliseconds. Tone is scaled the same way and keeps its sign: -40 becomes -0.4.
    EXPECT_FLOAT_EQ (s.spread, 0.85f);
    EXPECT_FLOAT_EQ (s.timing, 21.0f);
    EXPECT_TRUE (s.keepCenter && s.softS && ! s.octave && ! s.muteOriginal);

    const std::pair<float, int> voices[] = { { 0.0f, 2 }, { 1.0f, 4 }, { 2.0f, 6 } };
    for (const auto& [index, count] : voices)
    {
        setPlain (twina, "voices", index);
        EXPECT_EQ (twina.readSettings().voices, count);
    }
    setPlain (twina, "tone", -40.0f);
    setPlain (twina, "mute5", 1.0f);
    setPlain (twina, "muteorig", 1.0f);
    s = twina.readSettings();
    EXPECT_FLOAT_EQ (s.tone, -0.4f);
    // The mute array counts from 0, so "mute5" lands in element 4. The neighbour is checked too,
    // to catch an index that is off by one.
    EXPECT_TRUE (s.mute[4]);
    EXPECT_FALSE (s.mute[3]);
    EXPECT_TRUE (s.muteOriginal);
}

TEST (TwinaProcessor, ValueTexts)
{
    TwinaProcessor twina;
    const auto minus = vyr::minusSign();
    const struct
    {
        const char* id;
        float value;
        juce::String text;
    } cases[] = {
        { "tone", -0.4f, "0" },         { "tone", -12.0f, minus + "12" },  { "tone", 12.0f, "+12" },
        { "timing", 5.0f, "2-5 ms" },   { "timing", 21.0f, "9-21 ms" },    { "timing", 60.0f, "26-60 ms" },
        { "detune", 0.0f, juce::String (juce::CharPointer_UTF8 ("\xc2\xb1 0 c")) },
        { "detune", 8.0f, juce::String (juce::CharPointer_UTF8 ("\xc2\xb1 8 c")) },
        { "spread", 85.0f, "85 %" },    { "mode", 0.0f, "MONO" },          { "voices", 2.0f, "6" },
    };
    // Tone shows its sign only after rounding, so -0.4 reads as a plain 0. Timing prints a range
    // whose upper end is the value itself, so 21 reads "9-21 ms". The failure message names the id
    // and value, as all the rows share this one check.
    for (const auto& c : cases)
        EXPECT_EQ (textOf (twina, c.id, c.value), c.text) << c.id << " " << c.value;
}

TEST (TwinaProcessor, FactoryPresetsSetTheirColumnsAndKeepDryAndMutes)
{
    TwinaProcessor twina;
    ASSERT_EQ (twina.getNumPrograms(), 10);
    EXPECT_EQ (twina.getProgramName (6), "Mono Thicken");
    // An index outside 0 to 9 gives an empty name on either side of the range.
    EXPECT_EQ (twina.getProgramName (10), "");
    EXPECT_EQ (twina.getProgramName (-1), "");

    // All three values differ from their defaults, so a preset that wrote them, even back to the
    // default, would be noticed in the loop over the ten programs.
    setPlain (twina, "dry", 37.0f);
    setPlain (twina, "mute3", 1.0f);
    setPlain (twina, "muteorig", 1.0f);
    twina.setCurrentProgram (6);
    EXPECT_EQ (twina.presets.currentName, "Mono Thicken");
    const auto s = twina.readSettings();
    EXPECT_EQ (s.mode, 0);
    EXPECT_EQ (s.voices, 4);
    EXPECT_FLOAT_EQ (s.spread, 0.0f);
    EXPECT_FALSE (s.keepCenter);
    for (int program = 0; program < 10; ++program)
    {
        twina.setCurrentProgram (program);
        EXPECT_FLOAT_EQ (plain (twina, "dry"), 37.0f) << program;
        EXPECT_EQ (plain (twina, "mute3"), 1.0f) << program;
        EXPECT_EQ (plain (twina, "muteorig"), 1.0f) << program;
    }

    twina.setCurrentProgram (2); // "Wide Chorus": six voices
    EXPECT_EQ (twina.readSettings().voices, 6);
    // The first index past the end and -1 must both be ignored. Wide Chorus and its six voices
    // stay in force, rather than the index being clamped to the nearest preset.
    for (int outside : { 10, -1 })
    {
        twina.setCurrentProgram (outside);
        EXPECT_EQ (twina.presets.currentName, "Wide Chorus");
        EXPECT_EQ (twina.readSettings().voices, 6);
    }
}

TEST (TwinaProcessor, BusLayoutsAndMonoInIsDuplicatedBeforeTheEngine)
{
    TwinaProcessor twina;
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    EXPECT_TRUE (twina.checkBusesLayoutSupported (layoutOf (stereo, stereo)));
    EXPECT_TRUE (twina.checkBusesLayoutSupported (layoutOf (mono, mono)));
    EXPECT_TRUE (twina.checkBusesLayoutSupported (layoutOf (mono, stereo)));
    // Channels may be added but not dropped: mono to stereo is accepted and stereo to mono
    // refused, as are more than two channels or a layout with no input.
    EXPECT_FALSE (twina.checkBusesLayoutSupported (layoutOf (stereo, mono)));
    EXPECT_FALSE (twina.checkBusesLayoutSupported (layoutOf (juce::AudioChannelSet::createLCR(), juce::AudioChannelSet::createLCR())));
    juce::AudioProcessor::BusesLayout noInput;
    noInput.outputBuses.add (stereo);
    EXPECT_FALSE (twina.checkBusesLayoutSupported (noInput));

    const auto input = vyr_test::whiteNoise (4800, 0.3f, 12);
    TwinaProcessor upmix, reference;
    // The layout is chosen before prepareToPlay, because JUCE processors are prepared for the
    // layout in force at that moment.
    ASSERT_TRUE (upmix.setBusesLayout (layoutOf (mono, stereo)));
    upmix.prepareToPlay (48000.0, 4800);
    reference.prepareToPlay (48000.0, 4800);
    juce::AudioBuffer<float> a (2, 4800), b (2, 4800);
    a.copyFrom (0, 0, input.data(), 4800);
    a.clear (1, 0, 4800);
    for (int i = 0; i < 4800; ++i)
        a.setSample (1, i, 0.7f); // whatever the host left in the unused channel
    b.copyFrom (0, 0, input.data(), 4800);
    b.copyFrom (1, 0, input.data(), 4800);
    juce::MidiBuffer midi;
    upmix.processBlock (a, midi);
    reference.processBlock (b, midi);
    // Equality is exact because both instances should run the same arithmetic on the same two
    // channels. Any trace of the 0.7 placed in the second channel, or a copy made after the engine
    // instead of before it, would break it.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4800; ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << ch << " " << i;
}

TEST (TwinaProcessor, EmptyBlocksChangeNothing)
{
    TwinaProcessor twina;
    twina.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    twina.processBlock (empty, midi);
    // A buffer with two channels and no samples has no peak to report, so the hold stays at zero.
    EXPECT_EQ (twina.engine.inputPeakHold.load(), 0.0f);
}

TEST (TwinaProcessor, ProcessBlockDoesNotAllocateAloneOrInARack)
{
    {
        // First proves that the counter really counts, since the zero totals below would mean
        // nothing otherwise. The random index and the volatile sink keep the compiler from
        // removing the vector and its allocation.
        vyr_test::ScopedAllocationCounter probe;
        std::vector<float> v (64, 1.0f);
        volatile float sink = v[(size_t) juce::Random::getSystemRandom().nextInt (64)];
        (void) sink;
        ASSERT_GT (probe.getCount(), 0u);
    }

    TwinaProcessor twina;
    setPlain (twina, "voices", 2.0f);
    setPlain (twina, "octave", 1.0f);
    twina.prepareToPlay (48000.0, 512);
    const auto input = vyr_test::whiteNoise (512, 0.3f, 13);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    std::size_t allocations = 0;
    for (int block = 0; block < 100; ++block)
    {
        buffer.copyFrom (0, 0, input.data(), 512);
        buffer.copyFrom (1, 0, input.data(), 512);
        // A mute halfway through makes the run cover a settings change as well as steady state. It
        // happens before the counter is created, so what setting the parameter itself allocates is
        // not counted.
        if (block == 50)
            setPlain (twina, "mute2", 1.0f);
        vyr_test::ScopedAllocationCounter counter;
        twina.processBlock (buffer, midi);
        // The counts are summed and checked after the loop, so the test's own assertions stay
        // outside the measured scope.
        allocations += counter.getCount();
    }
    EXPECT_EQ (allocations, 0u);

    RackProcessor rack;
    rack.prepareToPlay (48000.0, 512);
    // The slot joins a rack that is already prepared, and is added before any counting starts, so
    // only the cost of processing is measured.
    ASSERT_TRUE (rack.getChain().addSlot ("TWINA"));
    allocations = 0;
    for (int block = 0; block < 20; ++block)
    {
        buffer.copyFrom (0, 0, input.data(), 512);
        buffer.copyFrom (1, 0, input.data(), 512);
        vyr_test::ScopedAllocationCounter counter;
        rack.processBlock (buffer, midi);
        allocations += counter.getCount();
    }
    EXPECT_EQ (allocations, 0u);
}

TEST (TwinaProcessor, StateRoundTripsByteForByteAndForeignTagsChangeNothing)
{
    TwinaProcessor source;
    source.setCurrentProgram (7);
    // Dry and the mute are set after the preset, as values a preset does not carry. Restoring the
    // preset name alone would therefore not bring them back.
    setPlain (source, "dry", 62.5f);
    setPlain (source, "mute4", 1.0f);
    juce::MemoryBlock state;
    source.getStateInformation (state);

    TwinaProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (restored.presets.currentName, "Octave Rap");
    EXPECT_FLOAT_EQ (plain (restored, "dry"), 62.5f);
    juce::MemoryBlock again;
    restored.getStateInformation (again);
    // Saving the restored processor must give identical bytes, which also catches a field that is
    // written but not read back, as long as its value differs from the default.
    EXPECT_EQ (again, state);

    // A state block of another module is refused.
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    // Only the root tag changes and the content stays valid, so a refusal can only come from the
    // tag. The fresh processor must keep its Default preset and a dry level of 100.
    xml->setTagName ("VYRBRAXE");
    juce::MemoryBlock foreign;
    juce::AudioProcessor::copyXmlToBinary (*xml, foreign);
    TwinaProcessor untouched;
    untouched.setStateInformation (foreign.getData(), (int) foreign.getSize());
    EXPECT_EQ (untouched.presets.currentName, "Default");
    EXPECT_FLOAT_EQ (plain (untouched, "dry"), 100.0f);
}

TEST (TwinaProcessor, EditorOpensWithItsHeaderAndCloses)
{
    TwinaProcessor twina;
    // Opening and closing repeatedly shows that one processor can create a new editor after the
    // previous one is gone.
    for (int i = 0; i < 3; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (twina.createEditorIfNeeded());
        auto* shell = dynamic_cast<mod_twina::TwinaEditor*> (editor.get());
        ASSERT_NE (shell, nullptr);
        EXPECT_EQ (shell->getTwinaContent().getWidth(), 1100);
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
        EXPECT_GT (image.getWidth(), 0);
        // The processor has to forget the editor before the unique_ptr deletes it at the end of
        // the pass. Otherwise createEditorIfNeeded would find a dangling active editor in the next
        // pass.
        twina.editorBeingDeleted (editor.get());
    }
}
