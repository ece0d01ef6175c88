// Instances in one process: numbers and names, the other instances' list, analysers of their
// remote feeds, and the three mends (lock order, one reader per FIFO, shared analysers).

#include "CarvoTestHelpers.h"

#include "modules/carvo/InstanceRegistry.h"
#include "tests/TestSignals.h"

#include <gtest/gtest.h>

#include <thread>

using namespace carvo_test;
using namespace mod_carvo;

TEST (CarvoRegistry, NumbersNamesAndTheListOfOthers)
{
    auto one = std::make_unique<CarvoProcessor>();
    auto two = std::make_unique<CarvoProcessor>();
    auto three = std::make_unique<CarvoProcessor>();
    EXPECT_EQ (one->getInstanceName(), "VYR-CARVO 1");
    EXPECT_EQ (two->getInstanceName(), "VYR-CARVO 2");
    EXPECT_EQ (three->getInstanceName(), "VYR-CARVO 3");

    const int thirdId = three->instanceId();
    two.reset();
    CarvoProcessor four;
    EXPECT_EQ (four.getInstanceName(), "VYR-CARVO 2");
    EXPECT_EQ (four.instanceId(), thirdId + 1);

    juce::AudioProcessor::TrackProperties track;
    track.name = "   ";
    four.updateTrackProperties (track);
    EXPECT_EQ (four.getInstanceName(), "VYR-CARVO 2");
    track.name = "  Lead Vox ";
    four.updateTrackProperties (track);
    EXPECT_EQ (four.getInstanceName(), "Lead Vox");
    four.setInstanceName ("Mine");
    EXPECT_EQ (four.getInstanceName(), "Mine");
    four.setInstanceName ({});
    EXPECT_EQ (four.getInstanceName(), "Lead Vox");

    auto& registry = InstanceRegistry::instance();
    const auto others = registry.listOthers (one->instanceId());
    ASSERT_EQ (others.size(), 2u);
    EXPECT_EQ (others[0].second, "VYR-CARVO 3");
    EXPECT_EQ (others[1].second, "Lead Vox");
    EXPECT_EQ (registry.listOthers (-5).size(), 3u);

    double rate = 0.0;
    EXPECT_EQ (registry.analyzerFor (thirdId - 1, rate), nullptr); // closed
    EXPECT_NE (registry.analyzerFor (thirdId, rate), nullptr);
    EXPECT_EQ (rate, 48000.0);
}

TEST (CarvoRegistry, NamingNeverWaitsForTheRegistryLock)
{
    // The registry calls name getters under its lock; a name that took the registry lock under
    // the name lock could deadlock against it.
    CarvoProcessor eq;
    std::atomic<bool> held { false };
    std::thread holder ([&]
    {
        const juce::ScopedLock sl (InstanceRegistry::instance().getLock());
        held = true;
        juce::Thread::sleep (400);
    });
    while (! held)
        std::this_thread::yield();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto name = eq.getInstanceName();
    const auto waited = juce::Time::getMillisecondCounterHiRes() - start;
    holder.join();
    EXPECT_TRUE (name.startsWith ("VYR-CARVO "));
    EXPECT_LT (waited, 200.0);
}

TEST (CarvoRegistry, TheRegistryAndTheEditorEachGetEverySample)
{
    CarvoProcessor eq;
    eq.prepareToPlay (48000.0, 512);
    const auto tone = vyr_test::sine (1000.0, 48000.0, 512, 0.5f);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    double rate = 0.0;
    auto analyzer = InstanceRegistry::instance().analyzerFor (eq.instanceId(), rate); // first pull: nothing yet
    for (int k = 0; k < 8; ++k)
    {
        buffer.copyFrom (0, 0, tone.data(), 512);
        buffer.copyFrom (1, 0, tone.data(), 512);
        eq.processBlock (buffer, midi);
    }
    juce::Thread::sleep (30);
    auto again = InstanceRegistry::instance().analyzerFor (eq.instanceId(), rate);
    EXPECT_EQ (again, analyzer);
    EXPECT_TRUE (again->hasData);
    EXPECT_EQ (eq.engine.remoteFifo.getNumReady(), 0);

    // The editor's own feed still holds all 4096 samples.
    EXPECT_EQ (eq.screenFifo().getNumReady(), 4096);
    std::vector<float> a (8192), b (8192);
    EXPECT_EQ (eq.screenFifo().read (a.data(), b.data(), 8192), 4096);

    // A second call within 20 ms does not pull: the new samples wait.
    for (int k = 0; k < 2; ++k)
        eq.processBlock (buffer, midi);
    InstanceRegistry::instance().analyzerFor (eq.instanceId(), rate);
    const auto waiting = eq.engine.remoteFifo.getNumReady();
    InstanceRegistry::instance().analyzerFor (eq.instanceId(), rate);
    EXPECT_EQ (eq.engine.remoteFifo.getNumReady(), waiting);
}

TEST (CarvoRegistry, AnAnalyzerOutlivesItsClosedInstance)
{
    std::shared_ptr<CarvoAnalyzer> analyzer;
    {
        auto eq = std::make_unique<CarvoProcessor>();
        double rate = 0.0;
        analyzer = InstanceRegistry::instance().analyzerFor (eq->instanceId(), rate);
        ASSERT_NE (analyzer, nullptr);
        std::thread closer ([&eq] { eq.reset(); });
        closer.join();
    }
    // Still valid to use on this thread.
    analyzer->startLearning();
    EXPECT_EQ (analyzer->getAverageDb().size(), 4097u);
    EXPECT_EQ (analyzer->learnedFrames, 0);
}
