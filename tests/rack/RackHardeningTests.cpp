// The rack as a host and a user drive it: the host hears of every edit, MIDI follows the chunks of a
// long block, and the chain, its settings and its names stay consistent across threads.

#include "tests/AllocationCounter.h"
#include "tests/TestSignals.h"
#include "tests/kit/KitTestModule.h"
#include "tests/rack/RackProbe.h"

#include "kit/ParameterState.h"
#include "modules/intonapro/VyrIntonaAudioProcessor.h"
#include "rack/RackProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
        { "add", [&] { rack.getChain().addSlot ("MURLE"); rack.getChain().addSlot ("CARVO"); } },
        { "move", [&] { rack.getChain().moveSlot (0, 1); } },
        { "bypass", [&] { rack.getChain().setSlotBypassed (0, true); } },
        { "duplicate", [&] { rack.getChain().duplicateSlot (0); } },
        { "replace", [&] { rack.getChain().replaceSlot (1, "NEBRA"); } },
        { "remove", [&] { rack.getChain().removeSlot (0); } },
        { "rename", [&] { rack.getChain().setChainName ("Lead vocal"); } },
        { "module setting", [&] {
              auto list = rack.getChain().getSlots();
              list.push_back (rack.getChain().createSlot (kitModuleDescriptor()));
              rack.getChain().replaceChain (list);
              pump (3 * RackProcessor::hostNotifyIntervalMs);
              host.notices = 0;
              auto& kit = dynamic_cast<kit_test::TestModuleProcessor&> (*rack.getChain().getSlots().back()->processor);
              kit.set ("gain", 6.0f);
          } },
        { "factory chain", [&] { rack.getChainStore().loadFactoryChain (0); } },
        { "plan", [&] { rack.getChain().applyPlan ({ { "MURLE", {}, {}, {} } }, "Planned"); } },
        { "clear", [&] { rack.getChain().clearChain(); } },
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
    rack.getChain().replaceChain ({ rack.getChain().createSlot (kitModuleDescriptor()) });
    StateChangeListener host;
    pump (3 * RackProcessor::hostNotifyIntervalMs);
    rack.addListener (&host);

    auto& kit = dynamic_cast<kit_test::TestModuleProcessor&> (*rack.getChain().getSlots()[0]->processor);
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
    source.getChain().addSlot ("MURLE");
    source.getChain().addSlot ("KITMOD"); // not listed: skipped
    source.getChain().setChainName ("Stored");
    source.getStateInformation (state);
    host.notices = 0;
    rack.setStateInformation (state.getData(), (int) state.getSize());
    std::thread hostThread ([&] { rack.setStateInformation (state.getData(), (int) state.getSize()); });
    hostThread.join();
    pump (3 * RackProcessor::hostNotifyIntervalMs);
    EXPECT_EQ (host.notices.load(), 0);
    EXPECT_EQ (rack.getChain().getChainName(), "Stored");

    // An edit afterwards is reported again.
    rack.getChain().addSlot ("CARVO");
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
    rack.getChain().replaceChain ({ rack.getChain().createSlot (midiProbeDescriptor()), rack.getChain().createSlot (midiProbeDescriptor()) });
    auto& first = dynamic_cast<MidiProbe&> (*rack.getChain().getSlots()[0]->processor);
    auto& second = dynamic_cast<MidiProbe&> (*rack.getChain().getSlots()[1]->processor);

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
    rack.getChain().addSlot ("MURLE");
    rack.getChain().addSlot ("CARVO");

    const auto held = rack.getChain().getSlotList();
    {
        const ScopedAllocationCounter counter;
        const auto again = rack.getChain().getSlotList();
        EXPECT_EQ (rack.getChain().getNumSlots(), 2);
        EXPECT_EQ (again.get(), held.get());
        EXPECT_EQ (counter.getCount(), 0u);
    }

    // An edit swaps in a new list; the one a reader holds stays as it was, slots alive.
    rack.getChain().removeSlot (0);
    EXPECT_EQ (held->size(), 2u);
    EXPECT_EQ (rack.getChain().getNumSlots(), 1);
    EXPECT_NE (rack.getChain().getSlotList().get(), held.get());
    EXPECT_EQ ((*held)[1], rack.getChain().getSlots()[0]);
    EXPECT_EQ (rack.getChain().getSlots().size(), 1u);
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
        if (rack.getChain().getNumSlots() >= RackChain::maxSlots)
            rack.getChain().removeSlot (0);
        addProbe (rack);
    }
    running = false;
    hostThread.join();
    rack.prepareToPlay (48000.0, 400);
    addProbe (rack);

    for (const auto& slot : rack.getChain().getSlots())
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

