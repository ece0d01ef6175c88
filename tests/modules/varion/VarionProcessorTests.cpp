/*
 * Drives a VarionProcessor through the interface a host uses and compares the result with fixed
 * tables, a hand-fed VarionEngine or the delayed input. Parameters are set in plain units by
 * setPlain, and stateOf captures the saved bytes so that two states can be compared exactly. Tests
 * that render audio call prepareToPlay first and feed blocks through processBlock, which
 * overwrites its buffer, so the input is copied in again for each block. The last test runs the
 * module inside a RackProcessor to check that the rack passes on its latency.
 */
#include "kit/ValueText.h"
#include "modules/varion/VarionProcessor.h"
#include "rack/ModuleCatalog.h"
#include "rack/RackProcessor.h"
#include "rack/ModuleStandIns.h"
#include "tests/AllocationCounter.h"
#include "tests/dsp/PitchTestHelpers.h"
#include "tests/modules/varion/VarionTestHelpers.h"

#include <gtest/gtest.h>

using mod_varion::VarionEngine;
using mod_varion::VarionProcessor;

namespace
{
// Takes the value in the parameter's own unit (semitones, percent, ms) and leaves the scaling to
// 0..1 to the callee. The lookup result is dereferenced unchecked, so id must be one of the
// parameter IDs.
void setPlain (VarionProcessor& p, const char* id, float v)
{
    vyr::setParameterPlainValue (*p.parameters.getParameter (id), v);
}

juce::MemoryBlock stateOf (VarionProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Counts only change notices that carry the latency flag, so other processor changes don't disturb
// the tally. The counter is a plain int and relies on the notices arriving on the thread that
// calls prepareToPlay.
struct LatencyCounter : juce::AudioProcessorListener
{
    int latencyChanges = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            ++latencyChanges;
    }
};
} // namespace

TEST (VarionProcessor, IdentityParametersAndCatalogEntry)
{
    VarionProcessor p;
    EXPECT_EQ (p.getName(), "VYR-VARION");
    EXPECT_EQ (p.getStateTag(), "VYRVARION");
    // Checked before any prepareToPlay: a host that asks early already gets the 2048 samples that
    // also hold at 44.1 kHz.
    EXPECT_EQ (p.getLatencySamples(), 2048);
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p.getNumPrograms(), 17);

    struct Row { const char* id; const char* name; float min, max, def; };
    // The order counts as well as the values, because the loop pairs rows[i] with the i-th
    // registered parameter. A parameter inserted in the middle shifts the rows after it.
    const Row rows[] = { { "mode", "Mode", 0, 2, 0 },        { "pitch", "Pitch", -24, 24, 0 },   { "fine", "Fine", -100, 100, 0 },
                         { "formant", "Formant", -12, 12, 0 }, { "glide", "Glide", 0, 500, 40 }, { "width", "Width", 0, 100, 0 },
                         { "dry", "Dry", 0, 100, 0 },          { "wet", "Wet", 0, 100, 100 },    { "output", "Output", -24, 12, 0 },
                         { "lowcut", "Low Cut", 20, 600, 100 }, { "engine", "Engine", 0, 1, 1 }, { "link", "Link Formant", 0, 1, 0 },
                         { "character", "Character", 0, 8, 0 } };
    const auto& params = p.getParameters();
    // A fatal check, since the loop below indexes 13 entries in both lists.
    ASSERT_EQ (params.size(), 13);
    for (int i = 0; i < 13; ++i)
    {
        // The conversions to plain units and the parameter ID come from RangedAudioParameter,
        // hence the cast from the base type that getParameters returns.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), rows[i].id);
        EXPECT_EQ (ranged->getName (100), rows[i].name);
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (0.0f), rows[i].min) << rows[i].id;
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (1.0f), rows[i].max) << rows[i].id;
        // The default is stored normalised, so it goes through the same conversion as the two ends
        // before it is compared in plain units.
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), rows[i].def) << rows[i].id;
    }
    // The skews put 60 ms and 120 Hz at mid-travel.
    EXPECT_NEAR (p.parameters.getParameter ("glide")->convertFrom0to1 (0.5f), 60.0f, 0.5f);
    // A linear range would give 310 Hz here, halfway between 20 and 600, and 250 ms for the glide.
    EXPECT_NEAR (p.parameters.getParameter ("lowcut")->convertFrom0to1 (0.5f), 120.0f, 0.5f);

    auto* entry = ModuleCatalog::findByType ("VARION");
    ASSERT_NE (entry, nullptr);
    std::unique_ptr<juce::AudioProcessor> made (entry->createProcessor());
    // Together these two checks show that the catalog builds the real module and not a placeholder
    // under the same type.
    EXPECT_NE (dynamic_cast<VarionProcessor*> (made.get()), nullptr);
    EXPECT_FALSE (rack_standin::isStandIn (made.get()));
}

