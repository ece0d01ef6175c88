#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class RackProcessor;

/** STAND-IN for the MAGIC panel until the MAGIC chain builder lands: it has the members the
    rack window uses and shows the panel's place empty (a plain card). A click on it closes it,
    so the module area is never hidden for good. Its destructor leaves MAGIC's capture and the
    rack-wide bypass off, as the real panel does. */
class MagicPanelStandIn : public juce::Component
{
public:
    enum State { ready = 1, listening = 2, analyzing = 3, result = 4 };

    explicit MagicPanelStandIn (RackProcessor& processor);
    ~MagicPanelStandIn() override;

    int state = ready;
    juce::String message;
    std::function<void()> onStateChange;
    std::function<void()> onClose;

    /** Number of ticks run (the rack window runs them only while the panel is visible). */
    int getTickCount() const noexcept { return ticks; }

    void tick();

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    RackProcessor& processor;
    int ticks = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MagicPanelStandIn)
};