// What a module writes into its automation output is no edit: the host must not mark the project
// as modified for it, while a setting the user moves still is reported.
TEST (RackHostNotice, AModuleAutomationOutputIsNotReported)
{
    struct OutputProbe : ProbeProcessor
    {
        OutputProbe()
        {
            addParameter (setting = new juce::AudioParameterFloat (juce::ParameterID { "setting", 1 }, "Setting", 0.0f, 1.0f, 0.0f));
            addParameter (output = new vyr::AutomationOutputParameter (juce::ParameterID { "out", 1 }, "Out", 0.0f, 1.0f, 0.0f));
        }
        juce::AudioParameterFloat* setting;
        vyr::AutomationOutputParameter* output;
    };
    static const ModuleDescriptor outputProbe { "OUTPROBE", "OUTPROBE", "", "TEST", 0, 0,
                                                [] () -> juce::AudioProcessor* { return new OutputProbe(); }, nullptr };
    RackProcessor rack;
    rack.getChain().replaceChain ({ rack.getChain().createSlot (outputProbe) });
    auto& probe = dynamic_cast<OutputProbe&> (*rack.getChain().getSlots()[0]->processor);
    StateChangeListener host;
    rack.addListener (&host);

    for (const bool isOutput : { true, false })
    {
        pump (3 * RackProcessor::hostNotifyIntervalMs);
        host.notices = 0;
        for (int i = 1; i <= 10; ++i)
            (isOutput ? (juce::AudioProcessorParameter*) probe.output : probe.setting)->setValueNotifyingHost ((float) i / 10.0f);
        pump (3 * RackProcessor::hostNotifyIntervalMs);
        EXPECT_EQ (host.notices.load() > 0, ! isOutput) << (isOutput ? "automation output" : "setting");
    }
    rack.removeListener (&host);
}

// The leveler restored with its automation output on keeps it in its state, but inside the rack
// the output reaches no host, so its timer writes nothing and the host hears of nothing.
TEST (RackHostNotice, ALevelerWithItsAutomationOutputOnStaysQuietInTheRack)
{
    RackProcessor rack;
    rack.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (rack.getChain().addSlot ("LEVRA"));
    auto& levra = *rack.getChain().getSlots()[0]->processor;
    auto* autoOut = levra.getParameters()[8];
    juce::MemoryBlock state;
    levra.getStateInformation (state);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    xml->setAttribute ("autoOut", true);
    juce::AudioProcessor::copyXmlToBinary (*xml, state);
    levra.setStateInformation (state.getData(), (int) state.getSize());

    StateChangeListener host;
    rack.addListener (&host);
    pump (3 * RackProcessor::hostNotifyIntervalMs);
    host.notices = 0;
    const float before = autoOut->getValue();

    // A loud tone makes the rider move well past the output's threshold.
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    const auto tone = sine (220.0, 48000.0, 48000, 0.5f);
    for (int b = 0; b + 512 <= (int) tone.size(); b += 512)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, tone.data() + b, 512);
        rack.processBlock (buffer, midi);
    }
    pump (200);

    EXPECT_EQ (autoOut->getValue(), before);
    EXPECT_EQ (host.notices.load(), 0);
    rack.removeListener (&host);
}

namespace
{
// Holds a save on the host's thread until the test lets it go, and notes where it is destroyed.
struct SavingProbe : ProbeProcessor
{
    ~SavingProbe() override { destroyedOn = std::this_thread::get_id(); }
    void getStateInformation (juce::MemoryBlock& dest) override
    {
        saving = true;
        carryOn.wait (10000);
        ProbeProcessor::getStateInformation (dest);
    }
    static inline std::atomic<bool> saving { false };
    static inline juce::WaitableEvent carryOn { true };
    static inline std::thread::id destroyedOn;
};

const ModuleDescriptor& savingProbeDescriptor()
{
    static const ModuleDescriptor d { "SAVEPROBE", "SAVEPROBE", "", "TEST", 0, 0,
                                      [] () -> juce::AudioProcessor* { return new SavingProbe(); }, nullptr };
    return d;
}
} // namespace

// A host saving on its own thread holds copies of the slots while it writes: a module removed
// meanwhile must still be destroyed on the message thread, after the save let go of it.
TEST (RackConcurrency, ARemovalDuringAHostSaveDestroysTheModuleOnTheMessageThread)
{
    SavingProbe::saving = false;
    SavingProbe::carryOn.reset();
    SavingProbe::destroyedOn = {};

    RackProcessor rack;
    rack.prepareToPlay (48000.0, 512);
    rack.getChain().replaceChain ({ rack.getChain().createSlot (savingProbeDescriptor()) });
    int released = 0;
    rack.getChain().setSlotReleasedHandler ([&] (juce::AudioProcessor*) { ++released; });

    std::thread host ([&] {
        juce::MemoryBlock state;
        rack.getStateInformation (state);
    });
    const auto giveUp = juce::Time::getMillisecondCounter() + 10000;
    while (! SavingProbe::saving && juce::Time::getMillisecondCounter() < giveUp)
        std::this_thread::yield();
    ASSERT_TRUE (SavingProbe::saving.load());

    rack.getChain().removeSlot (0);
    EXPECT_EQ (released, 1); // released at once: the audio thread is in no list
    SavingProbe::carryOn.signal();
    host.join(); // the save dropped the last copy of the slot on the host's thread

    EXPECT_EQ (SavingProbe::destroyedOn, std::thread::id());
    pump (50);
    EXPECT_EQ (SavingProbe::destroyedOn, std::this_thread::get_id());
    rack.getChain().setSlotReleasedHandler (nullptr);
}

