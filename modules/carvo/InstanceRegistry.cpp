/*
 * Keeps one lock-guarded list of engines for the whole process, so that an instance can name the
 * others and read their analysers. The list holds raw engine pointers, so an engine must be
 * unregistered before it is destroyed. Analysers are created on the first request and shared by
 * all who ask for the same id.
 */
#include "modules/carvo/InstanceRegistry.h"

#include "modules/carvo/CarvoEngine.h"

namespace mod_carvo
{
InstanceRegistry& InstanceRegistry::instance()
{
    static InstanceRegistry registry;
    return registry;
}

InstanceRegistry::Registration InstanceRegistry::registerInstance (carvo::Engine* engine, std::function<juce::String()> nameGetter)
{
    const juce::ScopedLock sl (lock);
    int number = 1;
    // Entries are not sorted by number, so each clash restarts the scan: with 2 then 1 in the
    // list, 1 clashes, 2 clashes on the second pass, and 3 is given.
    for (bool taken = true; taken; )
    {
        taken = false;
        for (const auto& e : entries)
            if (e.number == number)
            {
                taken = true;
                ++number;
                break;
            }
    }
    const int id = ++idCounter;
    entries.push_back ({ id, engine, std::move (nameGetter), number });
    return { id, number };
}

void InstanceRegistry::unregisterInstance (int id)
{
    const juce::ScopedLock sl (lock);
    entries.erase (std::remove_if (entries.begin(), entries.end(), [id] (const Entry& e) { return e.id == id; }), entries.end());
    analyzers.erase (id);
    lastPull.erase (id);
}

std::vector<std::pair<int, juce::String>> InstanceRegistry::listOthers (int excludeId)
{
    // Name getters run under this lock, so a caller must not hold a lock that a getter on another
    // thread may need.
    const juce::ScopedLock sl (lock);
    std::vector<std::pair<int, juce::String>> others;
    for (const auto& e : entries)
        if (e.id != excludeId)
            others.emplace_back (e.id, e.nameGetter ? e.nameGetter() : juce::String ("VYR-CARVO"));
    return others;
}

std::shared_ptr<CarvoAnalyzer> InstanceRegistry::analyzerFor (int id, double& sampleRateOut)
{
    const juce::ScopedLock sl (lock);
    const auto entry = std::find_if (entries.begin(), entries.end(), [id] (const Entry& e) { return e.id == id; });
    if (entry == entries.end())
        return nullptr;

    auto& analyzer = analyzers[id];
    if (analyzer == nullptr)
        analyzer = std::make_shared<CarvoAnalyzer>();

    const double now = juce::Time::getMillisecondCounterHiRes();
    const auto last = lastPull.find (id);
    // The interval is kept per id, not per caller: after a refill at 100 ms, a request at 115 ms
    // gets the same analyser without a new pull.
    if (now - (last != lastPull.end() ? last->second : 0.0) > 20.0)
    {
        // The remote feed: the instance's own editor reads the other FIFO.
        analyzer->pull (entry->engine->remoteFifo);
        lastPull[id] = now;
    }
    sampleRateOut = entry->engine->getSampleRate();
    return analyzer;
}
} // namespace mod_carvo
