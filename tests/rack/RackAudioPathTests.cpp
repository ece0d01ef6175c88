/*
 * Drives whole host blocks through a RackProcessor and compares the output sample by sample,
 * mostly for exact equality. Probe modules fill the chain: they scale the signal, report a latency
 * without delaying anything, and record their calls, so the output tells whether a module or its
 * bypass delay produced a sample. The tests cover channel mapping, chunking to the prepared block
 * size, latency and bypass, then heap use during rendering. Most prepare the rack first and add
 * slots afterwards.
 */
#include "RackProbe.h"

#include "../AllocationCounter.h"
#include "../TestSignals.h"
#include "rack/RackProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace vyr_test;

namespace
{
// Builds a layout with exactly one bus in each direction; a disabled set still counts as a bus
// here.
juce::AudioProcessor::BusesLayout layoutOf (juce::AudioChannelSet in, juce::AudioChannelSet out)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (in);
    l.outputBuses.add (out);
    return l;
}
} // namespace

TEST (RackAudioPath, EmptyChainPassesStereoUnchanged)
{
    RackProcessor rack;
    rack.prepareToPlay (48000.0, 512);

    // Different signals left and right would reveal swapped or mixed channels, and 700 samples
    // exceed the prepared 512, so the empty chain is tested with a long block too.
    const auto left = sine (440.0, 48000.0, 700);
    const auto right = whiteNoise (700);
    juce::AudioBuffer<float> buffer (2, 700);
    buffer.copyFrom (0, 0, left.data(), 700);
    buffer.copyFrom (1, 0, right.data(), 700);
    juce::MidiBuffer midi;
    rack.processBlock (buffer, midi);

    for (int i = 0; i < 700; ++i)
    {
        ASSERT_EQ (buffer.getSample (0, i), left[(size_t) i]);
        ASSERT_EQ (buffer.getSample (1, i), right[(size_t) i]);
    }
}

TEST (RackAudioPath, MonoInputFeedsBothOutputsAndMonoOutputIsTheAverage)
{
    const auto signal = sine (300.0, 48000.0, 256);

    {
        RackProcessor rack;
        ASSERT_TRUE (rack.setBusesLayout (layoutOf (juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo())));
        rack.prepareToPlay (48000.0, 256);
        addProbe (rack, 0, 1.0f);
        juce::AudioBuffer<float> buffer (2, 256);
        buffer.copyFrom (0, 0, signal.data(), 256);
        // The right channel starts silent, so the signal can only get there by the rack copying
        // the mono input.
        buffer.clear (1, 0, 256);
        juce::MidiBuffer midi;
        rack.processBlock (buffer, midi);
        for (int i = 0; i < 256; ++i)
        {
            ASSERT_EQ (buffer.getSample (0, i), signal[(size_t) i]);
            ASSERT_EQ (buffer.getSample (1, i), signal[(size_t) i]);
        }
    }
    {
        // Stereo work buffer, mono out: the probe gains the two channels differently.
        struct Pan : ProbeProcessor
        {
            void processBlock (juce::AudioBuffer<float>& b, juce::MidiBuffer&) override { b.clear (1, 0, b.getNumSamples()); }
        };
        RackProcessor rack;
        ASSERT_TRUE (rack.setBusesLayout (layoutOf (juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono())));
        rack.prepareToPlay (48000.0, 256);
        // Static storage keeps the descriptor alive longer than the rack and the slot made from
        // it.
        static const ModuleDescriptor panDescriptor { "PAN", "PAN", "", "", 0, 0, [] () -> juce::AudioProcessor* { return new Pan(); }, nullptr };
        rack.getChain().replaceChain (RackChain::SlotList { rack.getChain().createSlot (panDescriptor) });
        juce::AudioBuffer<float> buffer (1, 256);
        buffer.copyFrom (0, 0, signal.data(), 256);
        juce::MidiBuffer midi;
        rack.processBlock (buffer, midi);
        // Pan leaves x on the left and 0 on the right, so the average is (x + 0) / 2 = 0.5x.
        // Taking the left channel alone, or the sum, would give x.
        for (int i = 0; i < 256; ++i)
            ASSERT_FLOAT_EQ (buffer.getSample (0, i), 0.5f * signal[(size_t) i]);
    }
}

