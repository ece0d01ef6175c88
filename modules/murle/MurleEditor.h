#pragma once

#include "kit/Header.h"
#include "kit/Kit.h"
#include "kit/Knob.h"
#include "kit/Meter.h"
#include "kit/ModuleEditor.h"
#include "kit/Segmented.h"
#include "kit/Toggle.h"
#include "modules/murle/MurleSpectrum.h"

VYR_KIT_INSTANCE (vyr_murle, "VYR-MURLE")

namespace mod_murle
{
class MurleProcessor;

/** LEARN NOISE: a click released inside it starts a learning pass unless one is running; it
    sweeps with the pass and confirms the learned print for about two seconds. */
class LearnButton : public juce::Component
{
public:
    static constexpr int flashLength = 60;

    explicit LearnButton (MurleProcessor& processor);

    /** One editor tick: follows the engine's learn state and repaints. */
    void update();

    /** The text shown now. */
    juce::String currentText() const;

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }

    int getFlashTicks() const noexcept { return flashTicks; }
    float getProgress() const noexcept { return progress; }

private:
    MurleProcessor& processor;
    bool wasLearning = false;
    int flashTicks = 0;
    float progress = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LearnButton)
};

/** Display ballistics of one level meter for one tick: the level decays x0.86 per tick, a peak
    is held 45 ticks and then falls x0.9 per tick. */
void stepMeterBallistics (float level, float& display, float& peak, int& hold) noexcept;

/** The editor's content at 1100 x 700: header, noise spectrum, REDUCTION, LEARN NOISE, AUTO,
    four small knobs, three switches and the IN / GR / OUT meters. */
class MurleContent : public juce::Component
{
public:
    /** Header menu item ids. */
    enum MenuIds { liveItem = 1, studioItem = 2, clearItem = 3 };

    MurleContent (MurleProcessor& processor, std::function<void()> themeCallback);
    ~MurleContent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** One editor tick: spectrum, learn button, meters. */
    void tick();

    /** The header menu as it stands now. */
    juce::PopupMenu buildHeaderMenu() const;
    void showHeaderMenu();
    void onHeaderMenuResult (int result);

    MurleProcessor& processor;
    vyr::Header header { "VYR-MURLE", "VOCAL NOISE SUPPRESSOR" };
    MurleSpectrum spectrum;
    LearnButton learnButton;
    vyr::Segmented autoSwitch;
    vyr::Knob reduction, threshold, sensitivity, smooth, breath;
    vyr::Toggle keepBreaths, listen, humCut;
    vyr::Meter inMeter { 0, "IN" }, grMeter { 1, "GR" }, outMeter { 0, "OUT" };
    float inDisplay = 0.0f, outDisplay = 0.0f, inPeak = 0.0f, outPeak = 0.0f;
    int inPeakHold = 0, outPeakHold = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MurleContent)
};

/** The kit module editor of VYR-MURLE in its own colours; its tick drives the views. */
class MurleEditor : public vyr::ModuleEditor
{
public:
    static constexpr juce::uint32 colourA = 0xff1fe0a6;
    static constexpr juce::uint32 colourB = 0xff24c9ff;

    explicit MurleEditor (MurleProcessor& processor);
    ~MurleEditor() override;

    void tick() override;

    MurleContent& getMurleContent() const { return contentAs<MurleContent>(); }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MurleEditor)
};
} // namespace mod_murle
