/*
 * Drives CaproProcessor as a host would: it picks programs, sets parameters, prepares, passes
 * buffers through processBlock, and checks audio, latency, saved state and value texts. Each test
 * builds its own processors, so nothing carries over from one test to the next. Parameters are
 * reached by id in real units, while snapshotParams gives the same settings in the form the engine
 * takes. Where two processors must match sample for sample, both get their settings before
 * prepareToPlay, so they start out equal.
 */
#include "kit/ValueText.h"
#include "modules/capro/CaproProcessor.h"
#include "tests/AllocationCounter.h"
#include "tests/modules/capro/CaproTestHelpers.h"

#include <gtest/gtest.h>

using mod_capro::CaproProcessor;

namespace
{
// Counts latency notices alone, so a test can demand an exact number even if the processor
// announces other kinds of change as well.
struct LatencyListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            ++latencyChanges;
    }
    int latencyChanges = 0;
};

// The id must exist: the parameter pointer is dereferenced without a check, here and in set.
float plain (CaproProcessor& p, const char* id)
{
    return vyr::getParameterPlainValue (*p.parameters.getParameter (id));
}

void set (CaproProcessor& p, const char* id, float v)
{
    vyr::setParameterPlainValue (*p.parameters.getParameter (id), v);
}

// The buffer is sized from left alone, so right must have the same length.
juce::AudioBuffer<float> bufferOf (const std::vector<float>& left, const std::vector<float>& right)
{
    juce::AudioBuffer<float> b (2, (int) left.size());
    b.copyFrom (0, 0, left.data(), (int) left.size());
    b.copyFrom (1, 0, right.data(), (int) right.size());
    return b;
}
} // namespace

TEST (CaproProcessor, ReportsItsLatencyAndNotifiesOnlyOnAChange)
{
    CaproProcessor p;
    // 79 is 72 + 7: 1.5 ms of lookahead at 48 kHz plus 7 samples, the same sum as in the reference
    // engine. It holds before prepareToPlay is ever called.
    EXPECT_EQ (p.getLatencySamples(), 79);
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p.getName(), "VYR-CAPRO");

    LatencyListener listener;
    p.addListener (&listener);
    p.prepareToPlay (48000.0, 512);
    // Preparing at 48 kHz leaves the latency at 79, so no notice may go out.
    EXPECT_EQ (listener.latencyChanges, 0);
    p.prepareToPlay (44100.0, 512);
    // 44100 * 0.0015 = 66.15 rounds to 66, and 66 + 7 = 73.
    EXPECT_EQ (p.getLatencySamples(), 73);
    EXPECT_EQ (listener.latencyChanges, 1);
    p.prepareToPlay (96000.0, 256);
    EXPECT_EQ (p.getLatencySamples(), 151);
    EXPECT_EQ (listener.latencyChanges, 2);
    // A new block size at the same rate leaves the latency alone, so the count stays at 2.
    p.prepareToPlay (96000.0, 1024);
    EXPECT_EQ (listener.latencyChanges, 2);
    // The listener is declared after the processor and so is destroyed first; removing it keeps
    // the processor from holding a dangling pointer.
    p.removeListener (&listener);
}

TEST (CaproProcessor, LongHostBlocksAreProcessedInPiecesWithoutAllocating)
{
    const auto voice = capro_test::sungPhrase (48000.0, 1.0, 0.9f);
    CaproProcessor whole, pieces;
    for (auto* p : { &whole, &pieces })
    {
        p->setCurrentProgram (5); // Trap Master Loud: drives into the limiter
        // Has to follow setCurrentProgram, as preset 5 switches dither off. With dither on, the
        // outputs match only if both processors draw the same random numbers in the same order.
        set (*p, "dither", 1.0f);
    }
    whole.prepareToPlay (48000.0, 48000);
    // 48000 is 187 * 256 + 128, so cutting at the prepared size also leaves a short last piece.
    pieces.prepareToPlay (48000.0, 256);

    auto a = bufferOf (voice, voice);
    auto b = bufferOf (voice, voice);
    juce::MidiBuffer midi;
    whole.processBlock (a, midi);
    size_t allocations = 0;
    {
        // The scope holds just the processBlock call, and the count is read inside it, so
        // allocations by the buffers or by the test macros stay out.
        vyr_test::ScopedAllocationCounter counter;
        pieces.processBlock (b, midi); // 48000 samples against 256 prepared
        allocations = counter.getCount();
    }
    EXPECT_EQ (allocations, 0u);
    // Exact equality, with no tolerance: a cut between pieces must not disturb any state. ASSERT
    // stops at the first differing sample instead of printing thousands.
    for (int i = 0; i < a.getNumSamples(); ++i)
        ASSERT_EQ (a.getSample (0, i), b.getSample (0, i)) << i;
    // Proves that the limiter was at work, since equal outputs would say little about an untouched
    // signal. 8 dB of drive lifts the 0.9 peak to about 2.26, far over a ceiling near 0.94.
    EXPECT_GT (pieces.getEngine().grMaxDb.load(), 3.0f);
}

