#include "rack/JobThread.h"

JobThread::JobThread (const juce::String& name) : juce::Thread (name) {}

JobThread::~JobThread()
{
    signalThreadShouldExit();
    wake.signal();
    stopThread (-1); // waits for the job under way, however long it takes
}

void JobThread::add (std::function<void()> job)
{
    if (job == nullptr)
        return;

    {
        const juce::ScopedLock sl (lock);
        queue.push_back (std::move (job));
    }

    startThread(); // nothing when it runs already
    wake.signal();
}

bool JobThread::isBusy() const
{
    const juce::ScopedLock sl (lock);
    return running || ! queue.empty();
}

void JobThread::run()
{
    while (! threadShouldExit())
    {
        std::function<void()> job;
        {
            const juce::ScopedLock sl (lock);
            if (! queue.empty())
            {
                job = std::move (queue.front());
                queue.pop_front();
                running = true;
            }
        }

        if (job == nullptr)
        {
            wake.wait (-1);
            continue;
        }

        job();
        job = nullptr; // what the job holds is let go before it counts as done

        const juce::ScopedLock sl (lock);
        running = false;
    }
}