TEST (RackAudioPath, LongHostBlocksAreChunkedAndOnlyTheFirstChunkSeesMidi)
{
    RackProcessor rack;
    rack.prepareToPlay (48000.0, 512);
    auto slot = addProbe (rack);

    juce::AudioBuffer<float> buffer (2, 1500);
    buffer.clear();
    juce::MidiBuffer midi;
    // Both events, at samples 0 and 100, lie within the first 512 samples, so the first chunk gets
    // two and the later ones none.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 100);
    rack.processBlock (buffer, midi);

    const auto& calls = probeOf (slot).calls;
    // 1500 samples at a prepared size of 512 make 512 + 512 + 476; the last chunk is short, not
    // padded.
    ASSERT_EQ (calls.size(), 3u);
    EXPECT_EQ (calls[0].numSamples, 512);
    EXPECT_EQ (calls[1].numSamples, 512);
    EXPECT_EQ (calls[2].numSamples, 476);
    EXPECT_EQ (calls[0].numMidiEvents, 2);
    EXPECT_EQ (calls[1].numMidiEvents, 0);
    EXPECT_EQ (calls[2].numMidiEvents, 0);
}

TEST (RackAudioPath, PrepareReplacesAnInvalidRateAndTinyBlocks)
{
    RackProcessor rack;
    auto slot = addProbe (rack);
    // The slot is already in the chain here, so what the probe records is what the rack hands on:
    // a rate of 0 becomes 48000 and a block of 8 becomes 16.
    rack.prepareToPlay (0.0, 8);

    EXPECT_EQ (probeOf (slot).preparedRate, 48000.0);
    EXPECT_EQ (probeOf (slot).preparedBlock, 16);

    juce::AudioBuffer<float> buffer (2, 40);
    buffer.clear();
    juce::MidiBuffer midi;
    rack.processBlock (buffer, midi);
    const auto& calls = probeOf (slot).calls;
    // The raised size is also the chunk size: 40 samples run as 16 + 16 + 8.
    ASSERT_EQ (calls.size(), 3u);
    EXPECT_EQ (calls[0].numSamples, 16);
    EXPECT_EQ (calls[2].numSamples, 8);
}

TEST (RackAudioPath, EmptyBuffersGiveSilenceAndRunNothing)
{
    RackProcessor rack;
    rack.prepareToPlay (48000.0, 512);
    auto slot = addProbe (rack);
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    rack.processBlock (empty, midi);
    // The module is not called at all, not even with a block of zero samples.
    EXPECT_TRUE (probeOf (slot).calls.empty());
}

// A slot with latency, switched to bypass, must output its input delayed by exactly that latency
// from the next chunk on, with no gap: its delay line was filled while the module ran.
TEST (RackAudioPath, BypassIsLatencyCompensatedToTheSampleWithNoGap)
{
    RackProcessor rack;
    rack.prepareToPlay (48000.0, 64);
    // The gain of -1 marks the path: an inverted sample came through the module, an upright one
    // through the delay line. The latency of 100 is longer than a 64-sample block, so the delay
    // spans several blocks.
    auto slot = addProbe (rack, 100, -1.0f);
    EXPECT_EQ (rack.getLatencySamples(), 100);

    const auto input = whiteNoise (64 * 40);
    std::vector<float> out (input.size());
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    const int switchBlock = 10, backBlock = 25;
    for (int b = 0; b < 40; ++b)
    {
        // The switch comes before the block is processed, so it takes effect on that block's first
        // sample.
        if (b == switchBlock)
            rack.getChain().setSlotBypassed (0, true);
        if (b == backBlock)
            rack.getChain().setSlotBypassed (0, false);
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input.data() + b * 64, 64);
        rack.processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + 64, out.begin() + b * 64);
    }

    for (int i = 0; i < switchBlock * 64; ++i)
        ASSERT_EQ (out[(size_t) i], -input[(size_t) i]) << i;
    // The first bypassed sample, 640, must be input 540, which went into the delay line while the
    // module was still running.
    for (int i = switchBlock * 64; i < backBlock * 64; ++i)
        ASSERT_EQ (out[(size_t) i], input[(size_t) (i - 100)]) << i;
    // Back in the chain, the probe answers at once from sample 1600, since it reports its latency
    // but does not delay.
    for (int i = backBlock * 64; i < 40 * 64; ++i)
        ASSERT_EQ (out[(size_t) i], -input[(size_t) i]) << i;
}