TEST (CaproProcessor, MonoRunsOneChannelAndOnlyPlainLayoutsAreAccepted)
{
    using Set = juce::AudioChannelSet;
    auto layout = [] (Set in, Set out) {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    CaproProcessor p;
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::create5point1(), Set::create5point1())));

    // The layout is set before prepareToPlay, which is where the engine is expected to take up the
    // channel count.
    ASSERT_TRUE (p.setBusesLayout (layout (Set::mono(), Set::mono())));
    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (p.getEngine().getChannels(), 1);
    juce::AudioBuffer<float> mono (1, 512);
    mono.clear();
    // 0.5 lies below the ceiling, so the impulse must come out unscaled, at sample 10 + 79 = 89.
    mono.setSample (0, 10, 0.5f);
    juce::MidiBuffer midi;
    p.processBlock (mono, midi);
    EXPECT_EQ (mono.getSample (0, 10 + 79), 0.5f);

    juce::AudioBuffer<float> empty (2, 0);
    p.processBlock (empty, midi); // nothing to do, nothing breaks
}

TEST (CaproProcessor, FactoryPresetsSetEveryParameter)
{
    CaproProcessor p;
    // Valid programs are 0 to 9; an index on either side gives an empty name.
    EXPECT_EQ (p.getNumPrograms(), 10);
    EXPECT_EQ (p.getProgramName (9), "Gentle Glue");
    EXPECT_EQ (p.getProgramName (10), "");
    EXPECT_EQ (p.getProgramName (-1), "");

    // Preset 9 is the one with auto release off, so this shows that a preset can clear the switch.
    p.setCurrentProgram (9);
    EXPECT_EQ (plain (p, "autorel"), 0.0f);
    EXPECT_FLOAT_EQ (plain (p, "release"), 200.0f);
    EXPECT_FLOAT_EQ (plain (p, "ceiling"), -0.5f);
    EXPECT_EQ (p.presets.currentName, "Gentle Glue");

    p.setCurrentProgram (8);
    EXPECT_EQ (plain (p, "dither"), 1.0f);
    EXPECT_EQ (plain (p, "mode"), 1.0f);
    EXPECT_FLOAT_EQ (plain (p, "threshold"), -6.0f);

    // An index out of range is ignored: program 8 stays loaded.
    p.setCurrentProgram (42);
    EXPECT_EQ (p.presets.currentName, "CD 16-bit");

    // Coming from preset 8, the threshold, ceiling, release, mode and dither all have to move
    // back, so a preset that skipped one of them would show here.
    p.setCurrentProgram (0);
    struct Expect { const char* id; float v; };
    for (auto e : { Expect { "threshold", 0.0f }, Expect { "ceiling", -1.0f }, Expect { "release", 60.0f },
                    Expect { "autorel", 1.0f }, Expect { "mode", 0.0f }, Expect { "truepeak", 1.0f }, Expect { "dither", 0.0f } })
        EXPECT_FLOAT_EQ (plain (p, e.id), e.v) << e.id;

    const auto params = p.snapshotParams();
    EXPECT_EQ (params.mode, 0);
    EXPECT_TRUE (params.truePeak);
    EXPECT_FALSE (params.dither);

    // Every preset's values, as the engine sees them.
    struct Row { int mode; float threshold, ceiling, release; bool autoRelease, dither; };
    // Columns follow Row: mode, threshold, ceiling, release, auto release, dither. True peak has
    // no column because all ten presets switch it on.
    const Row rows[] = { { 0, 0, -1.0f, 60, true, false },   { 0, -2, -1.0f, 60, true, false },
                         { 1, -4, -1.5f, 50, true, false },  { 1, -6, -1.0f, 80, true, false },
                         { 1, -5, -1.0f, 100, true, false }, { 2, -8, -0.5f, 50, true, false },
                         { 2, -10, -0.3f, 40, true, false }, { 0, -3, -1.5f, 60, true, false },
                         { 1, -6, -0.3f, 80, true, true },   { 1, -2, -0.5f, 200, false, false } };
    for (int i = 0; i < 10; ++i)
    {
        p.setCurrentProgram (i);
        const auto s = p.snapshotParams();
        EXPECT_EQ (s.mode, rows[i].mode) << i;
        EXPECT_NEAR (s.threshold, rows[i].threshold, 1e-4) << i;
        EXPECT_NEAR (s.ceiling, rows[i].ceiling, 1e-4) << i;
        EXPECT_NEAR (s.release, rows[i].release, 1e-3) << i;
        EXPECT_EQ (s.autoRelease, rows[i].autoRelease) << i;
        EXPECT_TRUE (s.truePeak) << i;
        EXPECT_EQ (s.dither, rows[i].dither) << i;
    }
}

