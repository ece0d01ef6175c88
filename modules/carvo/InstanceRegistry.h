#pragma once

// The process-wide list of equaliser instances: ids, display numbers, names for the other
// instances' menus, and an analyser of each instance's own remote feed.

#include "modules/carvo/CarvoAnalyzer.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace mod_carvo
{
namespace carvo { class Engine; }

class InstanceRegistry
{
public:
    static InstanceRegistry& instance();

    struct Registration
    {
        int id = 0;     // never reused
        int number = 0; // the lowest positive number no other instance holds
    };

    /** The caller keeps the number: reading it later needs no registry lock. */
    Registration registerInstance (carvo::Engine* engine, std::function<juce::String()> nameGetter);

    /** Removes the entry and drops the registry's hold on its analyser. */
    void unregisterInstance (int id);

    /** (id, name) of every other instance, in registration order; "VYR-CARVO" without a getter. */
    std::vector<std::pair<int, juce::String>> listOthers (int excludeId);

    /** The analyser of that instance's remote feed, refilled when more than 20 ms passed since
        the last refill, and its sample rate; null when the id is not registered. The caller
        shares ownership, so the analyser outlives an instance that closes meanwhile. */
    std::shared_ptr<CarvoAnalyzer> analyzerFor (int id, double& sampleRateOut);

    /** The lock every operation holds (for tests of the lock order). */
    const juce::CriticalSection& getLock() const noexcept { return lock; }

private:
    InstanceRegistry() = default;

    struct Entry
    {
        int id;
        carvo::Engine* engine;
        std::function<juce::String()> nameGetter;
        int number;
    };

    juce::CriticalSection lock;
    std::vector<Entry> entries;
    int idCounter = 0;
    std::map<int, std::shared_ptr<CarvoAnalyzer>> analyzers;
    std::map<int, double> lastPull;
};
} // namespace mod_carvo
