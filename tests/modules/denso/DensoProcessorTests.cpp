/*
 * Exercises DensoProcessor from the host's side: catalog entry, parameter texts, presets, saved
 * state, bus layouts and rendered audio. The tests set parameters in plain units through setPlain
 * and read them back through plain. Audio tests then call prepareToPlay and push a signal through
 * runProcessor, which hands back the left channel for comparison with the input. Parameters set
 * before prepareToPlay are in place when the run starts, so a test that wants to see a glide
 * changes them afterwards instead.
 */
#include "kit/ValueText.h"
#include "rack/ModuleCatalog.h"
#include "rack/ModuleStandIns.h"
#include "rack/RackProcessor.h"
#include "tests/AllocationCounter.h"
#include "tests/TestSignals.h"
#include "tests/modules/denso/DensoTestHelpers.h"

#include <gtest/gtest.h>

using namespace denso_test;
using mod_denso::DensoEngine;
using mod_denso::DensoProcessor;

namespace
{
// The position matters as much as the name: the tables of defaults and saved values below are
// indexed in step with this list. Index 2 is "threshold", for example, and pairs with default -18
// and saved value -33.3. A new or moved parameter means changing all of these together.
const char* const allIds[] = { "mode", "style", "threshold", "ratio", "attack", "release", "knee", "makeup",
                               "autorel", "gatethr", "gaterange", "gatehold", "schpf", "extsc", "mix", "output" };

// Goes through the normalised value as a host does, and convertTo0to1 snaps to the parameter's
// step first. Values between steps therefore cannot be checked this way, which is why HostTexts
// also calls the text functions directly.
juce::String hostText (DensoProcessor& p, const char* id, float plainValue)
{
    auto* param = p.parameters.getParameter (id);
    return param->getText (param->convertTo0to1 (plainValue), 64);
}

// A sung vowel with pauses between the phrases: loud enough to compress, quiet in the gaps.
std::vector<float> phrasedVocal (int seconds)
{
    const int n = (int) fs * seconds;
    auto v = vyr_test::glottalVowel (vyr_test::steadyPitch (196.0, fs, (double) seconds), fs, 0.5f);
    const auto hiss = vyr_test::whiteNoise (n, dbToAmp (-66.0f), 7);
    for (int i = 0; i < n; ++i)
    {
        // Each second is 0.6 s of voice followed by 0.4 s of hiss alone. The hiss runs throughout,
        // so a pause still has a level of its own to compare before and after the gate.
        const bool voiced = (i % (int) fs) < (int) (fs * 0.6);
        v[(size_t) i] = (voiced ? v[(size_t) i] : 0.0f) + hiss[(size_t) i];
    }
    return v;
}

// Runs a stereo copy of the signal through the processor in host blocks of the given size.
std::vector<float> runProcessor (DensoProcessor& p, const std::vector<float>& in, int hostBlock,
                                 const std::vector<float>* sidechain = nullptr)
{
    // With a disabled sidechain bus this gives the two main channels; a mono sidechain makes three
    // and a stereo one four. The lower limit of two keeps the main copy loop below inside the
    // buffer.
    const int channels = std::max (p.getTotalNumInputChannels(), 2);
    juce::AudioBuffer<float> buffer (channels, hostBlock);
    juce::MidiBuffer midi;
    std::vector<float> out (in.size());
    for (size_t pos = 0; pos < in.size(); pos += (size_t) hostBlock)
    {
        // The last block may be short: 1000 samples in blocks of 256 end with one of 232.
        const int len = (int) std::min<size_t> ((size_t) hostBlock, in.size() - pos);
        // The last argument avoids reallocating, so the buffer only changes its visible size. It
        // still holds the previous block's output, hence the clear that follows; without it,
        // sidechain channels that get no signal would carry old audio.
        buffer.setSize (channels, len, false, false, true);
        buffer.clear();
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, in.data() + pos, len);
        // Channels from index 2 up belong to the sidechain bus and all receive the same key. The
        // sidechain vector must be at least as long as the input, as it is read at the same
        // positions.
        if (sidechain != nullptr)
            for (int ch = 2; ch < channels; ++ch)
                buffer.copyFrom (ch, 0, sidechain->data() + pos, len);
        p.processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + len, out.begin() + (long) pos);
    }
    return out;
}

