#pragma once

#include "magic/Analyzer.h"
#include "magic/ChainRules.h"
#include "magic/Report.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class RackProcessor;

/** The rack view's MAGIC overlay over the module area: listens to the raw input, has the final
    report made off the message thread, installs the MAGIC chain and lets the user compare it
    with the raw input, change style and amount, listen again, keep it or go back to the chain
    from before. Message thread, except the analysis job, which runs on the rack's job thread. */
class MagicPanel : public juce::Component
{
public:
    enum State { ready, listening, analyzing, result };

    /** Click targets; a style chip is StyleChip + its index 0..4. */
    enum Button { None = -1, Listen, Finish, Cancel, Raw, Magic, ListenAgain, ApplyChain, Close, StyleChip };

    static constexpr int drainSize = 65536;
    static constexpr int numBars = 96;
    static constexpr int reapplyTicks = 8;
    static constexpr double liveReportInterval = 1.0;
    static constexpr double fallbackRate = 48000.0;

    explicit MagicPanel (RackProcessor& processor);
    ~MagicPanel() override;

    /** Shows the panel in READY (nothing while it is visible). */
    void open();

    void startListening();
    void finishListening();

    /** Hides the panel; without keepChain the chain from before MAGIC comes back in RESULT. */
    void close (bool keepChain);

    /** The rack window's 33 ms tick, before it polls the rack's change counter. */
    void tick();

    /** Plans and installs the chain for the report in the current style and amount. */
    void applyMagicChain();

    static juce::Rectangle<int> getButtonBounds (int button, int width = 788);
    juce::Rectangle<int> getButtonBounds (Button button) const { return getButtonBounds ((int) button, getWidth()); }

    /** The button under a point in the current state, or None. */
    int buttonAt (juce::Point<int> p) const;

    /** The AMOUNT slider's press area and its track. */
    static bool isInAmountArea (juce::Point<int> p);
    static float amountAt (int x);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** Voiced seconds of the current run (cached per analysed frame: the count sorts every frame). */
    double voicedSeconds() const;

    /** True while a final report is being computed for this panel. */
    bool isAnalysing() const { return pendingJob != nullptr; }

    // Read by the views (and the tests); changed only by the flow above.
    std::function<void()> onClose;
    std::function<void()> onStateChange;
    State state = ready;
    std::shared_ptr<magic::Analyzer> analyzer;
    magic::Report liveReport;
    magic::Report report;
    magic::ChainPlan plan;
    juce::String keySource;
    int style = 1;
    float amount = 0.7f;
    bool draggingAmount = false;
    bool reapplyPending = false;
    juce::String message;
    std::vector<float> drainBuffer;
    float bars[numBars] {};
    int quietTicks = 0;
    int reapplyCountdown = 0;
    int tickCount = 0;
    double lastLiveReportSeconds = 0.0;

    static juce::String notEnoughVoiceText();

private:
    /** What the analysis job shares with the panel: the analyzer it reads and the report it
        leaves. The panel takes the report on its tick, so the job posts nothing anywhere. */
    struct AnalysisJob
    {
        std::shared_ptr<magic::Analyzer> analyzer;
        magic::Report report;
        std::atomic<bool> done { false };
    };

    void takeReport (const magic::Report& finalReport);
    void paintPlain (juce::Graphics&);

    RackProcessor& processor;
    std::shared_ptr<AnalysisJob> pendingJob;
    mutable size_t voicedFramesSeen = (size_t) -1;
    mutable double voicedCache = 0.0;
    mutable const magic::Analyzer* voicedOf = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MagicPanel)
};
