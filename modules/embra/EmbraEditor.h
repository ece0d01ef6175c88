#pragma once

#include "kit/Header.h"
#include "kit/Kit.h"
#include "kit/Knob.h"
#include "kit/Meter.h"
#include "kit/ModuleEditor.h"
#include "kit/Segmented.h"
#include "kit/Toggle.h"

VYR_KIT_INSTANCE (vyr_embra, "VYR-EMBRA")

namespace mod_embra
{
class EmbraProcessor;

/** The round meter between PRESS and MAKEUP: 54 ticks over 270 degrees and the reading in the
    middle, for the input level (view 0), the gain reduction (1) or the output level (2). Paints
    only. */
class EmbraDial : public juce::Component
{
public:
    EmbraDial();

    /** Stores and repaints when the view changed or the value moved by more than 0.04;
        returns whether it repainted. */
    bool show (int newView, float newValue);

    void paint (juce::Graphics&) override;

    /** The reading: "0.0" or U+2212 and one decimal for the reduction; for the levels U+2212 and
        "∞" at the -60 floor, else the value with one decimal (U+2212 below 0). */
    static juce::String valueText (int view, float value);

    /** How many of the 54 ticks are lit for a reading. */
    static int litTicks (int view, float value);

    int view = 1;
    float value = 0.0f;
    int repaints = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmbraDial)
};

/** The compressor's page: header, PRESS and MAKEUP around the meter dial with its view
    selector, the four small knobs, the character selector, the high-pass switch and the meters. */
class EmbraContent : public juce::Component
{
public:
    EmbraContent (EmbraProcessor& processor, std::function<void()> themeCallback);
    ~EmbraContent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The editor's 33 ms update of the meters and the dial. */
    void tick();

    EmbraProcessor& processor;
    vyr::Header header { "VYR-EMBRA", "OPTICAL VOCAL COMPRESSOR" };
    vyr::Knob pressKnob, makeupKnob, warmthKnob, toneKnob, mixKnob, outputKnob;
    EmbraDial dial;
    vyr::Segmented viewSelector, characterSelector;
    vyr::Toggle hpfToggle;
    vyr::Meter inMeter { 0, "IN" }, grMeter { 1, "GR" }, outMeter { 0, "OUT" };

    float inLevel = 0.0f, outLevel = 0.0f, inHold = 0.0f, outHold = 0.0f, grDisplay = 0.0f;
    int inHoldTicks = 0, outHoldTicks = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmbraContent)
};

class EmbraEditor : public vyr::ModuleEditor
{
public:
    static constexpr juce::uint32 colourA = 0xffffa53a;
    static constexpr juce::uint32 colourB = 0xffff4f7a;

    explicit EmbraEditor (EmbraProcessor& owner);
    ~EmbraEditor() override;

    EmbraContent& getEmbraContent() const { return contentAs<EmbraContent>(); }

    void tick() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmbraEditor)
};
} // namespace mod_embra
