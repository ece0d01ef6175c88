// The rack as a host and a user drive it: the host hears of every edit, MIDI follows the chunks of a
// long block, and the chain, its settings and its names stay consistent across threads.

#include "tests/AllocationCounter.h"
#include "tests/kit/KitTestModule.h"
#include "tests/rack/RackProbe.h"

#include "modules/intonapro/VyrIntonaAudioProcessor.h"
#include "rack/RackProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace vyr_test;

namespace
{
// What a host learns from the rack: its wrapper turns a non-parameter state change into "mark the
// project as modified".
struct StateChangeListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++notices;
    }
    std::atomic<int> notices { 0 };
};

void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Records the MIDI positions of every call, and the chunk length.
class MidiProbe : public ProbeProcessor
{
public:
    MidiProbe()
    {
        chunks.reserve (64);
        positions.reserve (256);
    }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        chunks.push_back (buffer.getNumSamples());
        for (const auto event : midi)
            positions.push_back ({ (int) chunks.size() - 1, event.samplePosition, event.getMessage().getNoteNumber() });
    }
    using juce::AudioProcessor::processBlock;

    struct Event
    {
        int chunk, position, note;
        bool operator== (const Event& o) const { return chunk == o.chunk && position == o.position && note == o.note; }
    };
    std::vector<int> chunks;
    std::vector<Event> positions;
};

const ModuleDescriptor& midiProbeDescriptor()
{
    static const ModuleDescriptor d { "MIDIPROBE", "MIDIPROBE", "", "TEST", 0, 0,
                                      [] () -> juce::AudioProcessor* { return new MidiProbe(); }, nullptr };
    return d;
}

const ModuleDescriptor& kitModuleDescriptor()
{
    static const ModuleDescriptor d { "KITMOD", "KITMOD", "", "TEST", 0, 0,
                                      [] () -> juce::AudioProcessor* { return new kit_test::TestModuleProcessor(); }, nullptr };
    return d;
}
} // namespace

//============================================================================== the host hears of edits
TEST (RackHostNotice, EveryChainEditRenameAndModuleSettingReachesTheHost)
{
    RackProcessor rack;
    rack.prepareToPlay (48000.0, 512);
    StateChangeListener host;
    rack.addListener (&host);

    const std::vector<std::pair<const char*, std::function<void()>>> edits = {
        { "add", [&] { rack.addSlot ("MURLE"); rack.addSlot ("CARVO"); } },
        { "move", [&] { rack.moveSlot (0, 1); } },
        { "bypass", [&] { rack.setSlotBypassed (0, true); } },
        { "duplicate", [&] { rack.duplicateSlot (0); } },
        { "replace", [&] { rack.replaceSlot (1, "NEBRA"); } },
        { "remove", [&] { rack.removeSlot (0); } },
        { "rename", [&] { rack.setChainName ("Lead vocal"); } },
        { "module setting", [&] {
              auto list = rack.getSlots();
              list.push_back (rack.createSlot (kitModuleDescriptor()));
              rack.replaceChain (list);
              pump (3 * RackProcessor::hostNotifyIntervalMs);
              host.notices = 0;
              auto& kit = dynamic_cast<kit_test::TestModuleProcessor&> (*rack.getSlots().back()->processor);
              kit.set ("gain", 6.0f);
          } },
        { "factory chain", [&] { rack.loadFactoryChain (0); } },
        { "plan", [&] { rack.applyPlan ({ { "MURLE", {}, {}, {} } }, "Planned"); } },
        { "clear", [&] { rack.clearChain(); } },
    };

    for (const auto& [name, edit] : edits)
    {
        pump (3 * RackProcessor::hostNotifyIntervalMs);
        host.notices = 0;
        edit();
        EXPECT_EQ (host.notices.load(), 0) << name << ": told at once, not from the message loop";
        for (int i = 0; i < 20 && host.notices.load() == 0; ++i)
            pump (RackProcessor::hostNotifyIntervalMs);
        EXPECT_GE (host.notices.load(), 1) << name;
    }
    rack.removeListener (&host);
}

