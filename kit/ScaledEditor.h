#pragma once

#include "kit/Kit.h"
#include "kit/LookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vyr
{
/** "window_" + product display name + ".txt" in the shared data folder. */
juce::File getWindowFile (const KitInstance& kit);

/** Width to open with, read from the window-width file: the leading integer of its trimmed
    text when it lies in 660..1760, else 1100 (also for a missing or unreadable file). */
int readWindowWidth (const KitInstance& kit);

/** Base of the rack editor and every kit module editor. The single content view is laid out
    once at 1100 x 700 and scaled by a transform to the window, which keeps the ratio 11 : 7
    between 660 x 420 and 1760 x 1120. Ticks every 33 ms; installs the kit look-and-feel.

    Subclass constructor: set the instance's product colours, applyKitColours (getKitLookAndFeel()),
    build the content, setContent (content). Subclass destructor: stopTimer(), flushWindowWidth(),
    removeChildComponent (content) and delete it. */
class ScaledEditor : public juce::AudioProcessorEditor,
                     public juce::Timer
{
public:
    static constexpr int designWidth = 1100;
    static constexpr int designHeight = 700;
    static constexpr int minWidth = 660;
    static constexpr int minHeight = 420;
    static constexpr int maxWidth = 1760;
    static constexpr int maxHeight = 1120;
    static constexpr double aspectRatio = 1100.0 / 700.0;
    static constexpr int timerPeriodMs = 33;
    static constexpr int saveDelayTicks = 30;

    ScaledEditor (juce::AudioProcessor& editedProcessor, KitInstance& kitToUse);
    ~ScaledEditor() override;

    /** Adds the (subclass-owned) content, makes the editor resizable within the limits, opens
        it at the remembered width and starts the tick timer. */
    void setContent (juce::Component* content);

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Periodic work of the editor, every 33 ms. */
    virtual void tick() {}

    LookAndFeel& getKitLookAndFeel() { return lookAndFeel; }
    KitInstance& getKit() const { return kitInstance; }
    juce::Component* getContent() const { return content; }

    /** Writes the width now when it changed since the last write (subclass destructors). */
    void flushWindowWidth();

    /** True while a changed width waits to be written. */
    bool isWidthDirty() const { return widthDirty; }

    /** Ticks left before a dirty width is written. */
    int getSaveCountdown() const { return saveCountdown; }

    /** Runs one timer period by hand (tests drive the editor without a running message loop). */
    void runTimerOnce() { timerCallback(); }

    void timerCallback() override;

private:
    void writeWidth();
    void closeWindowsUsingLook();

    KitInstance& kitInstance;
    LookAndFeel lookAndFeel;
    juce::Component* content = nullptr;
    bool sizeRestored = false;
    bool widthDirty = false;
    int saveCountdown = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScaledEditor)
};
} // namespace vyr