TEST (VarionProcessor, HostTexts)
{
    VarionProcessor p;
    // getText expects a normalised value, so the plain one is converted first; 100 is the maximum
    // text length.
    auto text = [&] (const char* id, float v)
    {
        auto* param = p.parameters.getParameter (id);
        return param->getText (param->convertTo0to1 (v), 100);
    };
    // Only pitch shows a plus sign, and zero has none: compare "+5 st" with "8 ct" for fine below.
    EXPECT_EQ (text ("pitch", 5), "+5 st");
    EXPECT_EQ (text ("pitch", 0), "0 st");
    EXPECT_EQ (text ("pitch", -7), "-7 st");
    EXPECT_EQ (text ("fine", 8), "8 ct");
    EXPECT_EQ (text ("fine", -100), "-100 ct");
    EXPECT_EQ (text ("glide", 40), "40 ms");
    EXPECT_EQ (text ("width", 70), "70 %");
    // The range starts at 20 Hz, but the text reads OFF up to at least 21 and turns into a number
    // by 22.
    EXPECT_EQ (text ("lowcut", 21), "OFF");
    EXPECT_EQ (text ("lowcut", 22), "22 Hz");
    EXPECT_EQ (text ("lowcut", 100), "100 Hz");
    EXPECT_EQ (text ("output", 0), "0.0 dB");
    EXPECT_EQ (text ("output", -3), vyr::minusSign() + "3.0 dB");
    EXPECT_EQ (text ("engine", 0), "NATURAL");
    EXPECT_EQ (text ("character", 5), "Robot");
}

TEST (VarionProcessor, LatencyPerRateWithOneNotification)
{
    VarionProcessor p;
    LatencyCounter counter;
    p.addListener (&counter);
    // The first row equals the latency reported before preparing, and 96000 appears twice, so
    // neither may cause a notice. The expected count runs 0, 1, 1, 1, 2, 3 over the six rows.
    const std::pair<double, int> rows[] = { { 44100.0, 2048 }, { 88200.0, 4096 }, { 96000.0, 4096 }, { 96000.0, 4096 }, { 192000.0, 8192 }, { 384000.0, 9040 } };
    int expectedChanges = 0, last = 2048;
    for (const auto& [rate, latency] : rows)
    {
        p.prepareToPlay (rate, 512);
        EXPECT_EQ (p.getLatencySamples(), latency) << rate;
        expectedChanges += latency != last ? 1 : 0;
        last = latency;
        EXPECT_EQ (counter.latencyChanges, expectedChanges) << rate;
    }
    // The counter is destroyed before the processor, being declared after it, so it has to be
    // unregistered while it still exists.
    p.removeListener (&counter);
}

