// The leveler as a module: parameters and their texts, presets, buses, the state block with
// "autoOut", the automation output, the sidechain (alone in a host and inside the rack), and no
// allocation on the audio thread.

#include "kit/ModuleFactories.h"
#include "kit/StateText.h"
#include "modules/levra/LevraEditor.h"
#include "modules/levra/LevraProcessor.h"
#include "rack/ModuleCatalog.h"
#include "rack/RackProcessor.h"
#include "tests/AllocationCounter.h"
#include "tests/modules/levra/LevraTestHelpers.h"

#include "kit/Theme.h"

#include <gtest/gtest.h>

using mod_levra::LevraProcessor;
using namespace levra_test;

namespace
{
// A failed ASSERT leaves only this helper, not the calling test, which then goes on with the
// parameter unset.
void setPlain (LevraProcessor& p, const juce::String& id, float plain)
{
    auto* parameter = p.parameters.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

// The id must be one the processor knows, since the looked-up pointer is dereferenced at once.
float plainOf (LevraProcessor& p, const juce::String& id)
{
    return vyr::getParameterPlainValue (*p.parameters.getParameter (id));
}

// Tests compare these blocks as a whole, so one changed byte anywhere in the state counts as a
// difference.
juce::MemoryBlock stateOf (juce::AudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Adds the sidechain bus even when it is disabled: JUCE refuses a layout whose number of buses
// differs from the processor's, so leaving it out would fail for the wrong reason.
juce::AudioProcessor::BusesLayout layout (juce::AudioChannelSet in, juce::AudioChannelSet out,
                                          juce::AudioChannelSet sidechain = juce::AudioChannelSet::disabled())
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (in);
    l.inputBuses.add (sidechain);
    l.outputBuses.add (out);
    return l;
}

/** Runs a vocal on the main bus (and music on the sidechain, when enabled) in 512-sample blocks. */
void run (LevraProcessor& p, const std::vector<float>& vocal, const std::vector<float>* music = nullptr)
{
    // This total counts the sidechain's channels too, and they follow the main ones: stereo with a
    // stereo sidechain gives a four-channel buffer with the music in channels 2 and 3.
    const int channels = p.getTotalNumInputChannels();
    juce::AudioBuffer<float> buffer (channels, 512);
    juce::MidiBuffer midi;
    const int mainChannels = p.getMainBusNumInputChannels();
    // Only whole blocks are processed, so a remainder is dropped: 1300 samples give two blocks and
    // leave 276 unused. The music must be at least as long as the vocal, because only the vocal's
    // length is checked.
    for (size_t start = 0; start + 512 <= vocal.size(); start += 512)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            // Without music, sidechain channels would receive the vocal as well.
            const auto& source = ch < mainChannels || music == nullptr ? vocal : *music;
            buffer.copyFrom (ch, 0, source.data() + start, 512);
        }
        // The processed audio is overwritten by the next block; callers read the rider's published
        // values instead.
        p.processBlock (buffer, midi);
    }
}

/** Serialises a state tree the way the shell does. */
juce::MemoryBlock blockOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}
} // namespace

