#pragma once

#include "kit/Header.h"
#include "kit/Kit.h"
#include "kit/Knob.h"
#include "kit/Meter.h"
#include "kit/ModuleEditor.h"
#include "kit/Segmented.h"
#include "kit/Toggle.h"
#include "modules/lisso/LissoScreen.h"

VYR_KIT_INSTANCE (vyr_lisso, "VYR-LISSO")

namespace mod_lisso
{
class LissoProcessor;

/** The drawn "S" whose glow grows with the current reduction, over the reduction in dB. */
class SGlyph : public juce::Component
{
public:
    SGlyph();

    void paint (juce::Graphics&) override;

    /** Halo radius and alpha of a level 0..1. */
    static int haloRadius (float level);
    static float haloAlpha (float level);

    /** The value text: U+2212 and one decimal above 0.05 dB, else "0.0". */
    static juce::String valueText (float valueDb);

    float level = 0.0f;
    float valueDb = 0.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SGlyph)
};

/** The de-esser's content at 1100 x 700: header, S-zone screen, glyph, SMOOTH and four knobs,
    the mode selector, three switches and the IN / GR / OUT meters. */
class LissoContent : public juce::Component
{
public:
    LissoContent (LissoProcessor& processor, std::function<void()> themeCallback);
    ~LissoContent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The header menu: "Reset S-zone (7.1 kHz)" and the maker's web site. */
    void showHeaderMenu();
    void onHeaderMenuResult (int result);
    static juce::PopupMenu buildHeaderMenu();

    /** One editor tick after the screen's: glyph and meters from the engine's published values. */
    void tick();

    LissoProcessor& processor;
    vyr::Header header { "VYR-LISSO", "SMOOTH VOCAL DE-ESSER" };
    LissoScreen screen;
    SGlyph glyph;
    vyr::Knob smoothKnob, freqKnob, rangeKnob, speedKnob, mixKnob;
    vyr::Segmented modeSelector;
    vyr::Toggle listenToggle, autoToggle, linkToggle;
    vyr::Meter inMeter { 0, "IN" }, grMeter { 1, "GR" }, outMeter { 0, "OUT" };

    float inputLevel = 0.0f, outputLevel = 0.0f, inputHold = 0.0f, outputHold = 0.0f, reductionShown = 0.0f;
    int inputHoldTicks = 0, outputHoldTicks = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LissoContent)
};

/** The kit module editor of VYR-LISSO in its own colours; its tick drives the screen and meters. */
class LissoEditor : public vyr::ModuleEditor
{
public:
    static constexpr juce::uint32 colourA = 0xffff5fa2;
    static constexpr juce::uint32 colourB = 0xffb46bff;

    explicit LissoEditor (LissoProcessor& processor);
    ~LissoEditor() override;

    void tick() override;

    LissoContent& getLissoContent() const { return contentAs<LissoContent>(); }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LissoEditor)
};
} // namespace mod_lisso