TEST (RackHostNotice, AKnobDragIsCoalescedAndAHostRestoreIsNotReported)
{
    RackProcessor rack;
    rack.replaceChain ({ rack.createSlot (kitModuleDescriptor()) });
    StateChangeListener host;
    pump (3 * RackProcessor::hostNotifyIntervalMs);
    rack.addListener (&host);

    auto& kit = dynamic_cast<kit_test::TestModuleProcessor&> (*rack.getSlots()[0]->processor);
    const auto dragStart = juce::Time::getMillisecondCounter();
    for (int i = 0; i < 200; ++i)
    {
        kit.set ("gain", (float) (i % 40) * 0.5f - 10.0f);
        if (i % 20 == 0)
            pump (5); // the message loop turns between mouse moves
    }
    const auto dragMs = (int) (juce::Time::getMillisecondCounter() - dragStart);
    pump (3 * RackProcessor::hostNotifyIntervalMs);
    EXPECT_GE (host.notices.load(), 1);
    // At most one notice per interval of the drag, and one for its end: far fewer than 200.
    EXPECT_LE (host.notices.load(), dragMs / RackProcessor::hostNotifyIntervalMs + 2);
    EXPECT_LT (host.notices.load(), 20);

    // The host restoring its own state (here on a thread of its own) is not a change to report.
    juce::MemoryBlock state;
    RackProcessor source;
    source.addSlot ("MURLE");
    source.addSlot ("KITMOD"); // not listed: skipped
    source.setChainName ("Stored");
    source.getStateInformation (state);
    host.notices = 0;
    rack.setStateInformation (state.getData(), (int) state.getSize());
    std::thread hostThread ([&] { rack.setStateInformation (state.getData(), (int) state.getSize()); });
    hostThread.join();
    pump (3 * RackProcessor::hostNotifyIntervalMs);
    EXPECT_EQ (host.notices.load(), 0);
    EXPECT_EQ (rack.getChainName(), "Stored");

    // An edit afterwards is reported again.
    rack.addSlot ("CARVO");
    for (int i = 0; i < 20 && host.notices.load() == 0; ++i)
        pump (RackProcessor::hostNotifyIntervalMs);
    EXPECT_EQ (host.notices.load(), 1);
    rack.removeListener (&host);
}

//============================================================================== MIDI in long blocks
TEST (RackMidiChunks, EachChunkGetsItsOwnEventsAtPositionsRelativeToIt)
{
    RackProcessor rack;
    rack.prepareToPlay (48000.0, 512);
    rack.replaceChain ({ rack.createSlot (midiProbeDescriptor()), rack.createSlot (midiProbeDescriptor()) });
    auto& first = dynamic_cast<MidiProbe&> (*rack.getSlots()[0]->processor);
    auto& second = dynamic_cast<MidiProbe&> (*rack.getSlots()[1]->processor);

    juce::AudioBuffer<float> buffer (2, 1500);
    buffer.clear();
    juce::MidiBuffer midi;
    for (const auto& [note, position] : std::vector<std::pair<int, int>> { { 60, 0 }, { 61, 511 }, { 62, 512 }, { 63, 1100 }, { 64, 1499 } })
        midi.addEvent (juce::MidiMessage::noteOn (1, note, 0.8f), position);

    {
        const ScopedAllocationCounter counter;
        rack.processBlock (buffer, midi);
        EXPECT_EQ (counter.getCount(), 0u);
    }

    using E = MidiProbe::Event;
    const std::vector<E> expected { { 0, 0, 60 }, { 0, 511, 61 }, { 1, 0, 62 }, { 2, 76, 63 }, { 2, 475, 64 } };
    EXPECT_EQ (first.chunks, (std::vector<int> { 512, 512, 476 }));
    EXPECT_EQ (first.positions, expected);
    EXPECT_EQ (second.positions, expected);
    EXPECT_EQ (midi.getNumEvents(), 5); // the host's buffer is left as it came

    // A block no longer than a chunk goes through with the host's own buffer, positions unchanged.
    first.positions.clear();
    first.chunks.clear();
    juce::AudioBuffer<float> shortBuffer (2, 300);
    shortBuffer.clear();
    juce::MidiBuffer shortMidi;
    shortMidi.addEvent (juce::MidiMessage::noteOn (1, 70, 0.8f), 299);
    rack.processBlock (shortBuffer, shortMidi);
    EXPECT_EQ (first.positions, (std::vector<E> { { 0, 299, 70 } }));
}