TEST (LevraProcessor, HasItsNineParametersWithRangesDefaultsAndTexts)
{
    LevraProcessor p;
    EXPECT_EQ (p.getName(), "VYR-LEVRA");
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());

    // The rows stand in the order of the processor's parameter list, because they are matched by
    // index. The automation test relies on the same order when it expects index 8 for "levraout".
    struct Row
    {
        const char* id;
        const char* name;
        float low, high, step, fallback;
    };
    const Row rows[] = {
        { "target", "Target", -36.0f, -6.0f, 0.5f, -18.0f },   { "range", "Range", 1.0f, 12.0f, 0.5f, 6.0f },
        { "speed", "Speed", 0.0f, 100.0f, 0.1f, 50.0f },       { "music", "Music", 0.0f, 100.0f, 0.1f, 0.0f },
        { "style", "Style", 0.0f, 2.0f, 1.0f, 0.0f },          { "breath", "Breath Guard", 0.0f, 1.0f, 1.0f, 1.0f },
        { "sidechain", "Sidechain", 0.0f, 1.0f, 1.0f, 0.0f },  { "output", "Output", -12.0f, 12.0f, 0.1f, 0.0f },
        { "levraout", "Levra (out)", -12.0f, 12.0f, 0.01f, 0.0f },
    };
    // This must stop the test on a mismatch, as the loop below indexes nine parameters.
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
        EXPECT_FLOAT_EQ (range.skew, 1.0f) << r.id;
        // Nothing has been set on this processor yet, so the current value is the default.
        EXPECT_FLOAT_EQ (plainOf (p, r.id), r.fallback) << r.id;
    }

    struct Text
    {
        const char* id;
        float value;
        const char* text;
    };
    // The pairs sit on the edges of the formatting: whole decibels drop the decimal for target and
    // range, the speed words change at 34 and 67, and music is rounded to whole percent (59.6
    // gives 60). The literals are split after the minus sign's last byte because a hex escape
    // would otherwise swallow the digits that follow.
    const Text texts[] = {
        { "target", -18.0f, "\xe2\x88\x92" "18 dB" }, { "target", -6.5f, "\xe2\x88\x92" "6.5 dB" },
        { "range", 6.0f, "\xc2\xb1 6 dB" },            { "range", 1.5f, "\xc2\xb1 1.5 dB" },
        { "speed", 33.9f, "SLOW" },                    { "speed", 34.0f, "MEDIUM" },
        { "speed", 66.9f, "MEDIUM" },                  { "speed", 67.0f, "FAST" },
        { "music", 59.6f, "60 %" },                    { "style", 2.0f, "SPEECH" },
        { "output", 3.0f, "+3.0 dB" },                 { "levraout", -1.06f, "\xe2\x88\x92" "1.1 dB" },
        { "output", 0.0f, "0.0 dB" },
    };
    for (const auto& t : texts)
    {
        auto* parameter = p.parameters.getParameter (t.id);
        // getText takes the normalised value, so the plain one is converted first; a maximum
        // length of 0 means no limit.
        EXPECT_EQ (parameter->getText (parameter->convertTo0to1 (t.value), 0), juce::String::fromUTF8 (t.text))
            << t.id << " " << t.value;
    }
}

TEST (LevraProcessor, AcceptsMonoOrStereoMainBusesAndAMonoOrStereoSidechain)
{
    using S = juce::AudioChannelSet;
    struct Case
    {
        S in, out, sidechain;
        bool ok;
    };
    // The main input and output must match and be mono or stereo. The sidechain may be off, mono
    // or stereo independently of them, so a mono main bus with a stereo sidechain is accepted.
    const Case cases[] = {
        { S::stereo(), S::stereo(), S::disabled(), true }, { S::mono(), S::mono(), S::disabled(), true },
        { S::stereo(), S::stereo(), S::mono(), true },     { S::mono(), S::mono(), S::stereo(), true },
        { S::stereo(), S::mono(), S::disabled(), false },  { S::mono(), S::stereo(), S::disabled(), false },
        { S::disabled(), S::disabled(), S::disabled(), false },
        { S::create5point1(), S::create5point1(), S::disabled(), false },
        { S::stereo(), S::stereo(), S::create5point1(), false },
    };
    LevraProcessor p;
    // This only asks about a layout and does not apply it, so the processor still has its default
    // buses when they are checked after the loop.
    for (const auto& c : cases)
        EXPECT_EQ (p.checkBusesLayoutSupported (layout (c.in, c.out, c.sidechain)), c.ok)
            << c.in.getDescription() << " / " << c.out.getDescription() << " / " << c.sidechain.getDescription();

    ASSERT_EQ (p.getBusCount (true), 2);
    EXPECT_EQ (p.getBus (true, 1)->getName(), "Sidechain");
    EXPECT_FALSE (p.getBus (true, 1)->isEnabled());
}