// Hosts may prepare very long blocks: chunks longer than the delay line must still delay exactly.
TEST (RackAudioPath, BypassDelayIsExactForAnyChunkAndLatency)
{
    struct Case
    {
        int block, latency;
    };
    // The pairs cover chunks longer and far shorter than the latency. With block 16 and latency
    // 15000 a sample comes out 937 chunks and 8 samples later; 16383 is the largest delay a slot
    // gets.
    for (const auto& c : { Case { 32768, 9000 }, Case { 32768, 16383 }, Case { 100, 1 }, Case { 16, 15000 }, Case { 700, 333 } })
    {
        RackProcessor rack;
        rack.prepareToPlay (48000.0, c.block);
        addProbe (rack, c.latency);
        rack.getChain().setSlotBypassed (0, true);
        const auto input = whiteNoise (70000);
        const auto out = runThrough (rack, input, c.block);
        // Bypass is on from the first block, so the delay line starts empty and gives zeros until
        // the first input sample arrives.
        for (int i = 0; i < (int) input.size(); ++i)
            ASSERT_EQ (out[(size_t) i], i < c.latency ? 0.0f : input[(size_t) (i - c.latency)])
                << "block " << c.block << " latency " << c.latency << " at " << i;
    }
}

TEST (RackAudioPath, LatencyIsClampedPerSlotButTheSumIsNot)
{
    struct Case
    {
        std::vector<int> latencies;
        int reported;
    };
    // Each slot is limited to 0..16383 before adding: -5 counts as 0, and two modules of 20000
    // report 2 * 16383 = 32766.
    const Case cases[] = { { { 0 }, 0 }, { { -5 }, 0 }, { { 100, 28 }, 128 }, { { 20000 }, 16383 }, { { 20000, 20000 }, 32766 } };
    for (const auto& c : cases)
    {
        RackProcessor rack;
        rack.prepareToPlay (48000.0, 512);
        for (int l : c.latencies)
            addProbe (rack, l);
        EXPECT_EQ (rack.getLatencySamples(), c.reported);
    }

    // Bypassed, a 20000-sample module is delayed by the clamp.
    RackProcessor rack;
    rack.prepareToPlay (48000.0, 512);
    addProbe (rack, 20000);
    rack.getChain().setSlotBypassed (0, true);
    std::vector<float> impulse (20000, 0.0f);
    impulse[0] = 1.0f;
    const auto out = runThrough (rack, impulse, 512);
    // max_element gives the first largest sample, here the impulse. A delay of the full 20000
    // would push it past the end of the output.
    EXPECT_EQ (std::max_element (out.begin(), out.end()) - out.begin(), 16383);
}

TEST (RackAudioPath, RackBypassDelaysByTheSumAndKeepsTheReportedLatency)
{
    RackProcessor rack;
    rack.prepareToPlay (48000.0, 256);
    addProbe (rack, 30);
    addProbe (rack, 0);
    addProbe (rack, 70);
    rack.getAudioPath().setRackBypassed (true);
    std::vector<float> impulse (1024, 0.0f);
    impulse[5] = 1.0f;
    const auto out = runThrough (rack, impulse, 256);
    // The impulse went in at 5 and the slots add 30 + 0 + 70, so it comes out at 105.
    EXPECT_EQ (std::max_element (out.begin(), out.end()) - out.begin(), 105);
    EXPECT_EQ (out[105], 1.0f);
    // Bypassing the rack leaves the reported latency alone, so it still matches the delay the
    // output really has.
    EXPECT_EQ (rack.getLatencySamples(), 100);
}