//============================================================================== threads
TEST (RackConcurrency, ReadingTheChainSharesOneListAndAllocatesNothing)
{
    RackProcessor rack;
    rack.addSlot ("MURLE");
    rack.addSlot ("CARVO");

    const auto held = rack.getSlotList();
    {
        const ScopedAllocationCounter counter;
        const auto again = rack.getSlotList();
        EXPECT_EQ (rack.getNumSlots(), 2);
        EXPECT_EQ (again.get(), held.get());
        EXPECT_EQ (counter.getCount(), 0u);
    }

    // An edit swaps in a new list; the one a reader holds stays as it was, slots alive.
    rack.removeSlot (0);
    EXPECT_EQ (held->size(), 2u);
    EXPECT_EQ (rack.getNumSlots(), 1);
    EXPECT_NE (rack.getSlotList().get(), held.get());
    EXPECT_EQ ((*held)[1], rack.getSlots()[0]);
    EXPECT_EQ (rack.getSlots().size(), 1u);
}

// A host preparing the rack on its thread while the user edits: every slot ends up prepared with
// the rate and block size of the last preparation.
TEST (RackConcurrency, PrepareOnAHostThreadWhileTheChainIsEdited)
{
    RackProcessor rack;
    rack.prepareToPlay (44100.0, 256);
    std::atomic<bool> running { true };
    std::thread hostThread ([&] {
        for (int i = 0; running; ++i)
            rack.prepareToPlay ((i & 1) != 0 ? 96000.0 : 44100.0, (i & 1) != 0 ? 128 : 256);
    });

    for (int i = 0; i < 200; ++i)
    {
        if (rack.getNumSlots() >= RackProcessor::maxSlots)
            rack.removeSlot (0);
        addProbe (rack);
    }
    running = false;
    hostThread.join();
    rack.prepareToPlay (48000.0, 400);
    addProbe (rack);

    for (const auto& slot : rack.getSlots())
    {
        EXPECT_EQ (probeOf (slot).preparedRate, 48000.0);
        EXPECT_EQ (probeOf (slot).preparedBlock, 400);
    }
    pump (20);
}

// The host saves and restores module states on its thread while the editor shows the preset name
// and the tuner follows its key and scale on the message thread.
TEST (RackConcurrency, ModuleStateOnAHostThreadWhileTheEditorReadsIt)
{
    kit_test::TestModuleProcessor kit;
    std::unique_ptr<juce::AudioProcessor> tuner (mod_intonapro::createProcessor());
    std::vector<juce::MemoryBlock> kitStates, tunerStates;
    for (int i = 0; i < 3; ++i)
    {
        kit.setCurrentProgram (i);
        kitStates.emplace_back();
        kit.getStateInformation (kitStates.back());
        tuner->setCurrentProgram (i + 1);
        tunerStates.emplace_back();
        tuner->getStateInformation (tunerStates.back());
    }

    std::atomic<bool> running { true };
    std::thread hostThread ([&] {
        for (int i = 0; running; ++i)
        {
            const auto& k = kitStates[(size_t) (i % 3)];
            kit.setStateInformation (k.getData(), (int) k.getSize());
            const auto& t = tunerStates[(size_t) (i % 3)];
            tuner->setStateInformation (t.getData(), (int) t.getSize());
        }
    });

    int seen = 0;
    for (int i = 0; i < 300; ++i)
    {
        const juce::String name = kit.presets.currentName;
        seen += name == "Warm" || name == "Bright" || name == "Loud" ? 1 : 0;
        pump (1);
    }
    running = false;
    hostThread.join();
    EXPECT_EQ (seen, 300);
    pump (20);
}