TEST (LevraProcessor, TenFactoryPresetsAndFollowTheBeat)
{
    LevraProcessor p;
    // The position in this list is the program number, which other tests use directly: 7 is
    // "Follow The Beat" and 2 is "Rap Steady".
    const juce::StringArray names { "Default", "Pop Vocal", "Rap Steady", "Podcast Even", "Gentle Ride",
                                    "Ballad", "Hard Control", "Follow The Beat", "Live Vocal", "Audiobook" };
    ASSERT_EQ (p.getNumPrograms(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (p.getProgramName (i), names[i]);
    // Numbers on either side of the valid range 0 to 9 give an empty name.
    EXPECT_EQ (p.getProgramName (10), "");
    EXPECT_EQ (p.getProgramName (-1), "");

    // Each value differs from what would hide a mistake: breath is off so that the preset must
    // switch it on, while output and levraout are moved off their defaults to show that a preset
    // leaves both alone.
    setPlain (p, "breath", 0.0f);
    setPlain (p, "output", -4.0f);
    setPlain (p, "levraout", 2.5f);
    p.setCurrentProgram (7);
    EXPECT_EQ (p.presets.currentName, "Follow The Beat");
    EXPECT_EQ (plainOf (p, "sidechain"), 1.0f);
    EXPECT_FLOAT_EQ (plainOf (p, "music"), 60.0f);
    EXPECT_EQ (plainOf (p, "breath"), 1.0f);
    EXPECT_FLOAT_EQ (plainOf (p, "output"), -4.0f);
    EXPECT_FLOAT_EQ (plainOf (p, "levraout"), 2.5f);

    p.setCurrentProgram (2);
    EXPECT_FLOAT_EQ (plainOf (p, "target"), -15.0f);
    EXPECT_FLOAT_EQ (plainOf (p, "range"), 8.0f);
    EXPECT_FLOAT_EQ (plainOf (p, "speed"), 75.0f);
    EXPECT_EQ (plainOf (p, "style"), 1.0f);
    // Program 7 left the sidechain on and music at 60, so the zeros show that a preset also sets
    // the values that are at their defaults.
    EXPECT_EQ (plainOf (p, "sidechain"), 0.0f);
    EXPECT_EQ (plainOf (p, "music"), 0.0f);

    // 10 is one past the last program. It is ignored, and the name of the preset chosen before
    // stays.
    p.setCurrentProgram (10);
    EXPECT_EQ (p.presets.currentName, "Rap Steady");
}

TEST (LevraProcessor, StateCarriesAutoOutAndComesBackByteForByte)
{
    LevraProcessor p;
    // Values away from the defaults are needed here, otherwise a load that did nothing would pass
    // too.
    setPlain (p, "target", -21.5f);
    setPlain (p, "style", 2.0f);
    setPlain (p, "levraout", -3.0f);
    p.presets.currentName = "Ballad";
    p.autoOut = true;

    const auto block = stateOf (p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VYRLEVRA");
    EXPECT_EQ (xml->getStringAttribute ("preset"), "Ballad");
    EXPECT_EQ (xml->getStringAttribute ("version"), "1.0.0");
    EXPECT_EQ (xml->getStringAttribute ("autoOut"), "1");

    LevraProcessor restored;
    restored.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_TRUE (restored.autoOut.load());
    EXPECT_EQ (restored.presets.currentName, "Ballad");
    EXPECT_FLOAT_EQ (plainOf (restored, "target"), -21.5f);
    // Saving the restored processor again must give the identical block, which covers the
    // parameters that are not checked one by one.
    EXPECT_EQ (stateOf (restored), block);

    // A block without the property: the automation output is off.
    xml->removeAttribute ("autoOut");
    // The restored processor still has autoOut on from the first load, so reading false afterwards
    // proves that a missing attribute switches it off and does not merely leave it as it was.
    const auto without = blockOf (*xml);
    restored.setStateInformation (without.getData(), (int) without.getSize());
    EXPECT_FALSE (restored.autoOut.load());
}

TEST (LevraProcessor, ARefusedStateBlockChangesNothing)
{
    LevraProcessor p;
    setPlain (p, "range", 9.0f);
    p.presets.currentName = "Audiobook";
    p.autoOut = true;
    const auto before = stateOf (p);

    auto xml = juce::AudioProcessor::getXmlFromBinary (before.getData(), (int) before.getSize());
    // Both altered copies carry autoOut "0" while the processor has it on. If a refused block were
    // applied even in part, the flag would show it.
    auto otherTag = *xml;
    otherTag.setTagName ("VYREMBRA");
    otherTag.setAttribute ("autoOut", "0");
    auto nonFinite = *xml;
    nonFinite.setAttribute ("autoOut", "0");
    nonFinite.getChildElement (0)->setAttribute ("value", "nan");

    // Three ways to be refused: a well-formed block with another tag, bytes that start like a JUCE
    // state block but hold no XML, and a real block cut off at half its length.
    std::vector<juce::MemoryBlock> bad { blockOf (otherTag), juce::MemoryBlock ("VC2!garbage", 11) };
    bad.emplace_back (before.getData(), before.getSize() / 2);
    // The same processor takes the blocks one after another, so the index in the message tells
    // which one first changed something.
    for (size_t i = 0; i < bad.size(); ++i)
    {
        p.setStateInformation (bad[i].getData(), (int) bad[i].getSize());
        EXPECT_EQ (stateOf (p), before) << i;
        EXPECT_TRUE (p.autoOut.load()) << i;
    }
    // A host may hand over no data at all; that is refused like a bad block.
    p.setStateInformation (nullptr, 0);
    EXPECT_EQ (stateOf (p), before);

    // A damaged value is not a refused block: that value keeps what it was, the rest loads.
    p.setStateInformation (blockOf (nonFinite).getData(), (int) blockOf (nonFinite).getSize());
    // Here the flag does change, because the block itself is accepted and only the value "nan" is
    // skipped.
    EXPECT_FALSE (p.autoOut.load());
    // With the flag put back, the state must equal the earlier one, which shows that the damaged
    // parameter kept its value.
    p.autoOut = true;
    EXPECT_EQ (stateOf (p), before);
}

TEST (LevraProcessor, TheAutomationOutputWritesOnlyMovesAboveTheThreshold)
{
    LevraProcessor p;
    // Stands in for the host: it records the index of each parameter change and counts the
    // gestures that are begun.
    struct Listener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { indices.push_back (index); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
        std::vector<int> indices;
        int gestures = 0;
    } listener;
    p.addListener (&listener);

    setPlain (p, "levraout", 1.0f);
    // Setting the starting value notified the listener as well, so that entry is removed before
    // the counting starts.
    listener.indices.clear();

    // autoOut off: nothing moves it.
    p.rider.riderGainDb = 5.0f;
    // The rider's gain is set by hand and the write is called directly, so neither audio nor the
    // timer is needed.
    p.writeAutomationOutput();
    EXPECT_FLOAT_EQ (plainOf (p, "levraout"), 1.0f);

    p.autoOut = true;
    // The parameter spans 24 dB, from -12 to 12, and the move is measured against that: 0.03 / 24
    // = 0.00125 is too small to be written.
    p.rider.riderGainDb = 1.03f; // 0.00125 of the range
    p.writeAutomationOutput();
    EXPECT_FLOAT_EQ (plainOf (p, "levraout"), 1.0f);
    EXPECT_TRUE (listener.indices.empty());

    // The difference still counts from the last written value, 1.0, not from the skipped 1.03:
    // 0.06 / 24 = 0.0025 is enough. Small steps therefore add up until one is written.
    p.rider.riderGainDb = 1.06f; // 0.0025
    p.writeAutomationOutput();
    EXPECT_NEAR (plainOf (p, "levraout"), 1.06f, 1.0e-4f);
    ASSERT_EQ (listener.indices.size(), 1u);
    EXPECT_EQ (listener.indices[0], 8);
    // The write comes as a plain value change, without opening a gesture.
    EXPECT_EQ (listener.gestures, 0);

    // Clamped to the parameter's range.
    p.rider.riderGainDb = 40.0f;
    p.writeAutomationOutput();
    EXPECT_FLOAT_EQ (plainOf (p, "levraout"), 12.0f);
    // The listener is a local declared after the processor and is destroyed first, so it must be
    // removed before the test ends.
    p.removeListener (&listener);
}

TEST (LevraProcessor, ARestoredAutoOutRunsOnTheTimerWithoutAnEditor)
{
    LevraProcessor source;
    source.autoOut = true;
    const auto block = stateOf (source);

    LevraProcessor p;
    // The flag reaches this processor only through the state block, and no editor is created
    // anywhere in the test.
    p.setStateInformation (block.getData(), (int) block.getSize());
    p.prepareToPlay (fs, 512);
    run (p, tone (2.0, -24.0));
    const float gain = p.rider.riderGainDb.load();
    // The tone at -24 dB is below the default target of -18, so the gain climbs towards +6.
    // Requiring more than 4 keeps it well away from the parameter's default of 0, which would
    // otherwise pass unnoticed.
    ASSERT_GT (gain, 4.0f);

    // Timers fire only while the message loop runs, so it is pumped for 150 ms. No audio is
    // processed meanwhile, so the gain stays where it was read.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
    EXPECT_NEAR (plainOf (p, "levraout"), gain, 0.01f);
    EXPECT_EQ (p.getActiveEditor(), nullptr);
}

TEST (LevraProcessor, AloneWithASidechainTheMusicMovesTheTarget)
{
    using S = juce::AudioChannelSet;
    for (const auto& sidechain : { S::mono(), S::stereo() })
    {
        SCOPED_TRACE (sidechain.getDescription());
        LevraProcessor p;
        // The layout is set before prepareToPlay, so that the processor is prepared for the
        // channels it will get.
        ASSERT_TRUE (p.setBusesLayout (layout (S::stereo(), S::stereo(), sidechain)));
        EXPECT_TRUE (p.isSidechainConnected());
        p.setCurrentProgram (7); // Follow The Beat
        p.prepareToPlay (fs, 512);

        // Music 10 dB above the average's starting point: the target rises by 9 dB x 0.6.
        const auto music = tone (2.0, -20.0, 150.0);
        run (p, tone (2.0, -24.0), &music);
        // The preset's music value of 60 % is the factor 0.6: 9 x 0.6 = 5.4, so the target moves
        // from -18 to -12.6 dB.
        EXPECT_NEAR (p.rider.effectiveTargetDb.load(), -18.0f + 5.4f, 0.01f);
    }

    // The sidechain bus disabled (the default): the plain target.
    LevraProcessor p;
    EXPECT_FALSE (p.isSidechainConnected());
    // The preset turns the sidechain parameter on here too, but with no bus connected it has no
    // effect, and the target must be exactly -18.
    p.setCurrentProgram (7);
    p.prepareToPlay (fs, 512);
    run (p, tone (2.0, -24.0));
    EXPECT_EQ (p.rider.effectiveTargetDb.load(), -18.0f);
}

TEST (LevraProcessor, MonoBusesRideTheOneChannel)
{
    LevraProcessor p;
    ASSERT_TRUE (p.setBusesLayout (layout (juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono())));
    p.prepareToPlay (fs, 512);
    EXPECT_EQ (p.rider.channels, 1);
    const auto vocal = tone (3.0, -24.0);
    // The processed blocks are written back over this copy, while the untouched vocal stays for
    // comparison.
    auto out = vocal;
    juce::AudioBuffer<float> buffer (1, 512);
    juce::MidiBuffer midi;
    for (size_t start = 0; start + 512 <= out.size(); start += 512)
    {
        buffer.copyFrom (0, 0, out.data() + start, 512);
        p.processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + 512, out.data() + start);
    }
    // From -24 dB to the default target of -18 takes +6 dB, which the default range of 6 just
    // allows. The level is measured late, from 2.5 s, when the gain has settled.
    EXPECT_NEAR (rmsDb (out, 2.5, 2.9) - rmsDb (vocal, 2.5, 2.9), 6.0, 0.1);
}

TEST (LevraProcessor, AnEmptyBlockPublishesNothing)
{
    LevraProcessor p;
    p.prepareToPlay (fs, 512);
    // Real audio comes first so that gain and peak hold values that an empty block could spoil.
    run (p, tone (1.0, -24.0));
    const float gain = p.rider.riderGainDb.load(), peak = p.rider.inputPeak.load();
    ASSERT_GT (peak, 0.0f);

    // Two channels with no samples: a peak taken over nothing would be 0, so the published values
    // must be left alone.
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    p.processBlock (empty, midi);
    EXPECT_EQ (p.rider.riderGainDb.load(), gain);
    EXPECT_EQ (p.rider.inputPeak.load(), peak);
}

TEST (LevraProcessor, ProcessingAllocatesNothingWithOrWithoutASidechain)
{
    for (const bool withSidechain : { false, true })
    {
        LevraProcessor p;
        if (withSidechain)
        {
            ASSERT_TRUE (p.setBusesLayout (layout (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(),
                                                   juce::AudioChannelSet::stereo())));
        }
        // This preset switches the sidechain on, so the run with a connected bus also goes through
        // the music's part of the processing.
        p.setCurrentProgram (7);
        p.prepareToPlay (fs, 512);
        const auto noise = vyr_test::whiteNoise (512, 0.2f);
        juce::AudioBuffer<float> buffer (p.getTotalNumInputChannels(), 512);
        juce::MidiBuffer midi;
        size_t allocations = 0;
        for (int b = 0; b < 50; ++b)
        {
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                buffer.copyFrom (ch, 0, noise.data(), 512);
            // The counter is created after the buffer has been filled and lives for one round, so
            // only processBlock is measured. The first block counts as well; there is no warm-up.
            const vyr_test::ScopedAllocationCounter counter;
            p.processBlock (buffer, midi);
            allocations += counter.getCount();
        }
        EXPECT_EQ (allocations, 0u) << withSidechain;
    }
}

TEST (LevraInTheRack, TheCatalogMakesTheLevelerWithoutSidechainOrAHostReachingItsOutput)
{
    RackProcessor rack;
    rack.prepareToPlay (fs, 512);
    ASSERT_TRUE (rack.getChain().addSlot ("LEVRA"));
    // The slot keeps ownership of the module; this pointer is valid only as long as the slot stays
    // in the rack.
    auto* levra = dynamic_cast<LevraProcessor*> (rack.getChain().getSlots()[0]->processor.get());
    ASSERT_NE (levra, nullptr);

    // Inside the rack the sidechain bus is disabled, and the leveler says so.
    EXPECT_FALSE (levra->getBus (true, 1)->isEnabled());
    EXPECT_FALSE (levra->isSidechainConnected());

    // Listens to the rack and not to the module, because the rack is the only processor a host
    // sees.
    struct HostSide : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        int changes = 0;
    } host;
    rack.addListener (&host);

    // With the flag on, a parameter that stays at 0 must come from the module being inside the
    // rack.
    levra->autoOut = true;
    const auto vocal = tone (2.0, -24.0);
    auto out = vocal;
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (size_t start = 0; start + 512 <= out.size(); start += 512)
    {
        buffer.copyFrom (0, 0, vocal.data() + start, 512);
        buffer.copyFrom (1, 0, vocal.data() + start, 512);
        rack.processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + 512, out.data() + start);
    }
    // The leveler really raises the vocal by more than 4 dB here, so there is a gain that could
    // have been written and the check below means something.
    EXPECT_GT (rmsDb (out, 1.5, 1.9) - rmsDb (vocal, 1.5, 1.9), 4.0);

    // Called directly, so the result does not depend on the timer having fired.
    levra->writeAutomationOutput();
    EXPECT_EQ (plainOf (*levra, "levraout"), 0.0f); // no host could record it: it is not written
    EXPECT_EQ (host.changes, 0);
    EXPECT_TRUE (rack.getParameters().isEmpty());
    rack.removeListener (&host);
}

