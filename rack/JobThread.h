#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>

/** One background thread that runs queued jobs in order, started by the first job. Its owner
    joins it on destruction: the job under way finishes, jobs not yet begun are dropped. So a
    job can never outlive the object that owns this thread (nor the library it lives in). */
class JobThread : private juce::Thread
{
public:
    explicit JobThread (const juce::String& name);
    ~JobThread() override;

    /** Queues a job. Any thread. */
    void add (std::function<void()> job);

    /** True while a job runs or waits. */
    bool isBusy() const;

private:
    void run() override;

    juce::CriticalSection lock;
    std::deque<std::function<void()>> queue;
    bool running = false;
    juce::WaitableEvent wake;

    JUCE_DECLARE_NON_COPYABLE (JobThread)
};