// The host's own bypass switched on and off mid-play. Bypassed, the output is the input delayed by
// exactly the reported latency once every slot after the first has passed on what its delay line
// held from before the switch (the partly processed signal, already in time); running, it is the
// chain's output (the probes scale and report latency but do not delay). No switch leaves a gap.
TEST (RackAudioPath, HostBypassDelaysByTheReportedLatencyAndSwitchesSeamlessly)
{
    struct Case
    {
        std::vector<int> latencies;
        // The handover is the sum of the clamped latencies after the first slot: 512, 0, 117 gives
        // 0 + 117 = 117, while reported is all three, 629. For 20000, 300 it is 300 of 16383 + 300
        // = 16683.
        int block, reported, handover;
    };
    const Case cases[] = { { {}, 512, 0, 0 },                  // empty chain
                           { { 512, 0, 117 }, 256, 629, 117 }, // latency in two slots
                           { { 20000, 300 }, 512, 16683, 300 }, // one slot clamped
                           { { 0, 9000, 9000 }, 700, 18000, 18000 } }; // more than one delay line holds

    for (const auto& c : cases)
    {
        RackProcessor rack;
        rack.prepareToPlay (48000.0, c.block);
        float gain = 1.0f;
        std::vector<RackChain::SlotPtr> probes;
        for (int l : c.latencies)
        {
            // Halving only changes a float's exponent, so the product is exact and can be compared
            // with ASSERT_EQ: three probes give -0.125.
            probes.push_back (addProbe (rack, l, -0.5f));
            gain *= -0.5f;
        }
        ASSERT_EQ (rack.getLatencySamples(), c.reported);

        // Bypassed over blocks [40, 90) and [100, 110).
        const int blocks = 120, onAt = 40;
        const auto bypassedAt = [] (int b) { return (b >= 40 && b < 90) || (b >= 100 && b < 110); };
        const auto input = whiteNoise (blocks * c.block);
        juce::AudioBuffer<float> buffer (2, c.block);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 3);
        size_t allocations = 0;
        int switchedOn = -1;
        for (int b = 0; b < blocks; ++b)
        {
            const int p = b * c.block;
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, input.data() + p, c.block);
            // Remembers where the current bypassed stretch began, as the handover is counted anew
            // from each switch.
            if (bypassedAt (b) && ! bypassedAt (b - 1))
                switchedOn = p;
            {
                // The inner scope ends before the assertions, so only the process call is counted.
                const ScopedAllocationCounter counter;
                if (bypassedAt (b))
                    rack.processBlockBypassed (buffer, midi);
                else
                    rack.processBlock (buffer, midi);
                allocations += counter.getCount();
            }
            // The same MIDI buffer is reused for the whole run, so neither path may consume its
            // event or add to it.
            ASSERT_EQ (midi.getNumEvents(), 1) << "block " << b;
            for (int i = 0; i < c.block; ++i)
            {
                // Position in the whole signal. With latencies 512, 0, 117 the first switch is at
                // 40 * 256 = 10240; up to 10356 the output only has to be non-zero, and from 10357
                // on it must be input n - 629. With a handover of 18000 the second stretch, 7000
                // samples long, is checked for gaps only.
                const int n = p + i;
                const float out = buffer.getSample (0, i);
                ASSERT_EQ (buffer.getSample (1, i), out);
                if (! bypassedAt (b))
                    ASSERT_EQ (out, gain * input[(size_t) n]) << "latency " << c.reported << " block " << b << " at " << i;
                else if (n - switchedOn >= c.handover)
                    ASSERT_EQ (out, input[(size_t) (n - c.reported)]) << "latency " << c.reported << " block " << b << " at " << i;
                else
                    ASSERT_NE (out, 0.0f) << "a gap: latency " << c.reported << " block " << b << " at " << i;
            }
            EXPECT_EQ (rack.getLatencySamples(), c.reported);
        }
        EXPECT_EQ (allocations, 0u);
        // The modules are not called while the host bypasses the rack: 60 of the 120 blocks.
        for (auto& probe : probes)
            EXPECT_EQ (probeOf (probe).calls.size(), 60u);
        // This also keeps n - reported from going negative: in the longest case 40 * 700 - 18000 =
        // 10000.
        ASSERT_GE (onAt * c.block, c.reported); // the first switch is measured on a full delay line
    }
}

