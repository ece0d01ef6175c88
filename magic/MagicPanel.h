#pragma once

#include "magic/Analyzer.h"
#include "magic/ChainRules.h"
#include "magic/Report.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class RackProcessor;
struct ModuleDescriptor;

namespace magic
{
/** MAGIC's own highlight colours and the orb's five-step ramp from cyan to pink. */
constexpr juce::uint32 cyan = 0xff3fd0ff, pink = 0xffff4fd8, violet = 0xffa06bff;
extern const juce::uint32 orbRamp[5];
} // namespace magic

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

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** Voiced seconds of the current run (cached per analysed frame: the count sorts every frame). */
    double voicedSeconds() const;

    /** True while a final report is being computed for this panel. */
    bool isAnalysing() const { return pendingJob != nullptr; }

    std::function<void()> onClose;
    std::function<void()> onStateChange;

    //============================================================================== what the flow leaves
    State getState() const noexcept { return state; }
    const magic::Report& getReport() const noexcept { return report; }
    const magic::ChainPlan& getPlan() const noexcept { return plan; }
    int getStyle() const noexcept { return style; }
    float getAmount() const noexcept { return amount; }
    const juce::String& getMessage() const noexcept { return message; }
    bool isReapplyPending() const noexcept { return reapplyPending; }
    int getTickCount() const noexcept { return tickCount; }

    /** The current run's analyzer; a new run makes a new one (a running job keeps its share). */
    magic::Analyzer& getAnalyzer() const noexcept { return *analyzer; }
    std::weak_ptr<magic::Analyzer> shareOfAnalyzer() const { return analyzer; }

    /** Puts the panel in a state as the flow would leave it, for a view to be drawn or checked
        without a run: the state, the plan on the cards, the message and the quiet ticks. */
    void stageView (State newState, magic::ChainPlan newPlan = {}, juce::String newMessage = {}, int newQuietTicks = 0);

    static juce::String notEnoughVoiceText();

    //============================================================================== views
    /** One measurement line of the LISTENING view. */
    struct MeasureRow
    {
        const char* label;
        juce::String value;
        float x, y;
        bool on;
    };

    /** One bar of the LISTENING level strip. */
    struct StripBar
    {
        juce::Rectangle<float> area;
        juce::Colour colour;
        bool data;
    };

    void drawOrb (juce::Graphics&, juce::Point<float> centre, float progress, const juce::String& bigText,
                  const juce::String& label, bool live);
    static float freqToX (float hz, juce::Rectangle<float> r);
    static float levelToY (float v, juce::Rectangle<float> r, float lo, float hi);

    // The views' rules, one function each so that what a user would see break can be checked.
    static bool isBarLit (int bar, float progress);
    static int rampIndex (int bar);
    static bool drawsArc (float progress);
    static float bigTextSize (const juce::String& text);
    bool finishEnabled() const;
    juce::String listeningLabel() const;
    static juce::String timeText (double capturedSeconds);
    static std::array<MeasureRow, 7> measureRows (const magic::Report& live);
    static std::vector<StripBar> levelStrip (const magic::Analyzer& analyzer, float width);
    static float playheadX (double capturedSeconds, float width);
    static float cardWidth (int items, float rowWidth);
    static juce::Rectangle<float> cardBounds (int index, int items, float rowWidth);
    static float cardTitleSize (float cardWidth);
    static juce::String cardTitle (const ModuleDescriptor& module);
    static std::vector<juce::Rectangle<float>> placeMarkChips (const std::vector<magic::EqMark>& marks, float rowWidth);
    static float amountKnobX (float amount);
    static juce::String amountText (float amount);
    static juce::Colour rawLabelColour (bool rackBypassed);
    static juce::Colour magicLabelColour (bool rackBypassed);

private:
    /** What the analysis job shares with the panel: the analyzer it reads and the report it
        leaves. The panel takes the report on its tick, so the job posts nothing anywhere. */
    struct AnalysisJob
    {
        std::shared_ptr<magic::Analyzer> analyzer;
        magic::Report report;
        std::atomic<bool> done { false };
    };

    /** The AMOUNT slider's press area and its track. */
    static bool isInAmountArea (juce::Point<int> p);
    static float amountAt (int x);

    static juce::ColourGradient magicGradient (float left, float right);
    static juce::ColourGradient magicGradient (juce::Rectangle<float> r);
    void drawGradientTitle (juce::Graphics&, const juce::String& text, float x, float y, float size);
    void drawButton (juce::Graphics&, Button, const juce::String& text, bool primary, bool enabled);
    void paintReady (juce::Graphics&);
    void paintListening (juce::Graphics&);
    void paintResult (juce::Graphics&);
    static juce::Path makeSmoothPath (const std::vector<juce::Point<float>>& points);
    static float tiltedLevel (float hz, float level);

    void takeReport (const magic::Report& finalReport);
    bool isHovered (juce::Rectangle<int> r) const;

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
    RackProcessor& processor;
    std::shared_ptr<AnalysisJob> pendingJob;
    mutable size_t voicedFramesSeen = (size_t) -1;
    mutable double voicedCache = 0.0;
    mutable const magic::Analyzer* voicedOf = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MagicPanel)
};
