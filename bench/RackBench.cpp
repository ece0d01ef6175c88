// The rack's processBlock at 48 kHz / 512 samples: the empty chain, the per-slot overhead of
// running and of bypassed slots, a full chain of ten catalog modules, and the non-finite pass the
// rack runs at its input and after each running slot.

#include "dsp/NonFinite.h"
#include "rack/ModuleStandIns.h"
#include "rack/RackProcessor.h"

#include <benchmark/benchmark.h>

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
        auto slot = rack.createSlot (*ModuleCatalog::findByType ("VARION"));
        if (auto* standIn = dynamic_cast<rack_standin::StandInProcessor*> (slot->processor.get()))
            standIn->setTestLatency (latency);
        slot->bypassed = bypassed;
        auto list = rack.getSlots();
        list.push_back (slot);
        rack.replaceChain (list);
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
        rack.addSlot (type);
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

BENCHMARK_MAIN();