TEST (RackAudioPath, ASuspendedModuleIsNotCalled)
{
    RackProcessor rack;
    rack.prepareToPlay (48000.0, 256);
    auto slot = addProbe (rack, 0, -1.0f);
    // Suspends the processor itself, not the slot, so the rack has to ask the module before
    // calling it. With no latency the input must pass through exactly; the probe's -1 would flip
    // it.
    slot->processor->suspendProcessing (true);
    const auto input = sine (1000.0, 48000.0, 512);
    const auto out = runThrough (rack, input, 256);
    EXPECT_EQ (out, input);
    EXPECT_TRUE (probeOf (slot).calls.empty());
}

TEST (RackAudioPath, BusLayouts)
{
    using S = juce::AudioChannelSet;
    struct Case
    {
        S in, out;
        bool ok;
    };
    const Case cases[] = { { S::stereo(), S::stereo(), true }, { S::mono(), S::stereo(), true }, { S::mono(), S::mono(), true },
                           { S::stereo(), S::mono(), false }, { S::stereo(), S::create5point1(), false },
                           { S::disabled(), S::stereo(), false } };
    // Asking whether a layout is supported does not apply it, so one rack serves all the cases.
    RackProcessor rack;
    for (const auto& c : cases)
        EXPECT_EQ (rack.checkBusesLayoutSupported (layoutOf (c.in, c.out)), c.ok)
            << c.in.getDescription() << " -> " << c.out.getDescription();
}

TEST (RackAudioPath, ProcessingAFullChainAllocatesNothing)
{
    RackProcessor rack;
    rack.prepareToPlay (48000.0, 512);
    const char* types[] = { "MURLE", "INTONAPRO", "CARVO", "EMBRA", "DENSO", "LISSO", "LEVRA", "NIMBRA", "NEBRA", "CAPRO" };
    // Asserted, so that a type that fails to load cannot quietly shorten the chain under test.
    for (auto t : types)
        ASSERT_TRUE (rack.getChain().addSlot (t));
    // One bypassed slot brings the bypass path into the measurement as well.
    rack.getChain().setSlotBypassed (3, true);

    const auto input = whiteNoise (1500, 0.3f);
    juce::AudioBuffer<float> buffer (2, 1500);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, 0.9f), 3);
    // Reserves room up front, outside the counted section.
    midi.ensureSize (4096);

    // Warm up: modules may settle on their first blocks.
    for (int b = 0; b < 4; ++b)
        rack.processBlock (buffer, midi);

    {
        // The counter itself must see allocations, or a zero below would mean nothing.
        const ScopedAllocationCounter probe;
        // The volatile pointer keeps the compiler from removing the new and delete as a pair
        // without effect.
        int* volatile escaped = new int (1);
        delete escaped;
        ASSERT_EQ (probe.getAllocationCount(), 1u);
        ASSERT_EQ (probe.getFreeCount(), 1u);
    }

    size_t allocations = 0;
    for (int b = 0; b < 20; ++b)
    {
        // Processing is in place, so the input is written again each time; otherwise the chain
        // would be fed its own output.
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input.data(), 1500);
        const ScopedAllocationCounter counter;
        rack.processBlock (buffer, midi);
        allocations += counter.getCount();
    }
    EXPECT_EQ (allocations, 0u);
}