// The order of the input buses is fixed: main is index 0, sidechain index 1. A disabled sidechain
// is still added, as an empty channel set, so that the number of buses matches the processor's.
juce::AudioProcessor::BusesLayout layoutOf (juce::AudioChannelSet main, juce::AudioChannelSet out,
                                            juce::AudioChannelSet sidechain)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (main);
    l.inputBuses.add (sidechain);
    l.outputBuses.add (out);
    return l;
}
} // namespace

TEST (DensoProcessor, CatalogCreatesTheRealModule)
{
    const auto* entry = ModuleCatalog::findByType ("DENSO");
    ASSERT_NE (entry, nullptr);
    // The unique_ptr owns the module; the cast below only borrows it, and doubles as the check
    // that the catalog built the real type.
    std::unique_ptr<juce::AudioProcessor> processor (entry->createProcessor());
    EXPECT_FALSE (rack_standin::isStandIn (processor.get()));
    auto* denso = dynamic_cast<DensoProcessor*> (processor.get());
    ASSERT_NE (denso, nullptr);
    EXPECT_EQ (denso->getName(), "VYR-DENSO");
    EXPECT_EQ (denso->getLatencySamples(), 0);
    EXPECT_EQ (denso->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (denso->acceptsMidi());
    EXPECT_EQ (denso->getNumPrograms(), 12);
    EXPECT_EQ (denso->getProgramName (12), "");
    EXPECT_EQ (denso->getProgramName (-1), "");
    EXPECT_EQ (denso->getProgramName (11), "Kill The Room");
    // Fatal on failure, because the next lines dereference bus 1.
    ASSERT_EQ (denso->getBusCount (true), 2);
    EXPECT_EQ (denso->getBus (true, 1)->getName(), "Sidechain");
    EXPECT_FALSE (denso->getBus (true, 1)->isEnabled());
    EXPECT_FALSE (denso->hasActiveSidechain());
}

TEST (DensoProcessor, ParametersInHostOrderWithDefaultsAndSkewedMidTravel)
{
    DensoProcessor p;
    const auto& params = p.getParameters();
    // Fatal on failure, because the loop indexes sixteen parameters and both tables.
    ASSERT_EQ (params.size(), 16);
    const float defaults[] = { 0, 0, -18, 4, 5, 80, 6, 0, 1, -52, 30, 60, 1, 0, 100, 0 };
    for (int i = 0; i < 16; ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), allIds[i]);
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_NEAR (plain (p, allIds[i]), defaults[i], 1e-4f) << allIds[i];
    }

    struct Mid { const char* id; float atHalf; };
    // The middle of the knob's travel is part of what is promised here: normalised 0.5 must read 4
    // : 1, 10 ms and 120 ms.
    for (const auto& m : { Mid { "ratio", 4.0f }, Mid { "attack", 10.0f }, Mid { "release", 120.0f } })
    {
        auto* param = p.parameters.getParameter (m.id);
        EXPECT_NEAR (param->convertFrom0to1 (0.5f), m.atHalf, 0.01f) << m.id;
    }
}