TEST (CaproProcessor, StateRoundTripsAndForeignBlocksChangeNothing)
{
    CaproProcessor a;
    a.setCurrentProgram (6);
    // Moves the release off the preset's 40 ms and turns on its unused dither, so a state that
    // kept only the program would fail the comparison below.
    set (a, "release", 123.4f);
    set (a, "dither", 1.0f);
    juce::MemoryBlock state;
    a.getStateInformation (state);

    CaproProcessor b;
    b.setStateInformation (state.getData(), (int) state.getSize());
    for (auto* id : { "threshold", "ceiling", "release", "autorel", "mode", "truepeak", "dither" })
        EXPECT_FLOAT_EQ (plain (b, id), plain (a, id)) << id;
    EXPECT_EQ (b.presets.currentName, "Loud Club");
    // Saving the restored processor must give the same bytes, so nothing is lost or added on the
    // way.
    juce::MemoryBlock again;
    b.getStateInformation (again);
    EXPECT_EQ (again, state);

    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("version"), "1.0.0");

    // A damaged value costs only itself: the rest of the block loads.
    {
        // Works on a copy, because the intact XML is needed again for the foreign block.
        auto damaged = *xml;
        damaged.getChildByAttribute ("id", "ceiling")->setAttribute ("value", "nan");
        juce::MemoryBlock m;
        juce::AudioProcessor::copyXmlToBinary (damaged, m);

        CaproProcessor c;
        // Preset 3 has a ceiling of -1.0 dB and the saved state -0.3 dB, so a kept value can be
        // told from a loaded one.
        c.setCurrentProgram (3);
        const auto ceilingBefore = plain (c, "ceiling");
        c.setStateInformation (m.getData(), (int) m.getSize());
        EXPECT_FLOAT_EQ (plain (c, "ceiling"), ceilingBefore);
        for (auto* id : { "threshold", "release", "autorel", "mode", "truepeak", "dither" })
            EXPECT_FLOAT_EQ (plain (c, id), plain (a, id)) << id;
        EXPECT_EQ (c.presets.currentName, "Loud Club");
    }

    // Another module's tag, a truncated block and garbage: all ignored.
    std::vector<juce::MemoryBlock> hostile;
    {
        auto foreign = *xml;
        // Only the root tag differs; all parameter values inside are still valid, so the tag alone
        // must cause the refusal.
        foreign.setTagName ("VYRDENSO");
        juce::MemoryBlock m;
        juce::AudioProcessor::copyXmlToBinary (foreign, m);
        hostile.push_back (m);
    }
    // Half the block still begins with the genuine header, but its XML text breaks off.
    hostile.emplace_back (state.getData(), state.getSize() / 2);
    // Two control bytes and seven letters make the 9. The second escape ends at the g, which is
    // not a hex digit.
    hostile.emplace_back ("\x01\x02garbage", 9);

    for (auto& block : hostile)
    {
        CaproProcessor c;
        // Starts from a preset unlike the saved one, so even a partial load would change the bytes
        // compared below.
        c.setCurrentProgram (3);
        juce::MemoryBlock before;
        c.getStateInformation (before);
        c.setStateInformation (block.getData(), (int) block.getSize());
        juce::MemoryBlock after;
        c.getStateInformation (after);
        EXPECT_EQ (after, before);
    }
}

TEST (CaproProcessor, ValueTextsUseTheRealMinusAndTheReleaseSteps)
{
    CaproProcessor p;
    // Takes a plain value to the 0 to 1 range and asks the parameter for its text, the path a host
    // uses.
    auto text = [&] (const char* id, float v) {
        auto* param = p.parameters.getParameter (id);
        return param->getText (param->convertTo0to1 (v), 32);
    };
    const juce::String minus = vyr::minusSign();
    EXPECT_EQ (text ("ceiling", 0.0f), "0.0 dB");
    EXPECT_EQ (text ("ceiling", -1.0f), minus + "1.0 dB");
    EXPECT_EQ (text ("threshold", -30.0f), minus + "30.0 dB");
    // Below 10 ms one decimal is shown; the release texts from 10 ms up have none.
    EXPECT_EQ (vyr::formatMillisecondsFine (9.94f), "9.9 ms");
    EXPECT_EQ (vyr::formatMillisecondsFine (1.0f), "1.0 ms");
    EXPECT_EQ (text ("release", 10.0f), "10 ms");
    EXPECT_EQ (text ("release", 60.0f), "60 ms");
    EXPECT_EQ (text ("release", 1000.0f), "1000 ms");
    // -0.04 rounds to zero and must lose its sign with it, or the text would read as minus 0.0.
    EXPECT_EQ (mod_capro::formatNegDb (-0.04f), "0.0 dB");
    EXPECT_EQ (mod_capro::formatNegDb (-12.0f), minus + "12.0 dB");

    // 80 ms sits at mid-travel of the release.
    EXPECT_NEAR (p.parameters.getParameter ("release")->convertFrom0to1 (0.5f), 80.0f, 0.05f);
}