TEST (LevraInTheRack, FollowTheBeatLeavesTheSidechainOffWhereNothingCanFeedIt)
{
    // Finds the preset by name, so it does not depend on the order of the list, and returns the
    // sidechain and music values that the preset leaves behind.
    auto followTheBeat = [] (LevraProcessor& p)
    {
        for (size_t i = 0; i < p.presets.factory.size(); ++i)
            if (p.presets.factory[i].name == "Follow The Beat")
                p.presets.applyFactoryPreset ((int) i);
        return std::pair { plainOf (p, "sidechain"), plainOf (p, "music") };
    };

    LevraProcessor alone;
    EXPECT_EQ (followTheBeat (alone), std::pair (1.0f, 60.0f));

    // The module's factory function makes the processor without a usable sidechain, unlike the
    // constructor above. The same preset then keeps the sidechain off but still sets music to 60.
    std::unique_ptr<juce::AudioProcessor> made (mod_levra::createProcessor());
    auto* inRack = dynamic_cast<LevraProcessor*> (made.get());
    ASSERT_NE (inRack, nullptr);
    EXPECT_EQ (followTheBeat (*inRack), std::pair (0.0f, 60.0f));
}

TEST (LevraEditor, OpensWithTheControlsDrawsAndClosesCleanly)
{
    // The pixels below are compared with a palette colour, which must belong to the theme the
    // editor is drawn in.
    vyr::lightTheme = false;
    LevraProcessor p;
    for (int i = 0; i < 20; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
        auto* levraEditor = dynamic_cast<mod_levra::LevraEditor*> (editor.get());
        ASSERT_NE (levraEditor, nullptr);
        // Watches the content without owning it, and becomes null once the editor has deleted it.
        juce::Component::SafePointer<juce::Component> content (levraEditor->getModuleContent());
        auto& c = levraEditor->getLevraContent();
        EXPECT_EQ (c.getWidth(), 1100);
        EXPECT_EQ (c.targetKnob.getBounds(), juce::Rectangle<int> (44, 522, 96, 116));
        EXPECT_EQ (c.header.presetBox.presetName, "Default");
        // Calls the button's handler directly instead of simulating a click; it steps from program
        // 0 to program 1.
        c.header.nextButton.onClick();
        EXPECT_EQ (c.header.presetBox.presetName, "Pop Vocal");

        if (i == 0)
        {
            const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
            const auto background = vyr::paletteColour (10);
            int lit = 0;
            // Looks at every second pixel of one row and counts those that differ from the plain
            // background. An editor that drew nothing but its background would give 0.
            for (int x = 0; x < image.getWidth(); x += 2)
                lit += image.getPixelAt (x, 580) != background ? 1 : 0;
            EXPECT_GT (lit, 100); // the controls card and the knobs are drawn
        }
        levraEditor->runTimerOnce();
        // The order matters: the processor lets go of the editor first, then the editor is
        // deleted, and only then can the content pointer be checked.
        p.editorBeingDeleted (editor.get());
        editor.reset();
        ASSERT_EQ (content, nullptr);
        // The processor outlives the editor, so the preset is set back; the next round expects to
        // open on "Default".
        p.setCurrentProgram (0);
    }
}