TEST (DensoProcessor, HostTexts)
{
    DensoProcessor p;
    // Negative values carry a multi-byte UTF-8 minus rather than the ASCII hyphen, so the expected
    // strings have to be built with it or they would not compare equal.
    const juce::String minus = juce::CharPointer_UTF8 ("\xe2\x88\x92");
    struct Case { const char* id; float value; juce::String text; };
    // The pairs sit on either side of a format change. A ratio of 4.0 keeps its decimal while 15
    // drops it, and 12.3 shows it again; an attack of 9.9 ms has a decimal and 10 ms has none.
    const Case cases[] = {
        { "ratio", 20.0f, "20 : 1" }, { "ratio", 12.3f, "12.3 : 1" }, { "ratio", 4.0f, "4.0 : 1" }, { "ratio", 15.0f, "15 : 1" },
        { "attack", 9.9f, "9.9 ms" }, { "attack", 10.0f, "10 ms" }, { "attack", 5.0f, "5.0 ms" },
        { "release", 80.0f, "80 ms" }, { "gatehold", 60.0f, "60 ms" },
        { "gaterange", 30.0f, minus + "30 dB" }, { "gaterange", 12.5f, minus + "12.5 dB" }, { "gaterange", 0.0f, "0 dB" },
        { "knee", 0.0f, "0.0 dB" }, { "knee", 6.0f, "6.0 dB" },
        { "mix", 99.5f, "100 %" }, { "mix", 45.0f, "45 %" },
        { "threshold", -18.0f, minus + "18.0 dB" }, { "makeup", 6.0f, "+6.0 dB" }, { "makeup", 0.0f, "0.0 dB" },
        { "output", 0.0f, "0.0 dB" }, { "gatethr", -52.0f, minus + "52.0 dB" },
        { "mode", 2.0f, "COMP + GATE" }, { "style", 2.0f, "OPTO" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (hostText (p, c.id, c.value), c.text) << c.id << " " << c.value;

    // Values between the parameter steps, as the text functions may see them.
    EXPECT_EQ (mod_denso::ratioText (19.95f), "20 : 1");
    // 9.96 rounds to 10.0 and keeps its decimal, whereas 19.95 above becomes a bare 20.
    EXPECT_EQ (mod_denso::ratioText (9.96f), "10.0 : 1");
    EXPECT_EQ (mod_denso::ratioText (12.5f), "12.5 : 1");
    EXPECT_EQ (vyr::formatMillisecondsFine (9.94f), "9.9 ms");
    EXPECT_EQ (vyr::formatMillisecondsFine (10.5f), "10 ms");   // halves to the even neighbour
    EXPECT_EQ (vyr::formatPercent (99.96f), "100 %");
    // The knob text puts a plus sign on zero; the host text for the same parameter, checked above,
    // does not.
    EXPECT_EQ (mod_denso::makeupKnobText (0.0f), "+0.0 dB");
    EXPECT_EQ (mod_denso::makeupKnobText (6.0f), "+6.0 dB");
}

TEST (DensoProcessor, FactoryPresetsSetTheirTableAndLeaveOutputAlone)
{
    DensoProcessor p;
    // All three start away from the values expected later: output must survive at 4 dB, while
    // extsc and autorel must be overwritten by the preset.
    setPlain (p, "output", 4.0f);
    setPlain (p, "extsc", 1.0f);
    setPlain (p, "autorel", 0.0f);

    p.setCurrentProgram (10);   // "Noise Gate Only"
    EXPECT_EQ (p.presets.currentName, "Noise Gate Only");
    EXPECT_EQ (plain (p, "mode"), 1.0f);
    EXPECT_NEAR (plain (p, "gatethr"), -50.0f, 1e-4f);
    EXPECT_NEAR (plain (p, "gaterange"), 40.0f, 1e-4f);
    EXPECT_EQ (plain (p, "extsc"), 0.0f);
    EXPECT_EQ (plain (p, "autorel"), 1.0f);
    EXPECT_NEAR (plain (p, "output"), 4.0f, 1e-4f);

    int mix45 = 0;
    // Walks all twelve programs and ties a mix of 45 % to a single name, so swapped rows in the
    // preset table show up. Output stays at 4 dB throughout.
    for (int i = 0; i < 12; ++i)
    {
        p.setCurrentProgram (i);
        if (std::abs (plain (p, "mix") - 45.0f) < 1e-3f)
        {
            ++mix45;
            EXPECT_EQ (p.presets.currentName, "Parallel Punch");
        }
        EXPECT_EQ (plain (p, "schpf"), 1.0f);
        EXPECT_NEAR (plain (p, "output"), 4.0f, 1e-4f);
    }
    EXPECT_EQ (mix45, 1);

    p.setCurrentProgram (4);   // "Reggaeton Punch": values between the steps survive
    EXPECT_NEAR (plain (p, "ratio"), 4.5f, 1e-4f);
    EXPECT_NEAR (plain (p, "makeup"), 4.5f, 1e-4f);
    EXPECT_EQ (plain (p, "style"), 1.0f);

    p.setCurrentProgram (12);  // outside: nothing changes
    EXPECT_EQ (p.presets.currentName, "Reggaeton Punch");

    // A user preset file stores neither output nor extsc.
    ASSERT_TRUE (p.presets.savePreset ("Mine"));
    // The preset was saved with the ratio of 4.5 from program 4. Changing all three values now
    // separates what the file restores (ratio) from what it leaves alone (output and extsc).
    // Factory presets differ here: they do reset extsc.
    setPlain (p, "output", -6.0f);
    setPlain (p, "extsc", 1.0f);
    setPlain (p, "ratio", 10.0f);
    ASSERT_TRUE (p.presets.loadFile (p.presets.getPresetsFolder().getChildFile ("Mine.vyrp")));
    EXPECT_NEAR (plain (p, "ratio"), 4.5f, 1e-4f);
    EXPECT_NEAR (plain (p, "output"), -6.0f, 1e-4f);
    EXPECT_EQ (plain (p, "extsc"), 1.0f);
}

TEST (DensoProcessor, StateRoundTripAndForeignBlocks)
{
    DensoProcessor a;
    // Every value differs from its default, so a parameter missing from the saved state cannot
    // pass by falling back to it.
    const float values[] = { 2, 1, -33.3f, 7.5f, 22.22f, 456.7f, 11.1f, 7.7f, 0, -61.2f, 55.5f, 321, 0, 1, 66.6f, -7.3f };
    for (int i = 0; i < 16; ++i)
        setPlain (a, allIds[i], values[i]);
    a.presets.currentName = "Take 5";
    juce::MemoryBlock block;
    a.getStateInformation (block);

    DensoProcessor b;
    b.setStateInformation (block.getData(), (int) block.getSize());
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR (plain (b, allIds[i]), values[i], 1e-3f) << allIds[i];
    EXPECT_EQ (b.presets.currentName, "Take 5");
    juce::MemoryBlock again;
    b.getStateInformation (again);
    // Saving the restored state must give the same bytes, which also catches small drifts that the
    // tolerance above would let through.
    EXPECT_EQ (again, block);

    // Another module's block and garbage are ignored; a damaged value costs only itself.
    auto foreign = a.parameters.copyState().createXml();
    // The content stays a valid state of this module; only the root tag says that it belongs to
    // another one.
    foreign->setTagName ("VYRCAPRO");
    juce::MemoryBlock foreignBlock;
    juce::AudioProcessor::copyXmlToBinary (*foreign, foreignBlock);
    auto damaged = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (damaged, nullptr);
    // Breaks one value inside an otherwise intact block.
    for (auto* param : damaged->getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == "threshold")
            param->setAttribute ("value", "nan");
    juce::MemoryBlock damagedBlock;
    juce::AudioProcessor::copyXmlToBinary (*damaged, damagedBlock);

    DensoProcessor c;
    // Gives a known starting point, threshold -22 dB and the name "Trap Tight", that differs from
    // both the defaults and the saved block.
    c.setCurrentProgram (3);
    for (const auto& bad : { foreignBlock, juce::MemoryBlock ("VC2!garbage", 11) })
    {
        c.setStateInformation (bad.getData(), (int) bad.getSize());
        EXPECT_EQ (c.presets.currentName, "Trap Tight");
        EXPECT_NEAR (plain (c, "threshold"), -22.0f, 1e-4f);
    }

    // The unreadable threshold keeps its value from before the call, -22, not the default of -18
    // or the saved -33.3. The name and the other fifteen parameters come from the block.
    c.setStateInformation (damagedBlock.getData(), (int) damagedBlock.getSize());
    EXPECT_NEAR (plain (c, "threshold"), -22.0f, 1e-4f);
    EXPECT_EQ (c.presets.currentName, "Take 5");
    for (int i = 0; i < 16; ++i)
        if (juce::String (allIds[i]) != "threshold")
            EXPECT_NEAR (plain (c, allIds[i]), values[i], 1e-3f) << allIds[i];
}

TEST (DensoProcessor, BusLayouts)
{
    DensoProcessor p;
    using S = juce::AudioChannelSet;
    struct Case { S main, out, sidechain; bool ok; };
    // The cases amount to this rule: main input and output must match and be mono or stereo, and
    // the sidechain may be off, mono or stereo whatever the main width. The check only asks and
    // does not apply a layout.
    const Case cases[] = {
        { S::stereo(), S::stereo(), S::mono(), true },
        { S::stereo(), S::stereo(), S::stereo(), true },
        { S::stereo(), S::stereo(), S::disabled(), true },
        { S::mono(), S::mono(), S::stereo(), true },
        { S::stereo(), S::mono(), S::disabled(), false },
        { S::stereo(), S::stereo(), S::create5point1(), false },
        { S::create5point1(), S::create5point1(), S::disabled(), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (p.checkBusesLayoutSupported (layoutOf (c.main, c.out, c.sidechain)), c.ok)
            << c.main.getDescription() << " / " << c.out.getDescription() << " / " << c.sidechain.getDescription();
}

TEST (DensoProcessor, ExternalSidechainKeysOnlyWhenTheHostEnablesItsBus)
{
    const auto quiet = squareLevels ({ { -40.0f, ms (500) } });
    const auto loud = squareLevels ({ { -6.0f, ms (500) } });
    // Reads the gain on the final sample, after 500 ms, when attack and detector have settled.
    // Square signals make a single sample enough, as the magnitude is constant and not zero.
    auto lastGainDb = [&] (DensoProcessor& p)
    {
        const auto out = runProcessor (p, quiet, 256, &loud);
        return 20.0f * std::log10 (std::abs (out.back() / quiet.back()));
    };

    for (const auto& sidechain : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() })
    {
        DensoProcessor p;
        ASSERT_TRUE (p.setBusesLayout (layoutOf (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), sidechain)));
        EXPECT_TRUE (p.hasActiveSidechain());
        // The high-pass in the key path would change the shape of the square key and with it the
        // detected level.
        setPlain (p, "schpf", 0.0f);
        setPlain (p, "extsc", 1.0f);
        p.prepareToPlay (fs, 256);
        // The main input at -40 dB lies far below the -18 dB threshold, so any reduction must come
        // from the key. That is 12 dB over, beyond the 6 dB knee, so at 4 : 1 the reduction is 12
        // * 0.75 = 9 dB.
        EXPECT_NEAR (lastGainDb (p), -mod_denso::gainReductionDb (-6.0f, -18.0f, 4.0f, 6.0f), 0.05f);
        setPlain (p, "extsc", 0.0f);
        // Prepares again so that the second run does not begin with the reduction left by the
        // first.
        p.prepareToPlay (fs, 256);
        EXPECT_NEAR (lastGainDb (p), 0.0f, 0.01f);
    }

    // The rack's layout: the bus is disabled, "extsc" on changes nothing and the main input keys.
    RackProcessor rack;
    rack.prepareToPlay (fs, 256);
    rack.getChain().addSlot ("DENSO");
    // Borrowed from the rack's slot, so the rack has to outlive every use of p.
    auto* p = dynamic_cast<DensoProcessor*> (rack.getChain().getSlots()[0]->processor.get());
    ASSERT_NE (p, nullptr);
    EXPECT_FALSE (p->hasActiveSidechain());
    setPlain (*p, "schpf", 0.0f);
    const auto loudMain = runProcessor (*p, loud, 256);
    setPlain (*p, "extsc", 1.0f);
    p->prepareToPlay (fs, 256);
    EXPECT_EQ (runProcessor (*p, loud, 256), loudMain);
    // Equality alone would also hold if neither run compressed. This bound shows that the main
    // input really did key the compressor.
    EXPECT_LT (20.0f * std::log10 (std::abs (loudMain.back() / loud.back())), -4.0f);
}

TEST (DensoProcessor, MakeupIsZeroInGateModeAndGlidesBackIn30Ms)
{
    DensoProcessor p;
    setPlain (p, "mode", 1.0f);
    setPlain (p, "makeup", 12.0f);
    setPlain (p, "schpf", 0.0f);
    // A threshold of 0 dB keeps the -20 dB signal clear of the knee in either mode, so makeup is
    // the only gain left to measure.
    setPlain (p, "threshold", 0.0f);
    p.prepareToPlay (fs, 480);
    const auto in = squareLevels ({ { -20.0f, ms (300) } });   // opens the gate, no compression
    auto out = runProcessor (p, in, 480);
    EXPECT_NEAR (gainDb (in, out).back(), 0.0f, 0.01f);

    // Switched without another prepareToPlay, as that would start makeup at its final value and
    // there would be no glide to see.
    setPlain (p, "mode", 0.0f);
    out = runProcessor (p, in, 480);
    const auto g = gainDb (in, out);
    // Halfway through the glide the gain is 6 dB if it moves evenly in decibels and about 7.9 dB
    // if it moves evenly in linear gain. The bounds accept both but refuse a jump or a late start.
    EXPECT_GT (g[(size_t) ms (15)], 3.0f);
    EXPECT_LT (g[(size_t) ms (15)], 9.0f);
    EXPECT_NEAR (g[(size_t) ms (30)], 12.0f, 0.01f);
    EXPECT_NEAR (g.back(), 12.0f, 0.01f);
}

TEST (DensoProcessor, SameOutputForAnyHostBlockSize)
{
    const auto vocal = phrasedVocal (3);
    std::vector<float> reference;
    // 512 comes first because it becomes the reference. 1, 7 and 100 do not line up with the
    // prepared block, and 513, 2048 and 4096 exceed it. The comparison is exact, sample for
    // sample.
    for (int block : { 512, 1, 7, 100, 513, 2048, 4096 })
    {
        DensoProcessor p;
        p.setCurrentProgram (2);   // COMP + GATE, PUNCH, makeup
        p.prepareToPlay (fs, 512);
        const auto out = runProcessor (p, vocal, block);
        if (reference.empty())
            reference = out;
        else
            EXPECT_EQ (out, reference) << "host block " << block;
    }
}

TEST (DensoProcessor, CompressesAVocalAndClosesTheGateInThePauses)
{
    DensoProcessor p;
    p.setCurrentProgram (11);   // "Kill The Room": gate at -45 dB, range 45 dB
    p.prepareToPlay (fs, 512);
    const auto vocal = phrasedVocal (3);
    const auto out = runProcessor (p, vocal, 512);
    // Both windows lie in the second second, past the start-up. The pause window runs from 850 to
    // 990 ms, so the gate has had 250 ms since the voice stopped at 600 ms, and it ends before the
    // next phrase.
    const int voicedFrom = (int) fs + ms (200), pauseFrom = (int) fs + ms (850), len = ms (140);
    const double voiced = vyr_test::rmsDb (out.data() + voicedFrom, len) - vyr_test::rmsDb (vocal.data() + voicedFrom, len);
    const double pause = vyr_test::rmsDb (out.data() + pauseFrom, len) - vyr_test::rmsDb (vocal.data() + pauseFrom, len);
    EXPECT_LT (voiced, -3.0);       // compressed (makeup +2 dB included)
    // The hiss between phrases is gated by 45 dB (+2 dB makeup, a little auto release left over).
    EXPECT_LT (pause, -42.5);
    EXPECT_GT (pause, -47.5);
}

TEST (DensoProcessor, NoAllocationInProcessBlock)
{
    {
        // Proves that the counter sees allocations at all; otherwise a count of zero below would
        // mean nothing.
        vyr_test::ScopedAllocationCounter probe;
        std::vector<float> v (64, 1.0f);
        ASSERT_GT (probe.getCount(), 0u);
    }
    DensoProcessor p;
    ASSERT_TRUE (p.setBusesLayout (layoutOf (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(),
                                             juce::AudioChannelSet::stereo())));
    setPlain (p, "extsc", 1.0f);
    p.prepareToPlay (fs, 512);
    // Four channels are the stereo main input plus the stereo sidechain, and 2048 samples are four
    // times the prepared block, so the path for oversized blocks is covered too.
    juce::AudioBuffer<float> buffer (4, 2048);
    const auto noise = vyr_test::whiteNoise (2048, 0.5f, 3);
    juce::MidiBuffer midi;
    for (int mode = 0; mode < 3; ++mode)
    {
        setPlain (p, "mode", (float) mode);
        // Refilled for each mode because processBlock writes its output into the same buffer. This
        // and the parameter change happen before the counter exists, so that only processBlock is
        // measured.
        for (int ch = 0; ch < 4; ++ch)
            buffer.copyFrom (ch, 0, noise.data(), 2048);
        vyr_test::ScopedAllocationCounter counter;
        p.processBlock (buffer, midi);
        EXPECT_EQ (counter.getCount(), 0u) << "mode " << mode;
    }
}