TEST (VarionProcessor, LongBlocksReachTheEngineInPiecesOfAt512)
{
    // A 1200-sample host block gives the same output as the engine fed 512, 512 and 176 by hand.
    VarionProcessor p;
    // Both settings are made before snapshotParams below, so that the reference engine starts from
    // the same values as the processor.
    setPlain (p, "pitch", 5.0f);
    setPlain (p, "width", 50.0f);
    p.prepareToPlay (48000.0, 1200);

    VarionEngine reference;
    reference.params = p.snapshotParams();
    reference.prepare (48000.0, 2, 1200);
    // The reference writes its display data here, apart from the processor's own displayTaps,
    // whose count is checked at the end.
    mod_varion::DisplayTaps taps;

    const auto vowel = vyr_test::sawVowel (200.0, 48000.0, 12000, 0.5f);
    juce::AudioBuffer<float> buffer (2, 1200);
    juce::MidiBuffer midi;
    std::vector<float> l (1200), r (1200);
    for (int b = 0; b < 10; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, vowel.data() + b * 1200, 1200);
        std::copy (vowel.begin() + b * 1200, vowel.begin() + (b + 1) * 1200, l.begin());
        std::copy (vowel.begin() + b * 1200, vowel.begin() + (b + 1) * 1200, r.begin());
        p.processBlock (buffer, midi);
        // The split starts afresh with each host block: 512 + 512 + 176 = 1200. The short rest is
        // processed at once and not held over to fill the next piece.
        for (const auto& [start, n] : { std::pair { 0, 512 }, { 512, 512 }, { 1024, 176 } })
            reference.process (l.data() + start, r.data() + start, 2, n, taps);
        for (int i = 0; i < 1200; ++i)
        {
            // Exact equality, not a tolerance: both sides should run the same calculation on the
            // same pieces. It is fatal, so a mismatch reports its first sample only.
            ASSERT_EQ (buffer.getSample (0, i), l[(size_t) i]) << b << " " << i;
            ASSERT_EQ (buffer.getSample (1, i), r[(size_t) i]) << b << " " << i;
        }
    }
    // The count advances once per sample frame, whatever the channels or pieces: 10 blocks of 1200
    // give 12000.
    EXPECT_EQ (p.displayTaps.writeCount.load(), 12000);
}

TEST (VarionProcessor, MonoBusAndLayouts)
{
    VarionProcessor p;
    juce::AudioProcessor::BusesLayout mono { { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::mono() } };
    juce::AudioProcessor::BusesLayout mixed { { juce::AudioChannelSet::stereo() }, { juce::AudioChannelSet::mono() } };
    EXPECT_TRUE (p.checkBusesLayoutSupported (mono));
    EXPECT_FALSE (p.checkBusesLayoutSupported (mixed));
    // The layout is set before prepareToPlay, so the module is prepared for one channel and can
    // take the one-channel buffer below.
    ASSERT_TRUE (p.setBusesLayout (mono));
    // With dry only, the output should be the input moved by the latency, which allows a
    // sample-by-sample comparison.
    setPlain (p, "dry", 100.0f);
    setPlain (p, "wet", 0.0f);
    p.prepareToPlay (48000.0, 512);
    const auto noise = vyr_test::whiteNoise (4096, 0.5f, 9);
    // Eight times the block size announced to prepareToPlay, so this also covers a block longer
    // than promised.
    juce::AudioBuffer<float> buffer (1, 4096);
    buffer.copyFrom (0, 0, noise.data(), 4096);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    // Output sample 2048 is compared with input sample 0, and 4095 with 2047. What comes out
    // before the latency has passed is not checked.
    for (int i = 2048; i < 4096; ++i)
        ASSERT_NEAR (buffer.getSample (0, i), noise[(size_t) i - 2048], 1e-6f);
}

TEST (VarionProcessor, CharactersSetTheirRowAndLeaveTheRest)
{
    VarionProcessor p;
    // These values differ from the defaults, so the checks can tell a parameter that was left
    // alone from one that was reset. Glide, output, lowcut and engine must survive; mode, fine and
    // dry must be overwritten.
    setPlain (p, "glide", 123.0f);
    setPlain (p, "output", -6.0f);
    setPlain (p, "lowcut", 250.0f);
    setPlain (p, "engine", 0.0f);
    setPlain (p, "mode", 1.0f);
    setPlain (p, "fine", 30.0f);
    setPlain (p, "dry", 100.0f);

    p.applyCharacter (4);
    const std::pair<const char*, float> chipmunk[] = { { "character", 4 }, { "pitch", 12 }, { "formant", 0 }, { "width", 0 },
                                                       { "link", 1 },      { "mode", 0 },   { "fine", 0 },    { "dry", 0 },
                                                       { "wet", 100 },     { "glide", 123 }, { "output", -6 }, { "lowcut", 250 },
                                                       { "engine", 0 } };
    for (const auto& [id, v] : chipmunk)
        EXPECT_FLOAT_EQ (p.plainValue (id), v) << id;
    // Applying a character is not loading a preset, so the preset name stays.
    EXPECT_EQ (p.presets.currentName.get(), "Default");

    // Indexes outside 0..8 are clamped: 12 applies row 8 and -3, further down, applies row 0.
    p.applyCharacter (12);
    EXPECT_FLOAT_EQ (p.plainValue ("character"), 8.0f);
    EXPECT_FLOAT_EQ (p.plainValue ("pitch"), 7.0f);
    EXPECT_FLOAT_EQ (p.plainValue ("formant"), -6.0f);
    // Character 4 had set link to 1, so a 0 here shows that the new row writes link too.
    EXPECT_FLOAT_EQ (p.plainValue ("link"), 0.0f);
    p.applyCharacter (-3);
    EXPECT_FLOAT_EQ (p.plainValue ("character"), 0.0f);
    EXPECT_FLOAT_EQ (p.plainValue ("pitch"), 0.0f);
}

