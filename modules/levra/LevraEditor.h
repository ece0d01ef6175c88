#pragma once

#include "kit/Header.h"
#include "kit/Kit.h"
#include "kit/Knob.h"
#include "kit/Meter.h"
#include "kit/ModuleEditor.h"
#include "kit/Segmented.h"
#include "kit/Toggle.h"

#include <array>

VYR_KIT_INSTANCE (vyr_levra, "VYR-LEVRA")

namespace mod_levra
{
class LevraProcessor;

/** About eleven seconds of the leveler at work, one point per editor tick: input and output
    peaks as bars mirrored around the centre line with the target band and the leveled level as
    a line, and the rider's gain curve in the lower pane. Paints only. */
class LevraScreen : public juce::Component
{
public:
    static constexpr int historySize = 330;

    explicit LevraScreen (LevraProcessor& processor);

    /** Adds one point (oldest dropped once full) and repaints. */
    void push (float inputDb, float outputDb, float gainDb, float targetDb, float leveledDb);

    void paint (juce::Graphics&) override;

    /** Upper pane: -48..0 dB to 0..96 px either side of the centre line. */
    static float barHeight (float db) noexcept { return juce::jlimit (0.0f, 1.0f, (db + 48.0f) / 48.0f) * 96.0f; }

    /** The footer line for the automation output's state; `reachable` is false where the
        output cannot reach a host (inside the rack). */
    static juce::String footerText (bool autoOut, bool reachable);

    int getCount() const noexcept { return count; }

    /** Point k (0 = oldest) of ring r (0 input, 1 output, 2 gain, 3 leveled). */
    float pointAt (int ring, int k) const noexcept;

    LevraProcessor& processor;

private:
    std::array<std::array<float, historySize>, 4> history {};
    int writeIndex = 0;
    int count = 0;
    float targetDb = -18.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevraScreen)
};

/** Display-only fader: the rider's gain inside its allowed range on a +-12 dB scale. */
class RiderFader : public juce::Component
{
public:
    RiderFader();

    /** Stores and repaints when the gain moved by more than 0.02 dB or the range changed;
        returns whether it repainted. */
    bool show (float gainDb, float rangeDb);

    void paint (juce::Graphics&) override;

    /** y of a dB value on the scale: +12 at 40, 0 at 179, -12 at 318. */
    static float yFor (float db) noexcept { return 40.0f + 278.0f * (12.0f - juce::jlimit (-12.0f, 12.0f, db)) / 24.0f; }

    /** "0.0 dB" under 0.05 dB, else a sign ("+" or U+2212), one decimal and " dB". */
    static juce::String gainText (float db);

    float shownGain = 0.0f;
    float shownRange = 6.0f;
    int repaints = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RiderFader)
};

/** The leveler's page: header, level history, rider fader, knobs, style, switches and meters. */
class LevraContent : public juce::Component
{
public:
    LevraContent (LevraProcessor& processor, std::function<void()> themeCallback);
    ~LevraContent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The editor's 33 ms update. */
    void tick();

    /** The gear menu as it is built when opened. */
    juce::PopupMenu buildHeaderMenu() const;

    /** Acts on a gear-menu result. */
    void handleHeaderMenuResult (int result);

    LevraProcessor& processor;
    vyr::Header header { "VYR-LEVRA", "AUTOMATIC VOCAL LEVELER" };
    LevraScreen screen;
    RiderFader fader;
    vyr::Knob targetKnob, rangeKnob, speedKnob, musicKnob, outputKnob;
    vyr::Segmented styleSelector;
    vyr::Toggle breathToggle, sidechainToggle;
    vyr::Meter inMeter { 0, "IN" }, outMeter { 0, "OUT" };

    float inLevel = 0.0f, outLevel = 0.0f, inHold = 0.0f, outHold = 0.0f;
    int inHoldTicks = 0, outHoldTicks = 0;

    static constexpr int automationItem = 1;

private:
    void showHeaderMenu();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevraContent)
};

class LevraEditor : public vyr::ModuleEditor
{
public:
    static constexpr juce::uint32 colourA = 0xffa3f05a;
    static constexpr juce::uint32 colourB = 0xff2ec8ff;

    explicit LevraEditor (LevraProcessor& owner);
    ~LevraEditor() override;

    LevraContent& getLevraContent() const { return contentAs<LevraContent>(); }

    void tick() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevraEditor)
};
} // namespace mod_levra