// The audio thread holds nothing that others wait on: while a block is inside a module, readers
// and edits return at once; the new chain takes effect with the next block, and the module that
// left is released only once the block is done with it.
TEST (RackConcurrency, ReadersAndEditsNeverWaitForTheBlockInProgress)
{
    struct Held : ProbeProcessor
    {
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override
        {
            inside = true;
            entered = true;
            carryOn.wait (10000);
            inside = false;
        }
        std::atomic<bool> inside { false }, entered { false };
        juce::WaitableEvent carryOn;
    };
    static const ModuleDescriptor heldDescriptor { "HELD", "HELD", "", "", 0, 0,
                                                   [] () -> juce::AudioProcessor* { return new Held(); }, nullptr };
    RackProcessor rack;
    rack.prepareToPlay (48000.0, 512);
    rack.getChain().replaceChain ({ rack.getChain().createSlot (heldDescriptor) });
    auto& held = dynamic_cast<Held&> (*rack.getChain().getSlots()[0]->processor);
    int released = 0;
    rack.getChain().setSlotReleasedHandler ([&] (juce::AudioProcessor*) { ++released; });

    std::thread audio ([&] {
        juce::AudioBuffer<float> b (2, 512);
        juce::MidiBuffer m;
        rack.processBlock (b, m);
    });
    const auto giveUp = juce::Time::getMillisecondCounter() + 10000;
    while (! held.entered && juce::Time::getMillisecondCounter() < giveUp)
        std::this_thread::yield();
    ASSERT_TRUE (held.entered.load()) << "the block never reached the module";

    EXPECT_EQ (rack.getChain().getNumSlots(), 1);
    EXPECT_EQ (rack.getChainStore().createChainXml ("VYRCHAIN")->getNumChildElements(), 1);
    rack.getChain().replaceChain ({});
    pump (30);
    EXPECT_TRUE (held.inside.load()) << "a reader or the edit waited for the block";
    EXPECT_EQ (released, 0) << "released while the block still ran it";
    EXPECT_EQ (held.releaseCount, 0);

    held.carryOn.signal();
    audio.join();
    for (int i = 0; i < 100 && released == 0; ++i)
        pump (RackChain::releaseRetryMs);
    EXPECT_EQ (released, 1);
    rack.getChain().setSlotReleasedHandler (nullptr);
}

// A module's latency is set on the message thread while the audio thread runs its bypass delay:
// the audio thread reads the rack's own atomic copy, and the reported sum follows.
TEST (RackConcurrency, AModuleLatencyChangedWhileAudioRuns)
{
    RackProcessor rack;
    rack.prepareToPlay (48000.0, 256);
    auto slot = addProbe (rack, 10);
    rack.getChain().setSlotBypassed (0, true);
    std::atomic<bool> running { true };
    std::thread audio ([&] {
        juce::AudioBuffer<float> b (2, 256);
        juce::MidiBuffer m;
        while (running)
            rack.processBlock (b, m);
    });
    for (int i = 0; i < 500; ++i)
        probeOf (slot).setProbeLatency (i % 300);
    running = false;
    audio.join();
    pump (20);
    EXPECT_EQ (rack.getLatencySamples(), 499 % 300);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

// A host may drop the rack on a thread of its own while the message thread is inside one of the
// rack's callbacks: here the latency change that a state restored on the host thread leaves for
// the message thread, which the host's listener (the plug-in wrapper, in a real host) takes a
// while to hear. The rack must not go while that callback is under way.
TEST (RackConcurrency, ARackDroppedOnAHostThreadWaitsForTheCallbackUnderWay)
{
    struct SlowHost : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.latencyChanged)
            {
                ++heard;
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        }
        std::atomic<int> heard { 0 };
    } listener;

    juce::MemoryBlock chain;
    {
        RackProcessor source;
        source.getChain().addSlot ("MURLE");
        source.getStateInformation (chain);
    }

    std::atomic<bool> done { false };
    std::thread host ([&] {
        for (int i = 0; i < 60; ++i)
        {
            std::unique_ptr<juce::AudioProcessor> rack (createPluginFilter());
            rack->addListener (&listener);
            rack->prepareToPlay (48000.0, 512);
            rack->setStateInformation (chain.getData(), (int) chain.getSize());
            std::this_thread::sleep_for (std::chrono::microseconds (700 * (i % 5)));
            rack.reset();
        }
        done = true;
    });
    while (! done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    host.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50); // the modules go here

    EXPECT_GT (listener.heard.load(), 0); // the callback did run while racks were dropped
}