TEST (VarionProcessor, FactoryPresetsAndRobotForcesTheTracker)
{
    VarionProcessor p;
    const auto factory = VarionProcessor::makeFactoryPresets();
    ASSERT_EQ (factory.size(), 17u);
    EXPECT_EQ (p.getProgramName (16), "Subtle Doubler");
    // Valid indexes are 0 to 16; one past the end gives an empty name.
    EXPECT_EQ (p.getProgramName (17), "");

    // Start from the other engine, so that the 1 expected below can only come from the preset.
    setPlain (p, "engine", 0.0f);
    p.setCurrentProgram (5); // "Robot"
    EXPECT_EQ (p.presets.currentName.get(), "Robot");
    EXPECT_FLOAT_EQ (p.plainValue ("glide"), 0.0f);
    EXPECT_FLOAT_EQ (p.plainValue ("character"), 5.0f);
    EXPECT_FLOAT_EQ (p.plainValue ("engine"), 1.0f);
    const auto params = p.snapshotParams();
    EXPECT_TRUE (params.robot);
    EXPECT_EQ (params.engine, 1);

    // Robot pins the voice to the nearest C, so it runs on the tracker: a sung 250 Hz vowel comes
    // out at C4 (261.6 Hz), which the spectral voice could not do.
    p.prepareToPlay (48000.0, 512);
    const auto vowel = vyr_test::glottalVowel (vyr_test::steadyPitch (250.0, 48000.0, 1.5), 48000.0, 0.5f);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    std::vector<float> out;
    // Only whole blocks are fed; a remainder shorter than 512 samples is dropped.
    for (size_t start = 0; start + 512 <= vowel.size(); start += 512)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, vowel.data() + start, 512);
        p.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
    }
    // The first 24000 samples, half a second, are left out so that latency and settling don't
    // affect the median. The input lies about 79 cents below 261.63 Hz, so an unshifted voice
    // would fail the 10-cent limit clearly.
    EXPECT_NEAR (vyr_test::centsBetween (261.63, intonapro_test::medianPitch (out, 48000.0, 24000, out.size())), 0.0, 10.0);

    p.setCurrentProgram (15); // "Octaver Wide"
    EXPECT_FLOAT_EQ (p.plainValue ("mode"), 2.0f);
    EXPECT_FLOAT_EQ (p.plainValue ("width"), 70.0f);
    EXPECT_FLOAT_EQ (p.plainValue ("dry"), 100.0f);
    EXPECT_FLOAT_EQ (p.plainValue ("wet"), 70.0f);
    // Output is moved off its default because program 0 has to reset it too, unlike a character,
    // which leaves output alone.
    setPlain (p, "output", 5.0f);
    p.setCurrentProgram (0);
    for (auto* param : p.getParameters())
        EXPECT_FLOAT_EQ (param->getValue(), param->getDefaultValue()) << param->getName (100);
}