// The render touches no heap while another thread edits the chain: lists are retired and freed
// off the audio thread, and modules that leave are released and destroyed on the message thread.
TEST (RackAudioPath, RenderingAllocatesNothingWhileTheChainIsEditedOnAnotherThread)
{
    RackProcessor rack;
    rack.prepareToPlay (48000.0, 256);
    // Latencies of 0, 10, 20 and 30, so the first chain already reports some delay.
    for (int i = 0; i < 4; ++i)
        addProbe (rack, 10 * i);

    std::atomic<bool> running { true };
    std::atomic<size_t> allocations { 0 };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> b (2, 700);
        juce::MidiBuffer m;
        // Sample 300 falls in the second chunk (256 to 511) of the 700-sample block, so MIDI is
        // also handed to a chunk that does not start at 0.
        m.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 300);
        m.ensureSize (1024);
        while (running)
        {
            b.clear();
            // Starts after the clear and covers the render alone. The expected zero relies on
            // counting this thread only, as the other two build slots meanwhile.
            const ScopedAllocationCounter counter;
            rack.processBlock (b, m);
            allocations += counter.getCount();
            ++blocks;
        }
    });

    // A second editor swaps the whole chain for two fresh slots while the main thread changes
    // single ones, so edits also compete with each other.
    std::thread host ([&] {
        for (int i = 0; i < 200; ++i)
            rack.getChain().replaceChain ({ rack.getChain().createSlot (probeDescriptor()), rack.getChain().createSlot (probeDescriptor()) });
    });
    for (int i = 0; i < 200; ++i)
    {
        // Only a snapshot: the host thread can replace the chain right after it, so the edits
        // below have to cope with an index that no longer exists.
        const int n = rack.getChain().getNumSlots();
        if (n >= RackChain::maxSlots)
            rack.getChain().removeSlot (0);
        rack.getChain().duplicateSlot (n - 1);
        // The max avoids a modulo by zero on an empty chain; odd rounds switch the bypass on, even
        // ones off.
        rack.getChain().setSlotBypassed (i % std::max (1, n), (i & 1) != 0);
        // Runs the message loop between edits, so that work left to the message thread happens
        // during rendering and not only at the end.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    host.join();
    // Waits for ten more blocks, so that some are rendered after the last edit, but gives up after
    // 10000 ms instead of hanging.
    const auto giveUp = juce::Time::getMillisecondCounter() + 10000;
    for (const int seen = blocks.load(); blocks.load() < seen + 10 && juce::Time::getMillisecondCounter() < giveUp;)
        std::this_thread::yield();
    running = false;
    audio.join();
    // The audio thread has ended, so the counts are final; this lets pending message-thread work
    // finish while the rack still exists.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    EXPECT_GT (blocks.load(), 10);
    EXPECT_EQ (allocations.load(), 0u);
}

// A long host block is split into chunks, each with its own copy of its events. A chunk carries
// as many events as a dense controller stream puts into it without allocating; what goes beyond
// that room is dropped and counted instead.
TEST (RackMidiChunks, ALongBlockFullOfMidiAllocatesNothingAndDropsOnlyWhatDoesNotFit)
{
    // All in the first chunk: two controller events a sample of the longest chunk (2048) fit, and
    // 20000 do not.
    for (const int events : { 3000, 4096, 20000 })
    {
        RackProcessor rack;
        rack.prepareToPlay (48000.0, 512);
        auto slot = addProbe (rack, 0, 1.0f);

        juce::AudioBuffer<float> buffer (2, 1500);
        buffer.clear();
        juce::MidiBuffer midi;
        // Spreads the events evenly over samples 0 to 511: the last of 20000 lands on 19999 * 512
        // / 20000 = 511, still in the first chunk.
        for (int i = 0; i < events; ++i)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, i & 127), (int) ((juce::int64) i * 512 / events));

        {
            // Counting begins after the host's buffer is filled, since adding events may allocate.
            const ScopedAllocationCounter counter;
            rack.processBlock (buffer, midi);
            EXPECT_EQ (counter.getCount(), 0u) << events;
        }
        const auto& calls = probeOf (slot).calls;
        ASSERT_EQ (calls.size(), 3u);
        const int delivered = calls[0].numMidiEvents;
        // Delivered and dropped events must add up to what was sent, so none can vanish uncounted.
        EXPECT_EQ (delivered + rack.getAudioPath().getDroppedMidiEvents(), events);
        // 4096 is the exact limit, two events for each of 2048 samples, and must still arrive
        // whole.
        if (events <= 4096)
            EXPECT_EQ (delivered, events);
        else
            EXPECT_GT (rack.getAudioPath().getDroppedMidiEvents(), 0);
        EXPECT_EQ (midi.getNumEvents(), events); // the host's buffer is left as it came
    }
}
