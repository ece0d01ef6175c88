#pragma once

// The EQ MATCH panel over the curve screen's top-right corner: a reference (an audio file read
// on the panel's own thread, or another equaliser instance that learns alongside), the own
// learned voice, AMOUNT and BANDS, and APPLY into free bands.

#include "modules/carvo/MatchFit.h"
#include "modules/carvo_editor/CarvoWidgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace mod_carvo
{
class CarvoProcessor;
class CarvoScreen;

class MatchPanel : public juce::Component,
                   private juce::Thread
{
public:
    MatchPanel (CarvoProcessor& processor, CarvoScreen& screen);
    ~MatchPanel() override;

    std::function<void()> onClose;

    /** 220 frequencies from 30 Hz to 18 kHz, logarithmic. */
    std::vector<float> gridHz;
    std::vector<float> referenceCurveDb, voiceCurveDb, targetCurveDb;
    std::vector<MatchBand> proposal;

    ActionButton loadFileButton { "LOAD FILE", 0 }, fromInstanceButton { "FROM INSTANCE", 0 }, learnButton { "LEARN", 0 },
        applyButton { "APPLY", 0 }, closeButton { "CLOSE", 0 };
    juce::Slider amountSlider, bandsSlider;

    juce::String referenceName;
    int referenceInstanceId = -1;

    void open();
    void tick();
    void updateMatch();
    void apply();
    void close();
    void toggleLearning();

    /** Starts reading a reference file on the panel's thread (ignored while a read runs). */
    void startReading (const juce::File& file);

    /** The reference source becomes that instance; a running file read is cancelled and its
        result dropped. */
    void selectInstance (int instanceId, const juce::String& name);

    static juce::PopupMenu buildInstanceMenu (const std::vector<std::pair<int, juce::String>>& others, int referenceId);

    bool isReading() const noexcept { return reading; }
    juce::String getStatusText() const;

    /** Editor ticks this panel has had (it is ticked only while visible). */
    int tickCount = 0;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void run() override;
    void chooseFile();
    void showInstanceMenu();

    CarvoProcessor& processor;
    CarvoScreen& screen;

    std::unique_ptr<juce::FileChooser> chooser;
    juce::File referenceFile;
    std::vector<float> referenceSpectrumDb;
    double referenceSampleRate = 44100.0;
    juce::String statusText;
    std::atomic<bool> reading { false }, resultReady { false }, cancelRequested { false };
    // Every change of source bumps the generation; a read publishes only for its own.
    std::atomic<int> generation { 0 };
    int readGeneration = 0;
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MatchPanel)
};
} // namespace mod_carvo
