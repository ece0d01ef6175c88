// The rack's processBlock at 48 kHz / 512 samples: the empty chain, the per-slot overhead of
// running and of bypassed slots, a full chain of ten catalog modules, the non-finite pass the rack
// runs at its input and after each running slot, and how long a reader of the chain on another thread
// waits while the audio thread renders that full chain.

#include "dsp/NonFinite.h"
#include "rack/ModuleStandIns.h"
#include "rack/RackProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace
{
constexpr int blockSize = 512;

void runBlocks (benchmark::State& state, RackProcessor& rack)
{
    rack.prepareToPlay (48000.0, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (ch, i, 0.2f * (random.nextFloat() - 0.5f));
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        rack.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}

// Stand-ins do no work, so these show what the rack itself costs per slot.
void addStandIns (RackProcessor& rack, int count, int latency, bool bypassed)
{
    for (int i = 0; i < count; ++i)
    {
        auto slot = rack.getChain().createSlot (*ModuleCatalog::findByType ("VARION"));
        if (auto* standIn = dynamic_cast<rack_standin::StandInProcessor*> (slot->processor.get()))
            standIn->setTestLatency (latency);
        slot->bypassed = bypassed;
        auto list = rack.getChain().getSlots();
        list.push_back (slot);
        rack.getChain().replaceChain (list);
    }
}
} // namespace

static void RackEmptyChain (benchmark::State& state)
{
    RackProcessor rack;
    runBlocks (state, rack);
}
BENCHMARK (RackEmptyChain);

static void RackRunningSlots (benchmark::State& state)
{
    RackProcessor rack;
    addStandIns (rack, (int) state.range (0), 0, false);
    runBlocks (state, rack);
}
BENCHMARK (RackRunningSlots)->Arg (1)->Arg (10);

static void RackBypassedSlotsWithLatency (benchmark::State& state)
{
    RackProcessor rack;
    addStandIns (rack, (int) state.range (0), 256, true);
    runBlocks (state, rack);
}
BENCHMARK (RackBypassedSlotsWithLatency)->Arg (1)->Arg (10);

static void RackTenCatalogModules (benchmark::State& state)
{
    RackProcessor rack;
    for (auto type : { "MURLE", "INTONAPRO", "CARVO", "EMBRA", "DENSO", "LISSO", "LEVRA", "NIMBRA", "NEBRA", "CAPRO" })
        rack.getChain().addSlot (type);
    runBlocks (state, rack);
}
BENCHMARK (RackTenCatalogModules);

// One pass over a stereo block of finite audio, the usual case.
static void RackNonFinitePass (benchmark::State& state)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (ch, i, 0.2f * (random.nextFloat() - 0.5f));
    for (auto _ : state)
    {
        vyr_dsp::replaceNonFinite (buffer.getArrayOfWritePointers(), 2, blockSize);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (RackNonFinitePass);

// A message-thread reader of the chain (paint, timers, menus, a host's save) against an audio thread
// that renders ten heavy modules without a pause (argument 1; 0: no audio, the same reads alone, so
// the scheduler's own noise can be told apart): each iteration is one read, spaced 50 us apart so
// the reads fall all over the blocks. "worst_us" is the longest single wait, "mean_us" the average.
static void RackChainReadWhileAudioRuns (benchmark::State& state)
{
    RackProcessor rack;
    for (auto type : { "MURLE", "INTONAPRO", "CARVO", "EMBRA", "DENSO", "LISSO", "LEVRA", "NIMBRA", "NEBRA", "CAPRO" })
        rack.getChain().addSlot (type);
    rack.prepareToPlay (48000.0, blockSize);

    std::atomic<bool> running { state.range (0) != 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::Random random (1);
        juce::MidiBuffer midi;
        while (running.load (std::memory_order_relaxed))
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, 0.2f * (random.nextFloat() - 0.5f));
            rack.processBlock (buffer, midi);
        }
    });

    using Clock = std::chrono::steady_clock;
    double worst = 0.0, total = 0.0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        const auto list = rack.getChain().getSlotList();
        benchmark::DoNotOptimize (list->size());
        const double seconds = std::chrono::duration<double> (Clock::now() - start).count();
        state.SetIterationTime (seconds);
        worst = std::max (worst, seconds);
        total += seconds;
        std::this_thread::sleep_for (std::chrono::microseconds (50));
    }

    running = false;
    audio.join();
    state.counters["worst_us"] = worst * 1.0e6;
    state.counters["mean_us"] = total * 1.0e6 / (double) std::max<benchmark::IterationCount> (1, state.iterations());
}
BENCHMARK (RackChainReadWhileAudioRuns)->Arg (0)->Arg (1)->UseManualTime()->Iterations (20000);

BENCHMARK_MAIN();