TEST (VarionProcessor, StateRoundTripAndForeignBlocks)
{
    VarionProcessor p;
    // Each of the 13 values differs from its default, so a parameter missing from the saved state
    // would show up in q. Setting the character parameter directly is expected to leave the other
    // twelve as they are.
    const std::pair<const char*, float> values[] = { { "mode", 1 },    { "pitch", -5 },   { "fine", 12 },    { "formant", 2.5f },
                                                     { "glide", 200 }, { "width", 33.3f }, { "dry", 44.4f }, { "wet", 55.5f },
                                                     { "output", -2.5f }, { "lowcut", 300 }, { "engine", 0 }, { "link", 1 },
                                                     { "character", 7 } };
    for (const auto& [id, v] : values)
        setPlain (p, id, v);
    p.presets.currentName = "My voice";
    const auto block = stateOf (p);

    VarionProcessor q;
    q.setStateInformation (block.getData(), (int) block.getSize());
    // The small tolerance allows for rounding between plain and normalised values; the byte
    // comparison below has none.
    for (const auto& [id, v] : values)
        EXPECT_NEAR (q.plainValue (id), v, 1e-4f) << id;
    EXPECT_EQ (q.presets.currentName.get(), "My voice");
    EXPECT_EQ (stateOf (q), block);

    // A well-formed state block whose root tag belongs to something else. It has to be ignored as
    // a whole, so q still writes the earlier bytes, preset name included.
    juce::XmlElement other ("VYRNIMBRA");
    other.setAttribute ("preset", "Other");
    juce::MemoryBlock foreign;
    juce::AudioProcessor::copyXmlToBinary (other, foreign);
    q.setStateInformation (foreign.getData(), (int) foreign.getSize());
    EXPECT_EQ (stateOf (q), block);
}

TEST (VarionProcessor, ProcessBlockNeverTouchesTheHeap)
{
    VarionProcessor p;
    p.prepareToPlay (48000.0, 1200);
    juce::AudioBuffer<float> buffer (2, 1200);
    juce::MidiBuffer midi;
    const auto vowel = vyr_test::sawVowel (200.0, 48000.0, 1200, 0.5f);
    // Parameter changes from the message thread between blocks.
    for (int b = 0; b < 4; ++b)
    {
        setPlain (p, "mode", (float) (b % 3));
        p.applyCharacter (b * 2);
        // Counting starts after the parameter changes, which may allocate, and covers only the 20
        // rendered blocks.
        vyr_test::ScopedAllocationCounter counter;
        for (int i = 0; i < 20; ++i)
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, vowel.data(), 1200);
            p.processBlock (buffer, midi);
        }
        EXPECT_EQ (counter.getCount(), 0u) << b;
    }
}

TEST (VarionProcessor, InTheRackItsLatencyIsCompensatedInBypassToo)
{
    // Bypassed or running with the dry signal only, the slot gives the input back exactly the
    // module's latency late, and the rack reports that latency.
    for (const bool bypassed : { true, false })
    {
        // A new rack for each case, so the bypassed run leaves no delayed audio or latency behind
        // for the other.
        RackProcessor rack;
        rack.prepareToPlay (48000.0, 512);
        ASSERT_TRUE (rack.getChain().addSlot ("VARION"));
        // A borrowed pointer: the slot keeps ownership, so it is valid only while the rack holds
        // this slot.
        auto* varion = dynamic_cast<VarionProcessor*> (rack.getChain().getSlots()[0]->processor.get());
        ASSERT_NE (varion, nullptr);
        setPlain (*varion, "dry", 100.0f);
        setPlain (*varion, "wet", 0.0f);
        rack.getChain().setSlotBypassed (0, bypassed);
        EXPECT_EQ (rack.getLatencySamples(), 2048);

        const auto noise = vyr_test::whiteNoise (48000, 0.3f, 21);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        std::vector<float> out;
        for (size_t start = 0; start + 512 <= noise.size(); start += 512)
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, noise.data() + start, 512);
            rack.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + 512);
        }
        double worst = 0.0;
        // Starts at twice the latency, leaving 2048 samples for the start to settle after the
        // first input has come through. Sample 4096 is compared with input sample 2048.
        for (size_t i = 4096; i < out.size(); ++i)
            worst = std::max (worst, (double) std::abs (out[i] - noise[i - 2048]));
        EXPECT_LT (worst, 1e-6) << (bypassed ? "bypassed" : "running");
    }
}
